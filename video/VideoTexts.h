// The texts the video screens show for sizes, and the name of a new output file.
// Pure functions on values; any thread.
#pragma once

#include "platform/foundation/NSURL.h"

#include <QString>
#include <cstdint>

namespace VideoTexts {

// The source file size on the compression screen: the byte count as a 32-bit float divided by
// 1024 × 1024, "%0.2f MB" (1048576 bytes give "1.00 MB").
QString megabytesText(std::uint64_t bytes);

// The result file size on the compression preview, "%4.2f %@" with units of 1024: the value is
// divided by 1024 while it is above 1024, so 1024 bytes stay "1024.00 bytes", 1025 give
// "1.00 KB", 1048576 give "1024.00 KB" and 1048577 give "1.00 MB".
QString byteCountText(std::uint64_t bytes);

// The source's upright size on the resize screen: "1080 x 1920".
QString originalSizeText(std::int64_t width, std::int64_t height);

// The written frame size on the resize preview: "640 X 360".
QString frameSizeText(std::int64_t width, std::int64_t height);

// The path component of a new output file: "/Video_" + seconds since 1970 + ".mp4".
QString outputFileComponent(std::int64_t secondsSince1970);

// The output file for a run started at `secondsSince1970` in the folder `documents` (a file
// URL): two runs in the same second get the same name.
NSURL outputURL(const NSURL& documents, std::int64_t secondsSince1970);

} // namespace VideoTexts
