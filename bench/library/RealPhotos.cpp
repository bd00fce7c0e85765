/*
 * Builds folders of benchmark photos from packaged ones, either as whole copies or as numbered
 * crops. Both builders list the sources, return early if the stamp is there, and otherwise empty
 * the folder, fill it and write the stamp last, so an interrupted run is started over. For crops,
 * each source owns a fixed range of indices, so threads never write the same file and the number
 * of threads does not change which photo an index comes from.
 */
#include "RealPhotos.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace RealPhotos {

namespace {

// The two packages scripts/setup installs, and nothing else that may lie beside them.
const QStringList kFolders {"/usr/share/wallpapers", "/usr/share/backgrounds/mate"};

bool stamped(const QString& folder, const QString& stamp)
{
    return QFile::exists(folder + "/" + stamp);
}

void stamp(const QString& folder, const QString& stamp)
{
    QFile file(folder + "/" + stamp);
    file.open(QIODevice::WriteOnly);
}

QString cutName(int index)
{
    // Indices count from 0 and names from 1: index 0 is IMG_000001.JPG.
    return QStringLiteral("IMG_%1.JPG").arg(index + 1, 6, 10, QChar('0'));
}

QImage scaledToLongSide(const QImage& image, int longSide)
{
    return image.width() >= image.height() ? image.scaledToWidth(longSide, Qt::SmoothTransformation)
                                           : image.scaledToHeight(longSide, Qt::SmoothTransformation);
}

// The crops of photo `source` (indices first … first + count − 1 of the library), written.
bool cutPhoto(const QString& source, const QString& folder, int first, int count, int longSide)
{
    QImageReader reader(source);
    reader.setAutoTransform(true);
    // The limit is in megabytes. At 4 bytes a pixel, a 5640 x 3172 photo needs about 72; one
    // beyond the limit reads as null and fails the whole library.
    reader.setAllocationLimit(1024);
    const QImage photo = reader.read().convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return false;
    }
    // Seeded by the first index, so the crops do not depend on which thread takes the photo or
    // when. The multiplication is unsigned and wraps.
    std::mt19937 random(std::uint32_t(first) * 2654435761u + 17);
    const int shorter = std::min(photo.width(), photo.height());
    for (int k = 0; k < count; ++k) {
        const int index = first + k;
        const QString path = folder + "/" + cutName(index);
        // Index 11 is a copy of index 10, at 768 px when the long side is 1024. The first crop of
        // a photo is never a copy, because the one before it belongs to another photo and may not
        // be written yet.
        if ((index % 10) == 1 && k > 0) {
            // A smaller copy of the crop before it.
            const QImage previous(folder + "/" + cutName(index - 1));
            if (previous.isNull() || !scaledToLongSide(previous, longSide * 3 / 4).save(path, "JPEG", 85))
                return false;
            continue;
        }
        std::uniform_real_distribution<double> share(0.35, 1.0);
        std::uniform_real_distribution<double> aspect(0.66, 1.5);
        const int height = std::max(16, int(shorter * share(random)));
        // With a shorter side of 3000, a share of 0.5 and an aspect of 1.5, the crop is 2250 x
        // 1500. Capping at the photo's width keeps the upper bound for x from going negative.
        const int width = std::min(photo.width(), std::max(16, int(height * aspect(random))));
        std::uniform_int_distribution<int> x(0, photo.width() - width), y(0, photo.height() - height);
        const QImage crop = photo.copy(x(random), y(random), width, height);
        if (!scaledToLongSide(crop, longSide).save(path, "JPEG", 88))
            return false;
    }
    return true;
}

} // namespace

QStringList realPhotoFiles()
{
    QStringList files;
    for (const QString& root : kFolders) {
        QDirIterator it(root, {"*.jpg", "*.jpeg", "*.JPG", "*.png", "*.PNG"}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        // Canonical paths make a file reached through several links appear once after
        // removeDuplicates().
        while (it.hasNext())
            files << QFileInfo(it.next()).canonicalFilePath();
    }
    files.removeDuplicates();
    // The position in this list decides a photo's index range and seed, so the order must not
    // depend on the file system.
    files.sort();
    return files;
}

bool copyRealPhotos(const QString& folder)
{
    const QStringList files = realPhotoFiles();
    const QString done = QStringLiteral(".complete-%1").arg(files.size());
    if (files.isEmpty()) {
        std::fprintf(stderr, "no packaged photos: install plasma-workspace-wallpapers and mate-backgrounds (scripts/setup)\n");
        return false;
    }
    if (stamped(folder, done))
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < files.size(); ++i) {
        // Wallpaper packages name many files alike (5120x2880.jpg): keep them apart.
        const QString name = QStringLiteral("%1_%2").arg(i, 3, 10, QChar('0')).arg(QFileInfo(files[i]).fileName());
        if (!QFile::copy(files[i], folder + "/" + name))
            return false;
    }
    stamp(folder, done);
    return true;
}

bool makeCutLibrary(const QString& folder, int count, int longSide, int threads)
{
    const QStringList sources = realPhotoFiles();
    // Names the request, such as .complete-40800-1024, so another count or size does not match an
    // older stamp.
    const QString done = QStringLiteral(".complete-%1-%2").arg(count).arg(longSide);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "no packaged photos: install plasma-workspace-wallpapers and mate-backgrounds (scripts/setup)\n");
        return false;
    }
    if (stamped(folder, done))
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Rounded up so that the shares cover `count`. For 1000 crops from 30 photos it is 34: the
    // last photo starts at 986 and gives 14. With more photos than crops, the later ones get n <=
    // 0 and are skipped.
    const int perSource = (count + int(sources.size()) - 1) / int(sources.size());
    std::atomic<int> next {0};
    std::atomic<bool> ok {true};
    auto work = [&] {
        // Each thread takes the next photo when it is done with one; after a failure the others
        // stop at their next turn, not in mid-photo.
        for (int s = next++; s < sources.size() && ok; s = next++) {
            const int first = s * perSource;
            const int n = std::min(perSource, count - first);
            if (n > 0 && !cutPhoto(sources[s], folder, first, n, longSide))
                ok = false;
        }
    };
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    // The calling thread works too, which is why the helpers are counted from 1.
    work();
    // Destroying a jthread joins it. This must come before `ok` is read, or the stamp could be
    // written while crops are still being saved.
    helpers.clear();
    if (ok)
        stamp(folder, done);
    return ok;
}

} // namespace RealPhotos
