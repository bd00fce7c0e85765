// Files the user hands the app from outside the library (the command line, "Open With", a drop
// on the window): an asset made for one such file so that the tools can work on it as on a
// library item, without adding it to the library. Any thread.
#pragma once

#include "PHAsset.h"

#include <QString>

// A photo (JPEG, PNG, WebP, HEIC/HEIF, AVIF) or a movie in a container the library indexes,
// read from its headers. Its local identifier is made from the path ("OUTSIDE-<hash>/L0/001"),
// so it names no library item; fetches never return it and the index never holds it. Null,
// with the reason in `error`, for a file that is missing, of another kind or unreadable.
PHAssetPtr assetForFileOutsideLibrary(const QString& path, QString* error);
