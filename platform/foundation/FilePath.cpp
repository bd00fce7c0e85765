/*
 * Converts between file name bytes and QString without loss. fromBytes walks the bytes with
 * validSequence and stores each undecodable byte as a lone low surrogate; toBytes reverses this.
 * Since the second half of an ordinary surrogate pair can have the same value as a kept byte, the
 * functions here that look for kept bytes also look at the unit before.
 */
#include "FilePath.h"

#include <algorithm>

namespace {

constexpr char16_t kRawBase = 0xDC00;   // U+DC80–U+DCFF carry the bytes 0x80–0xFF

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `i` and its code point; 0 when the bytes there are
// not one (overlong forms, encoded surrogates and values past U+10FFFF are not valid).
int validSequence(QByteArrayView bytes, qsizetype i, char32_t* codePoint)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    int length;
    char32_t value;
    // The smallest code point that needs this length; anything lower is an overlong form. C1 81
    // decodes to 0x41, below 0x80, and is refused.
    char32_t minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid; this also keeps the loop below inside
    // the view.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if (!isContinuation(at(i + k)))
            return 0;
        value = (value << 6) | (at(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Looks at the value alone, so the caller must first rule out the second half of a pair: U+10080
// is D800 DC80, and DC80 is in this range.
bool isRawByte(char16_t unit)
{
    return unit >= kRawBase + 0x80 && unit <= kRawBase + 0xFF;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

namespace FilePath {

QString fromBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = validSequence(bytes, i, &c);
        if (length == 0) {
            // Only one byte is kept before decoding resumes at the next. E2 82 41 becomes U+DCE2,
            // U+DC82 and "A". Bytes below 0x80 never get here, as each is a valid sequence by
            // itself.
            out += QChar(char16_t(kRawBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
            // give D83D and lower ten bits DE00.
            const char32_t v = c - 0x10000;
            out += QChar(char16_t(0xD800 + (v >> 10)));
            out += QChar(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            out += QChar(char16_t(c));
        }
        i += length;
    }
    return out;
}

QByteArray toBytes(QStringView path)
{
    // Most names hold no surrogate at all: Qt's own encoder gives the same bytes, much faster.
    if (std::none_of(path.begin(), path.end(), [](QChar c) { return QChar::isSurrogate(c.unicode()); }))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs must be tested before raw bytes, or the low half of a pair such as D800 DC80 would
        // be written as the single byte 0x80. fromBytes never puts a kept byte right after a high
        // surrogate, so the two cannot be confused.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (isRawByte(unit)) {
            out += char(unit - kRawBase);
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);   // a lone surrogate no file name decodes to
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString displayText(QStringView path)
{
    QString out = path.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t unit = out[i].unicode();
        // Reading the previous unit from the string being changed is fine: only low surrogates are
        // replaced, so a high one is still there to be seen.
        const bool paired = QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(out[i - 1].unicode());
        if (isRawByte(unit) && !paired)
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

bool hasRawBytes(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A unit in the raw range counts only when no high surrogate precedes it, so a valid name
        // with characters above U+FFFF gives false.
        if (isRawByte(unit) && !(i > 0 && QChar::isHighSurrogate(path[i - 1].unicode())))
            return true;
    }
    return false;
}

} // namespace FilePath
