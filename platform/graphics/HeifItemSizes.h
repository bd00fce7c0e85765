// The picture sizes a HEIF file's image items code, checked against the sizes the container
// declares for them before anything is decoded. libde265 (HEVC) and dav1d (AV1) decode a picture
// at whatever size the stream's parameter sets say, libheif sizes a grid image by its grid data
// and an overlay by its canvas, and libheif compares none of them with the item's 'ispe'. So a
// few changed bytes can make a 3 KB file decode a picture thousands of times larger than the one
// it declares, taking seconds and gigabytes. Internal to tess_graphics. Thread: any (one source
// per thread).
#pragma once

#include "ByteSource.h"

#include <QString>

namespace graphics_detail {

// True when no HEVC ('hvc1') item has an SPS, and no AV1 ('av01') item a sequence header, in its
// configuration record or in its data, coding a picture larger than the item's declared size
// (plus one coding block a side), and no grid ('grid') or overlay ('iovl') item asks for an output
// larger than its declared size; either way round, as libheif's own writer declares a rotated
// item's size after the rotation. False, with `error`, when one does, when such an item declares
// no size, or when an item's data is split into more NAL units or OBUs than any real image. Reads
// the 'meta' box, the first bytes of a grid's or overlay's data and, per NAL unit or OBU, its
// header; never slice or tile data. Structure it cannot follow (a missing or malformed box, data
// in another file) is left to libheif and passes.
bool heifItemsMatchDeclaredSizes(ByteSource& source, QString* error);

} // namespace graphics_detail
