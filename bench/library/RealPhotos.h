// RealPhotos: benchmark media made from real photographs that Debian packages ship
// (plasma-workspace-wallpapers, mate-backgrounds: JPEGs and PNGs up to 5640 x 3172 and 16 MB),
// made once under a work folder and reused by later runs.
//
//   realPhotoFiles()        the packaged photos, sorted (empty when the packages are missing)
//   copyRealPhotos(dir)     dir holds a copy of every one of them
//   makeCutLibrary(dir, n)  dir holds n JPEGs (IMG_000001.JPG …) cut from them: each photo gives
//                           its share of crops (a random window of 35–100 % of its shorter side,
//                           seeded, so every run makes the same library), scaled to `longSide`
//                           pixels on the long side, quality 88; every tenth crop is followed by
//                           a copy of it at 3/4 the size, so a duplicate scan finds pairs
//
// A folder is reused when a stamp file in it says it is complete for the same request.
#pragma once

#include <QString>
#include <QStringList>

namespace RealPhotos {

QStringList realPhotoFiles();
bool copyRealPhotos(const QString& folder);
bool makeCutLibrary(const QString& folder, int count, int longSide = 1024, int threads = 0);

} // namespace RealPhotos
