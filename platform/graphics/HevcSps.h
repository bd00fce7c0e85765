// HEVC sequence parameter sets (ITU-T H.265 7.3.2.2): the size of the picture an SPS codes,
// read without a decoder. Internal to tess_graphics. Thread: any.
#pragma once

#include <QByteArrayView>
#include <QSize>

#include <optional>

namespace graphics_detail {

// True when `nal` (a NAL unit, its two-byte header first) is a sequence parameter set.
bool isHevcSps(QByteArrayView nal);

// The coded picture size (pic_width/height_in_luma_samples, before the conformance window crops
// it) of the SPS NAL unit `nal`, header first; nullopt when it ends first.
std::optional<QSize> hevcSpsPictureSize(QByteArrayView nal);

} // namespace graphics_detail
