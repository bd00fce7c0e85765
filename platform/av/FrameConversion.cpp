/*
 * Turns decoded frames into QImages through libswscale and settles which YUV matrix and range each
 * side of a conversion uses. A conversion gets a scaler for its sizes and formats, sets the colour
 * details on it, and then scales into a padded image that is cropped to the result. The colour
 * details have to be set after the scaler is obtained and before it runs. The colour path makes a
 * new scaler for each call; the grey path keeps one in the caller's `cache`, which must therefore
 * not be used by two threads at once.
 */
#include "FrameConversion.h"

#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace av {

namespace {

// A format FFmpeg has no descriptor for counts as not RGB.
bool isRgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

// Frames with no usable tag are judged by their own height: an untagged 1280 × 720 frame reads as
// BT.709, a 720 × 576 one as BT.601.
int swsColorspace(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

int destinationMatrix(int destinationHeight) { return destinationHeight >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601; }

} // namespace

// The YUVJ formats imply full range by themselves, whatever `color_range` says.
bool isFullRange(const AVFrame* frame)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    return frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P
        || format == AV_PIX_FMT_YUVJ444P;
}

// Compares matrices only, not ranges. An untagged 1080-row source and a 480-row destination differ
// (BT.709 against BT.601); a BT.2020 source never matches, since destinations are one of those
// two.
bool sharesYuvMatrix(const AVFrame* source, int destinationHeight)
{
    return !isRgb(static_cast<AVPixelFormat>(source->format))
        && swsColorspace(source->colorspace, source->height) == destinationMatrix(destinationHeight);
}

void applyColorDetails(SwsContext* sws, const AVFrame* source, AVPixelFormat destination, int destinationHeight)
{
    const auto sourceFormat = static_cast<AVPixelFormat>(source->format);
    const bool sourceRgb = isRgb(sourceFormat);
    const bool destinationRgb = isRgb(destination);
    const int* sourceTable = sws_getCoefficients(sourceRgb ? SWS_CS_DEFAULT : swsColorspace(source->colorspace, source->height));
    const int* destinationTable = sws_getCoefficients(destinationRgb ? SWS_CS_DEFAULT : destinationMatrix(destinationHeight));
    const int sourceRange = sourceRgb ? 1 : (isFullRange(source) ? 1 : 0);
    // YUV output is limited range even when the source is full range, so the scaler compresses the
    // samples in that case.
    const int destinationRange = destinationRgb ? 1 : 0;
    // Brightness 0, and contrast and saturation of 1.0 in 16.16 fixed point, leave the picture
    // unadjusted.
    sws_setColorspaceDetails(sws, sourceTable, sourceRange, destinationTable, destinationRange, 0, 1 << 16, 1 << 16);
}

namespace {

// libswscale's vector code writes whole blocks: past the end of a row whose width is not a
// multiple of its block, and past the last row. Convert into rows padded to 64 pixels with two
// spare rows, then hand out the exact picture.
QImage scaleIntoImage(SwsContext* sws, const AVFrame* frame, int width, int height, QImage::Format format, QString* error)
{
    // A 100 × 50 picture gets a 128 × 52 image; a width of 128 stays 128.
    QImage padded((width + 63) / 64 * 64, height + 2, format);
    if (padded.isNull()) {
        if (error)
            *error = QStringLiteral("Out of memory for a %1 x %2 image").arg(width).arg(height);
        return {};
    }
    uint8_t* planes[4] = { padded.bits(), nullptr, nullptr, nullptr };
    int strides[4] = { static_cast<int>(padded.bytesPerLine()), 0, 0, 0 };
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    // The copy owns its pixels, so the padding goes away with `padded`.
    return padded.copy(0, 0, width, height);
}

} // namespace

QImage frameToQImage(const AVFrame* frame, int width, int height, QString* error)
{
    if (width <= 0 || height <= 0 || frame->width <= 0 || frame->height <= 0) {
        if (error)
            *error = QStringLiteral("Invalid frame size");
        return {};
    }
    SwsContextPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                                     AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) {
        if (error)
            *error = QStringLiteral("Cannot convert frames of format %1")
                         .arg(QString::fromUtf8(av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))));
        return {};
    }
    applyColorDetails(sws.get(), frame, AV_PIX_FMT_RGB32, height);
    return scaleIntoImage(sws.get(), frame, width, height, QImage::Format_RGB32, error);
}

QImage frameToGreyQImage(const AVFrame* frame, int width, int height, SwsContextPtr& cache, QString* error)
{
    if (width <= 0 || height <= 0 || frame->width <= 0 || frame->height <= 0) {
        if (error)
            *error = QStringLiteral("Invalid frame size");
        return {};
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // The call takes over the old scaler and either returns it or frees it, so `cache` must let go
    // first to avoid a double free. On failure it returns null and `cache` ends up empty.
    SwsContext* sws = sws_getCachedContext(cache.release(), frame->width, frame->height, format, width, height,
                                           AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
    cache.reset(sws);
    if (!sws) {
        if (error)
            *error = QStringLiteral("Cannot convert frames of format %1").arg(QString::fromUtf8(av_get_pix_fmt_name(format)));
        return {};
    }
    // The same table on both sides leaves only the range to change: limited luma 16–235 is
    // stretched to 0–255. This is set on every call because a reused scaler is matched by size,
    // format and flags, not by the frame's colour tags.
    const int* table = sws_getCoefficients(isRgb(format) ? SWS_CS_DEFAULT : swsColorspace(frame->colorspace, frame->height));
    sws_setColorspaceDetails(sws, table, isRgb(format) || isFullRange(frame) ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    return scaleIntoImage(sws, frame, width, height, QImage::Format_Grayscale8, error);
}

// The tighter side decides: 1920 × 1080 within 640 × 640 scales by 1/3 to 640 × 360. A very flat
// 4000 × 1 within 100 × 100 would round to a height of 0 and is raised to 1.
QSize scaledToFit(QSize size, CGSize maximum)
{
    double scale = 1.0;
    if (maximum.width > 0)
        scale = std::min(scale, maximum.width / size.width());
    if (maximum.height > 0)
        scale = std::min(scale, maximum.height / size.height());
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(size.height() * scale))));
}

} // namespace av
