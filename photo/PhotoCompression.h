// The compression run of the photo compression screen, without the screen: every photo is
// encoded as JPEG at quality 0.25 and decoded again, one after another, in order.
// Any thread; the images are only read.
#pragma once

#include "photo/CompressedPhotoRecord.h"

#include <cstddef>
#include <functional>
#include <vector>

inline constexpr double kPhotoCompressionQuality = 0.25;

// One record per photo, in the order of `images`: "image" is the image decoded from the
// quality-0.25 JPEG data, "compSize" that data's length. A photo that cannot be encoded, or
// whose JPEG data does not decode again, is left out and named on the console.
// `photoDone(done, total)`, when given, is called on the calling thread after each photo (left out
// or not), with done rising from 1 to total.
std::vector<CompressedPhotoRecord> compressPhotos(const std::vector<UIImagePtr>& images,
                                                  const std::function<void(std::size_t done, std::size_t total)>& photoDone = {});
