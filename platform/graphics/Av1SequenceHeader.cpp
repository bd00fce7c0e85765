#include "Av1SequenceHeader.h"

#include "BitReader.h"

#include <QByteArray>

#include <algorithm>

namespace graphics_detail {

std::optional<Av1ObuHeader> av1ObuHeader(QByteArrayView bytes)
{
    if (bytes.isEmpty() || (quint8(bytes[0]) & 0x80))   // the forbidden bit
        return std::nullopt;
    const quint8 first = quint8(bytes[0]);
    Av1ObuHeader header;
    header.type = (first >> 3) & 15;
    header.headerSize = (first & 4) ? 2 : 1;            // with the extension byte
    if (!(first & 2))                                   // no size field
        return header.headerSize <= bytes.size() ? std::optional(header) : std::nullopt;
    // leb128: seven bits a byte, least significant first, at most eight bytes.
    quint64 size = 0;
    for (int i = 0; i < 8; ++i) {
        if (header.headerSize >= bytes.size())
            return std::nullopt;
        const quint8 byte = quint8(bytes[header.headerSize++]);
        size |= quint64(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            header.payloadSize = size;
            return header;
        }
    }
    return std::nullopt;
}

std::optional<QSize> av1SequenceHeaderMaxFrameSize(QByteArrayView payload)
{
    BitReader r(payload.toByteArray());
    // uvlc(): a run of zeros, a one, then as many bits; 32 zeros or more carry no value bits.
    const auto skipUvlc = [&r] {
        int zeros = 0;
        while (r.ok() && r.bits(1) == 0)
            ++zeros;
        if (zeros < 32)
            r.skip(zeros);
    };
    r.skip(3);                                          // seq_profile
    r.skip(1);                                          // still_picture
    if (r.bits(1)) {                                    // reduced_still_picture_header
        r.skip(5);                                      // seq_level_idx[0]
    } else {
        bool decoderModelInfo = false;
        int bufferDelayBits = 0;
        if (r.bits(1)) {                                // timing_info_present_flag
            r.skip(64);                                 // num_units_in_display_tick, time_scale
            if (r.bits(1))                              // equal_picture_interval
                skipUvlc();
            decoderModelInfo = r.bits(1) != 0;
            if (decoderModelInfo) {
                bufferDelayBits = int(r.bits(5)) + 1;
                r.skip(32 + 5 + 5);                     // decoding tick, removal and presentation time lengths
            }
        }
        const bool initialDisplayDelay = r.bits(1) != 0;
        const int operatingPoints = int(r.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && r.ok(); ++i) {
            r.skip(12);                                 // operating_point_idc
            if (r.bits(5) > 7)                          // seq_level_idx
                r.skip(1);                              // seq_tier
            if (decoderModelInfo && r.bits(1))
                r.skip(2 * bufferDelayBits + 1);        // decoder and encoder buffer delays, low delay mode
            if (initialDisplayDelay && r.bits(1))
                r.skip(4);
        }
    }
    const int widthBits = int(r.bits(4)) + 1;
    const int heightBits = int(r.bits(4)) + 1;
    const quint64 width = quint64(r.bits(widthBits)) + 1;
    const quint64 height = quint64(r.bits(heightBits)) + 1;
    if (!r.ok())
        return std::nullopt;
    return QSize(int(std::min<quint64>(width, 1u << 30)), int(std::min<quint64>(height, 1u << 30)));
}

} // namespace graphics_detail
