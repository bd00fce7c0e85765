/*
 * Finds the coded picture size in an HEVC SPS NAL unit by walking its bit fields in stream order.
 * isHevcSps tells such units by the type in their first header byte; hevcSpsPictureSize strips the
 * emulation prevention bytes, then reads or skips the fields ahead of the size. Each must be
 * consumed at its exact width, since it fixes where the next one starts.
 */
#include "HevcSps.h"

#include "BitReader.h"

#include <QByteArray>

#include <algorithm>

namespace graphics_detail {
namespace {

constexpr int kSpsType = 33;

} // namespace

std::optional<QSize> hevcSpsPictureSize(QByteArrayView nal)
{
    // Emulation prevention: 00 00 03 carries 00 00.
    QByteArray rbsp;
    rbsp.reserve(nal.size());
    int zeros = 0;
    for (qsizetype i = 2; i < nal.size(); ++i) {
        const char byte = nal[i];
        // The bytes 00 00 03 01 become 00 00 01. Zeroing the count makes the next 00 start a new
        // run.
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.append(byte);
    }
    BitReader r(std::move(rbsp));
    r.skip(4);                                  // video parameter set id
    const int subLayers = int(r.bits(3));       // max sub-layers minus 1
    r.skip(1);
    r.skip(96);                                 // general profile, tier and level
    // Three bits give at most 7 sub-layers, so 8 entries suffice.
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = r.bits(1) != 0;
        levelPresent[i] = r.bits(1) != 0;
    }
    if (subLayers > 0)
        r.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        r.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    r.unsignedExpGolomb();                      // SPS id
    if (r.unsignedExpGolomb() == 3)             // chroma format
        r.skip(1);
    const quint32 width = r.unsignedExpGolomb();
    const quint32 height = r.unsignedExpGolomb();
    if (!r.ok())
        return std::nullopt;
    // The clamp keeps a huge unsigned value from turning negative as an int.
    return QSize(int(std::min<quint32>(width, 1u << 30)), int(std::min<quint32>(height, 1u << 30)));
}

bool isHevcSps(QByteArrayView nal)
{
    return nal.size() >= 2 && ((quint8(nal[0]) >> 1) & 0x3F) == kSpsType;
}

} // namespace graphics_detail
