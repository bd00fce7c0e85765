// Pixel memory for large images. A multi-megapixel QImage is allocated 2 MB-aligned with
// transparent huge pages requested (madvise), so filling it costs a few hundred page faults
// instead of thousands; small images use QImage's own allocation. Internal to tess_graphics.
// Thread: any.
#pragma once

#include <QImage>
#include <QSize>

namespace graphics_detail {

// An uninitialised image of `size` and `format`; null when out of memory or the size is empty.
QImage newImage(QSize size, QImage::Format format);

} // namespace graphics_detail
