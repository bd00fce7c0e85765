// AV1 open bitstream units (OBUs, AV1 specification 5.3) and the largest frame a sequence header
// (5.5) allows, read without a decoder. Internal to tess_graphics. Thread: any.
#pragma once

#include <QByteArrayView>
#include <QSize>

#include <optional>

namespace graphics_detail {

inline constexpr int kAv1SequenceHeaderObu = 1;

struct Av1ObuHeader {
    int type = 0;
    qsizetype headerSize = 0;               // the header and its size field
    std::optional<quint64> payloadSize;     // none: the OBU runs to the end of its data
};

// The header of the OBU that `bytes` starts with (its first 10 bytes are enough); nullopt when
// the bytes cannot start one.
std::optional<Av1ObuHeader> av1ObuHeader(QByteArrayView bytes);

// The largest frame (max_frame_width/height) the sequence header OBU payload `payload` allows;
// nullopt when the payload ends first.
std::optional<QSize> av1SequenceHeaderMaxFrameSize(QByteArrayView payload);

} // namespace graphics_detail
