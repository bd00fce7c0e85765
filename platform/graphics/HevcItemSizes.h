// The coded picture sizes of a HEIF file's HEVC image items, checked against the sizes the
// container declares for them. libde265 decodes a picture at whatever size a sequence parameter
// set (SPS) in the stream says, and libheif compares neither the SPS in an item's 'hvcC' nor one
// in its data with the item's 'ispe' before decoding; a few changed bytes can make a 3 KB file
// decode a picture thousands of times larger than the one it declares, taking seconds and
// gigabytes. Internal to tess_graphics. Thread: any (one source per thread).
#pragma once

#include "ByteSource.h"

#include <QString>

namespace graphics_detail {

// True when no SPS of any HEVC ('hvc1') item, in its 'hvcC' or in its data, codes a picture
// larger than the item's declared size (plus the padding of one coding block a side). False,
// with `error`, when one does, when such an item declares no size, or when an item's data is
// split into more NAL units than any real image. Reads the 'meta' box and, per NAL unit of an
// item, its length and header; never the slice data. Structure it cannot follow (a missing or
// malformed box, data in another file) is left to libheif and passes.
bool hevcItemsMatchDeclaredSizes(ByteSource& source, QString* error);

} // namespace graphics_detail
