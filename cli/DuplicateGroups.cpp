/*
 * Builds the two printed forms of the result as byte arrays, without doing any output itself. The
 * text form turns paths back into their raw bytes, while the JSON form passes each path and
 * message through jsonString(), which keeps bytes that are not UTF-8 as escapes. The JSON layout
 * is written by hand, so commas, brackets and indentation are all decided here.
 */
#include "DuplicateGroups.h"

#include "platform/foundation/FilePath.h"

#include <cstdio>

namespace DuplicateGroups {

namespace {

QByteArray escapeUnit(char16_t unit)
{
    char text[8];
    // Backslash, "u", four hex digits and the closing zero take 7 bytes, so 8 are enough for any
    // 16-bit unit.
    std::snprintf(text, sizeof text, "\\u%04x", unsigned(unit));
    return QByteArray(text);
}

} // namespace

QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Must come before the lone surrogate test, which would otherwise escape both halves of a
        // valid pair. The pair is converted as a whole and the extra ++i steps over its second
        // half.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += escapeUnit(unit);   // a kept byte (U+DC80–U+DCFF) or a stray surrogate
        } else if (unit == u'"') {
            out += "\\\"";
        } else if (unit == u'\\') {
            out += "\\\\";
        } else if (unit < 0x20) {
            out += escapeUnit(unit);
        } else {
            out += QString(QChar(unit)).toUtf8();
        }
    }
    return out + "\"";
}

// Two groups of two give "a\tb\nc\td\n"; no groups give empty output.
QByteArray textOutput(const std::vector<std::vector<QString>>& groups)
{
    QByteArray text;
    for (const std::vector<QString>& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0)
                text += '\t';
            text += FilePath::toBytes(group[i]);
        }
        text += '\n';
    }
    return text;
}

QByteArray jsonOutput(const std::vector<std::vector<QString>>& groups, const std::vector<FileError>& errors,
                      const std::vector<FileEntry>& files)
{
    QByteArray out = "{\n    \"command\": \"find-duplicates\",\n    \"groups\": [";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Each separator is written before an element, with no comma for the first, so none is
        // left over at the end. The later lists do the same.
        out += g == 0 ? "\n        [" : ",\n        [";
        for (std::size_t p = 0; p < groups[g].size(); ++p)
            out += (p == 0 ? "\n            " : ",\n            ") + jsonString(groups[g][p]);
        out += "\n        ]";
    }
    // An empty list closes on the same line, as "[]".
    out += groups.empty() ? "],\n" : "\n    ],\n";
    out += "    \"errors\": [";
    for (std::size_t e = 0; e < errors.size(); ++e) {
        out += e == 0 ? "\n        {" : ",\n        {";
        out += "\n            \"path\": " + jsonString(errors[e].path) + ",\n            \"error\": " + jsonString(errors[e].error)
            + "\n        }";
    }
    out += errors.empty() ? "],\n" : "\n    ],\n";
    out += "    \"files\": [";
    for (std::size_t f = 0; f < files.size(); ++f) {
        const FileEntry& file = files[f];
        out += f == 0 ? "\n        {" : ",\n        {";
        // A size of 0 is printed as 0; only a negative one becomes null. The status follows from
        // the reason: empty means "done".
        out += "\n            \"input\": " + jsonString(file.path) + ",\n            \"output\": null,\n            \"bytesBefore\": "
            + (file.bytes >= 0 ? QByteArray::number(file.bytes) : QByteArray("null")) + ",\n            \"bytesAfter\": null,\n            \"status\": "
            + (file.reason.isEmpty() ? QByteArray("\"done\"") : QByteArray("\"failed\"")) + ",\n            \"reason\": "
            + (file.reason.isEmpty() ? QByteArray("null") : jsonString(file.reason)) + "\n        }";
    }
    out += files.empty() ? "]\n" : "\n    ]\n";
    return out + "}\n";
}

} // namespace DuplicateGroups
