// Owning handles for the C libraries the graphics layer uses: one std::unique_ptr alias with a
// deleter per C handle, so every exit path releases what it took. Internal to tess_graphics.
#pragma once

#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <memory>

namespace graphics_detail {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

struct HeifContextDeleter {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
using HeifContextPtr = std::unique_ptr<heif_context, HeifContextDeleter>;

struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
using HeifHandlePtr = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageDeleter>;

struct HeifDecodingOptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using HeifDecodingOptionsPtr = std::unique_ptr<heif_decoding_options, HeifDecodingOptionsDeleter>;

} // namespace graphics_detail
