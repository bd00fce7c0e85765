/*
 * Turns a raw EXIF block into an orientation and a capture date. The payload is first brought to
 * the one form that starts with the Exif marker, then parsed by libexif, and both fields are
 * picked from that parsed data. Dates pass through a text lookup, a strict date parse and an
 * optional UTC offset. No error is reported: whatever is missing or malformed leaves its default.
 */
#include "ExifReader.h"

#include "CHandles.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

namespace graphics_detail {
namespace {

const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

QString asciiValue(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(entry->data);
    // An ASCII entry may lack its terminating zero, so the length stops at the first zero or at
    // the entry's size, whichever comes first.
    return QString::fromLatin1(bytes, qstrnlen(bytes, entry->size)).trimmed();
}

// "+02:00" / "-05:30" -> seconds east of UTC; false when the text is not an offset.
bool parseOffset(const QString& text, int* seconds)
{
    if (text.size() != 6 || (text[0] != u'+' && text[0] != u'-') || text[3] != u':')
        return false;
    bool okH = false, okM = false;
    // "-05:30" gives 5 and 30, so the result is -(18000 + 1800) = -19800 seconds.
    const int hours = text.mid(1, 2).toInt(&okH);
    const int minutes = text.mid(4, 2).toInt(&okM);
    if (!okH || !okM || hours > 14 || minutes > 59)
        return false;
    *seconds = (hours * 3600 + minutes * 60) * (text[0] == u'-' ? -1 : 1);
    return true;
}

QDateTime captureDate(ExifData* data)
{
    struct Candidate { ExifTag date; ExifTag offset; };
    for (const Candidate c : {Candidate{EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_OFFSET_TIME_ORIGINAL},
                              Candidate{EXIF_TAG_DATE_TIME_DIGITIZED, EXIF_TAG_OFFSET_TIME_DIGITIZED}}) {
        const QString text = asciiValue(data, EXIF_IFD_EXIF, c.date);
        // Cameras without a clock write blanks or zeros; those are not dates.
        QDateTime when = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        // An unusable original date falls through to the digitized one.
        if (!when.isValid())
            continue;
        int offset = 0;
        // Without a usable offset the date stays in local time, as fromString made it.
        if (parseOffset(asciiValue(data, EXIF_IFD_EXIF, c.offset), &offset))
            when = QDateTime(when.date(), when.time(), QTimeZone(offset));
        return when;
    }
    return {};
}

} // namespace

ExifFields readExif(QByteArrayView payload)
{
    ExifFields fields;
    if (payload.size() < 8)
        return fields;
    QByteArray block;
    if (payload.startsWith(QByteArrayView(kExifHeader, sizeof kExifHeader))) {
        block = payload.toByteArray();
    } else if (payload.startsWith("II*\0") || payload.startsWith(QByteArrayView("MM\0*", 4))) {
        block = QByteArray(kExifHeader, sizeof kExifHeader) + payload.toByteArray();
    } else {
        return fields;
    }

    ExifDataPtr data(exif_data_new());
    if (!data)
        return fields;
    // Read what is there; don't let the library add or "repair" entries.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.constData()),
                        static_cast<unsigned int>(block.size()));

    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        if (entry->format == EXIF_FORMAT_SHORT && entry->data && entry->size >= 2) {
            // The block's own byte order decides: bytes 00 06 mean 6 in an "MM" block, while an
            // "II" block stores 6 as 06 00.
            const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
            if (value >= 1 && value <= 8)
                fields.orientation = value;
        }
    }
    fields.captureDate = captureDate(data.get());
    return fields;
}

} // namespace graphics_detail
