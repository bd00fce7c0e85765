// The arithmetic of the video resize screen: which edits the width and height fields accept, how
// the partner field is filled in while the aspect-ratio lock is on, and how a field's text reads
// when the resize starts. Pure functions on values; any thread.
#pragma once

#include <QString>
#include <cstdint>

namespace ResizeVideoArithmetic {

// True when every character of `replacement` is a decimal digit (Unicode category Nd, the
// platform's decimal-digit set). The empty replacement (a deletion) passes.
bool isDecimalDigitText(const QString& replacement);

enum class Field { Width, Height };

// What an accepted edit of one field does to the fields while the lock is on.
struct FillIn {
    enum class Kind {
        None,       // the partner keeps its text
        SetPartner, // the partner field shows `partnerText`
        ClearBoth,  // both fields become empty
    };
    Kind kind = Kind::None;
    QString partnerText;
};

// The fill-in for an edit of the field `edited` whose text is `current` before the edit, with
// the replacement `replacement` (empty: a deletion), for a source shown as
// `videoWidth` × `videoHeight` pixels. The edit is taken to happen at the end of the field.
// - A deletion from a field of at most one character clears both fields.
// - Otherwise the field's new text (`current` + `replacement`, or `current` without its last
//   character) is read as a 32-bit float V, and the partner is, in double precision and
//   truncated toward zero, V ÷ videoWidth × videoHeight for the width field and
//   V ÷ videoHeight × videoWidth for the height field (1920 × 1080: width 640 gives 360).
//   A number beyond 2^24 (where a float no longer holds every whole number) is scaled exactly
//   instead, however long it is, so the partner always shows the proportion of what was typed.
// - None while the source size is not known (a side is 0).
// - The partner is emptied (SetPartner with an empty text) when the new text gives no size
//   (digits of other scripts).
// Call only for replacements that passed isDecimalDigitText.
FillIn fillInForEdit(Field edited, const QString& current, const QString& replacement, std::int64_t videoWidth,
                     std::int64_t videoHeight);

// A field's text read as a decimal signed 64-bit integer, as the resize reads it: an optional
// sign and ASCII digits; an empty text, anything else, or a value beyond 64 bits reads as 0.
std::int64_t fieldValue(const QString& text);

} // namespace ResizeVideoArithmetic
