// One compressed photo as the compression screen hands it to its preview: a string-keyed
// record whose values may be of any type. Keys used: "image" (UIImagePtr, the compressed photo)
// and "compSize" (the compressed JPEG's byte count).
#pragma once

#include <QString>

#include <any>
#include <map>

using CompressedPhotoRecord = std::map<QString, std::any>;
