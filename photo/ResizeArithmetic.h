// The arithmetic behind the photo resize screen: which edits the size fields accept, how the
// companion field is filled in while the aspect ratio is kept, how typed sizes read, and the
// size the photo is finally drawn at. Pure functions on values; any thread.
#pragma once

#include <QSizeF>
#include <QString>
#include <QtGlobal>

namespace ResizeArithmetic {

// The largest side, in pixels, a resized photo may have.
inline constexpr int kMaxTargetSide = 20000;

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
        Unchanged,  // the companion keeps its text: the value cannot be computed or represented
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
// Unchanged when the new text is not plain ASCII digits (digits of other scripts), does not fit
// a float, or the companion is not a finite value a signed 64-bit integer holds (a photo with a
// zero side, a very long number).
CompanionUpdate companionForEdit(const QString& current, const QString& replacement, Field edited, QSizeF photo);

// A field's text read as a signed decimal integer: ASCII digits with an optional leading sign;
// anything else, or a value beyond 64 bits, reads as 0.
qint64 fieldValue(const QString& text);

// The size the photo is drawn at for the typed width `w` and height `h`: with the aspect ratio
// kept, the photo's size scaled by f = h / H when h / H < w / W, else by f = w / W (the largest
// size of the photo's proportions inside w × h); otherwise exactly w × h.
QSizeF targetSize(double w, double h, QSizeF photo, bool keepAspectRatio);

// The pixels an image context makes of a side of `points` points at scale 1: the side rounded
// up, a side within 1e-4 of a whole number counting as that number; 0 for a side that is not
// positive and finite.
qint64 pixelSide(double points);

enum class TargetProblem {
    None,
    ZeroSide,       // a side makes no pixels (or is not a number)
    SideTooLarge,   // a side beyond kMaxTargetSide pixels
    TooManyPixels,  // within the side limit, but more pixels than an image may hold
};
TargetProblem checkTarget(QSizeF target);

} // namespace ResizeArithmetic
