/*
 * Packs a channel layout field by field into 32 bytes, giving the same little-endian record on any
 * host.
 */
#include "AVSettings.h"

#include <QtEndian>
#include <cstring>

QByteArray audioChannelLayoutData(const AudioChannelLayout& layout)
{
    QByteArray bytes(32, '\0');
    auto put = [&bytes](int offset, std::uint32_t value) { qToLittleEndian(value, bytes.data() + offset); };
    put(0, layout.mChannelLayoutTag);
    put(4, layout.mChannelBitmap);
    put(8, layout.mNumberChannelDescriptions);
    const AudioChannelDescription& d = layout.mChannelDescriptions[0];
    put(12, d.mChannelLabel);
    put(16, d.mChannelFlags);
    for (int i = 0; i < 3; ++i) {
        std::uint32_t bits;
        // Copies the float's bit pattern without converting its value; the three coordinates land
        // at offsets 20, 24 and 28.
        std::memcpy(&bits, &d.mCoordinates[i], 4);
        put(20 + 4 * i, bits);
    }
    return bytes;
}
