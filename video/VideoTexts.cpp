/*
 * Formats sizes for the labels and builds output file names. Each function depends on its
 * arguments alone; the clock is read by the caller.
 */
#include "VideoTexts.h"

#include <QDir>

#include <array>

namespace VideoTexts {

QString megabytesText(std::uint64_t bytes)
{
    const float megabytes = static_cast<float>(bytes) / 1048576.0f;
    return QString::asprintf("%0.2f MB", static_cast<double>(megabytes));
}

QString byteCountText(std::uint64_t bytes)
{
    static constexpr std::array<const char*, 9> units = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Above 1024 at least one division takes place: 5000000 bytes become 4882.81 KB, then "4.77
    // MB". The check on unit keeps the index inside the table, so the last unit can show values
    // above 1024.
    if (bytes > 1024) {
        do {
            ++unit;
            value *= 1.0 / 1024.0;
        } while (value > 1024.0 && unit + 1 < units.size());
    }
    return QString::asprintf("%4.2f %s", value, units[unit]);
}

QString originalSizeText(std::int64_t width, std::int64_t height)
{
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}

QString frameSizeText(std::int64_t width, std::int64_t height)
{
    return QStringLiteral("%1 X %2").arg(width).arg(height);
}

QString outputFileComponent(std::int64_t secondsSince1970)
{
    return QStringLiteral("/Video_%1.mp4").arg(secondsSince1970);
}

NSURL outputURL(const NSURL& documents, std::int64_t secondsSince1970)
{
    // The component starts with a slash, so a folder path ending in one would give two; cleanPath
    // folds them.
    return NSURL::fileURLWithPath(QDir::cleanPath(documents.path() + outputFileComponent(secondsSince1970)));
}

} // namespace VideoTexts
