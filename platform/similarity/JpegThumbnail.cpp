/*
 * Decodes JPEG bytes into tightly packed RGB, letting the decoder shrink the image on the way. The
 * header is read first because the scale, the size limit and the buffer all depend on its
 * dimensions. Each failure returns std::nullopt and puts a reason in whyNot if the caller passed
 * one.
 */
#include "platform/similarity/JpegThumbnail.h"

#include <turbojpeg.h>

#include <climits>
#include <memory>

namespace similarity {
namespace {

// unique_ptr skips the deleter for a null handle, so a failed tjInitDecompress needs no cleanup,
// and every later return frees the decoder.
struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

bool fail(std::string* whyNot, std::string reason)
{
    if (whyNot)
        *whyNot = std::move(reason);
    return false;
}

// Picks the scaling factor that gives the smallest image with both sides ≥ minSide.
tjscalingfactor chooseScale(int width, int height, int minSide)
{
    // Full size remains the answer if the library returns no factor list.
    tjscalingfactor best{1, 1};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    long long bestArea = LLONG_MAX;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom)
            continue; // never enlarge while decoding
        // TJSCALED rounds up: with minSide 64, a 500 × 375 image gives 63 × 47 at 1/8, which is
        // too small, and 125 × 94 at 1/4, which qualifies.
        const int w = TJSCALED(width, f);
        const int h = TJSCALED(height, f);
        const bool bigEnough = w >= minSide && h >= minSide;
        // Full size is accepted even below minSide, so a 50 × 40 image is decoded as it is.
        if (!bigEnough && !(f.num == 1 && f.denom == 1))
            continue;
        const long long area = static_cast<long long>(w) * h;
        if (area < bestArea) {
            bestArea = area;
            best = f;
        }
    }
    return best;
}

} // namespace

std::optional<RgbImage> decodeJpegThumbnail(std::span<const std::uint8_t> jpeg, int minSide,
                                            std::string* whyNot)
{
    if (jpeg.empty()) {
        fail(whyNot, "no data");
        return std::nullopt;
    }
    // unsigned long has 32 bits on some platforms, where the casts below would cut off a larger
    // size.
    if (jpeg.size() > static_cast<std::size_t>(ULONG_MAX)) {
        fail(whyNot, "data too large");
        return std::nullopt;
    }
    TjHandle handle(tjInitDecompress());
    if (!handle) {
        fail(whyNot, "cannot create a JPEG decoder");
        return std::nullopt;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                            &height, &subsampling, &colorspace) != 0) {
        fail(whyNot, std::string("not a JPEG image: ") + tjGetErrorStr2(handle.get()));
        return std::nullopt;
    }
    if (width <= 0 || height <= 0) {
        fail(whyNot, "image has no pixels");
        return std::nullopt;
    }
    const tjscalingfactor scale = chooseScale(width, height, minSide);
    RgbImage image;
    image.width = TJSCALED(width, scale);
    image.height = TJSCALED(height, scale);
    // The limit applies to the scaled size, before the buffer is allocated, while the message
    // quotes the original dimensions. Widening to long long keeps the product from overflowing
    // int.
    if (static_cast<long long>(image.width) * image.height > kMaxDecodedPixels) {
        fail(whyNot, "image too large (" + std::to_string(width) + " × " + std::to_string(height) + ")");
        return std::nullopt;
    }
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    const int flags = TJFLAG_LIMITSCANS; // refuse progressive files with absurd scan counts
    if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.rgb.data(),
                      image.width, image.width * 3, image.height, TJPF_RGB, flags) != 0) {
        // A nonzero result also covers warnings, after which decoding could continue; that image
        // is kept, and only fatal errors reject it.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
            fail(whyNot, std::string("cannot decode JPEG: ") + tjGetErrorStr2(handle.get()));
            return std::nullopt;
        }
    }
    return image;
}

} // namespace similarity
