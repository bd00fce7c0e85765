/*
 * Allocates image memory, leaving small images to QImage and giving those of 4 MB and more a block
 * aligned for huge pages.
 */
#include "PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

namespace graphics_detail {
namespace {

constexpr qsizetype kHugePage = qsizetype(2) << 20;
constexpr qsizetype kLargeImageBytes = qsizetype(4) << 20;

void freeBuffer(void* data) { std::free(data); }

} // namespace

QImage newImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
    // bytes.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (depth <= 0 || bytes < kLargeImageBytes || bytesPerLine > std::numeric_limits<int>::max())
        return QImage(size, format);
    // aligned_alloc wants a multiple of the alignment, so 5 MB becomes 6 MB.
    const qsizetype rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(size_t(kHugePage), size_t(rounded));
    if (!data)
        return {};
#ifdef MADV_HUGEPAGE
    madvise(data, size_t(rounded), MADV_HUGEPAGE);
#endif
    // The image owns the block: freeBuffer runs when its last sharing copy goes.
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), bytesPerLine, format, freeBuffer, data);
}

} // namespace graphics_detail
