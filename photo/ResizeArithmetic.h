// The arithmetic behind the photo resize screen: which edits the size fields accept, how the
// companion field is filled in while the aspect ratio is kept, how typed sizes read, and the
// size the photo is finally drawn at. Pure functions on values; any thread.
#pragma once

#include "platform/graphics/ImageIO.h"

#include <QSizeF>
#include <QString>
#include <QtGlobal>

namespace ResizeArithmetic {

// The largest side, in pixels, a resized photo may have.
inline constexpr int kMaxTargetSide = 20000;
// The most pixels a resized photo may have (the most any image may hold).
inline constexpr qint64 kMaxTargetPixels = ImageDecoding::kMaxPixels;

// True when every character of `text` is a decimal digit of any script (Unicode category Nd,
// the platform's decimal-digit set), judged per code point. The empty text (a deletion) passes.
bool isDecimalDigitText(const QString& text);

enum class Field { Width, Height };

// What an approved edit of one size field does to the other (the companion) field while the
// aspect ratio is kept.
struct CompanionUpdate {
    enum class Kind {
        Set,        // the companion's text becomes `text`
        ClearBoth,  // both fields become empty (the last digit was deleted)
        Unchanged,  // the companion keeps its text: the photo has no proportions
    };
    Kind kind = Kind::Unchanged;
    QString text;
};

// The fill-in for an edit of the field `edited` whose text is `current` before the edit and
// whose replacement is `replacement` (empty: a deletion). The edited field's new text is taken
// as `current` with `replacement` appended, or with its last character removed for a
// deletion. That text, read as a 32-bit float v and widened, gives the companion
// trunc(H × (v / W)) when the width was edited, trunc(W × (v / H)) when the height was, W × H
// being `photo`. A deletion from a field of fewer than two characters clears both fields.
// A number beyond 2^24 (where a float no longer holds every whole number) is scaled exactly
// instead, however long it is, so the companion always shows the proportion of what was typed.
// The companion is emptied (Set with an empty text) when the new text gives no size (digits of
// other scripts), or when a long number meets a photo side that is not a whole number.
// Unchanged while the photo has a zero side (it has no proportions).
CompanionUpdate companionForEdit(const QString& current, const QString& replacement, Field edited, QSizeF photo);

// A field's text read as a number of pixels: ASCII digits with an optional leading sign. A
// number too long for a signed 64-bit integer reads as +infinity (too large, like any number
// over the limit; -infinity with a minus sign); anything else (an empty text, digits of other
// scripts) reads as 0.
double fieldValue(const QString& text);

// The size the photo is drawn at for the typed width `w` and height `h`: with the aspect ratio
// kept, the photo's size scaled by f = h / H when h / H < w / W, else by f = w / W (the largest
// size of the photo's proportions inside w × h); otherwise exactly w × h.
QSizeF targetSize(double w, double h, QSizeF photo, bool keepAspectRatio);

// The whole pixels of a side of the resized bitmap for a target side of `points`: the side
// rounded to the nearest whole number, at least 1 for any positive side (so the photo drawn at
// that size covers every pixel: no half-covered edge row). 0 for a side that is not positive or
// not a number; kUnboundedSide for +infinity and sides beyond it.
inline constexpr qint64 kUnboundedSide = qint64(1) << 62;
qint64 pixelSide(double points);
// Both sides through pixelSide, as the size in points of the bitmap to draw into (scale 1).
QSizeF bitmapSize(QSizeF target);

enum class TargetProblem {
    None,
    ZeroSide,   // a side makes no pixels (or is not a number)
    TooLarge,   // a side beyond kMaxTargetSide, or more than kMaxTargetPixels pixels
};
TargetProblem checkTarget(QSizeF target);

// The alert message for each problem (empty for None).
QString problemMessage(TargetProblem problem);

} // namespace ResizeArithmetic
