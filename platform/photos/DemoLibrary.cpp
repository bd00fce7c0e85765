/*
 * Fills a folder with drawn photos and videos for a demo library. photoPlans() lays out a fixed
 * list of names, scenes, seeds and dates; populate() skips names that exist, has photoBytes() draw
 * and encode the others, writes them and sets their modification time, then leaves the videos to
 * DemoVideos. A failed photo is noted and the rest go on; only a folder that cannot be created
 * ends the work early.
 */
#include "DemoLibrary.h"

#include "DemoScenes.h"
#include "DemoVideos.h"
#include "MediaProbe.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/UIImage.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <libexif/exif-data.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

using DemoScenes::Kind;

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// An EXIF APP1 payload ("Exif\0\0" + TIFF) with an orientation and DateTimeOriginal.
QByteArray exifPayload(int orientation, const QDateTime& captured)
{
    std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new());
    if (!data)
        return {};
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    // Adds the entries the format requires, going by the option, data type and byte order, so
    // these have to be set first.
    exif_data_fix(data.get());
    // Returns the entry when it exists and adds it otherwise. It is initialized after being added
    // because libexif takes the byte order from the parent. The content holds its own reference,
    // so the pointer stays valid after the unref.
    auto put = [&](ExifIfd ifd, ExifTag tag) -> ExifEntry* {
        ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
        if (!entry) {
            entry = exif_entry_new();
            exif_content_add_entry(data->ifd[ifd], entry);
            exif_entry_initialize(entry, tag);
            exif_entry_unref(entry);
        }
        return entry;
    };
    ExifEntry* orient = put(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(orient->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    const QByteArray text = captured.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
    ExifEntry* date = put(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    // The date has 19 characters and needs 20 bytes with its closing zero; it is copied only into
    // an entry that has room for it.
    if (date->data && date->size >= unsigned(text.size() + 1)) {
        memcpy(date->data, text.constData(), size_t(text.size()));
        date->data[text.size()] = 0;
    }
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data.get(), &bytes, &length);
    QByteArray payload(reinterpret_cast<const char*>(bytes), int(length));
    free(bytes);
    return payload;
}

// `jpeg` with an APP1 segment after SOI.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& payload)
{
    // The segment's length field has 16 bits and counts its own two bytes, which leaves 65535 − 2
    // = 65533 for the payload. Without a usable payload the JPEG goes out unchanged.
    if (payload.isEmpty() || payload.size() > 65533 || !jpeg.startsWith("\xFF\xD8"))
        return jpeg;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    // The length is stored high byte first: a payload of 300 bytes gives 302, written as 01 2E.
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray encodeWithQt(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    // Empty bytes stand for a failed encoding; writeWhole() turns them into an error.
    return writer.write(image) ? bytes : QByteArray();
}

QImage brightened(const QImage& image, int percent)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // At 5 percent 100 becomes 100 + 5 + 2 = 107, while 250 would reach 264 and is held at
            // 255. The added 2 lifts black as well.
            auto up = [percent](int v) { return std::min(255, v + v * percent / 100 + 2); };
            line[x] = qRgb(up(qRed(c)), up(qGreen(c)), up(qBlue(c)));
        }
    }
    return out;
}

struct PhotoPlan {
    QString name;
    Kind kind;
    QSize upright;
    unsigned seed;
    QDateTime captured;
    enum class Variant { Original, Resized, Recompressed, Brightened } variant = Variant::Original;
    enum class Format { Jpeg, Png, Webp } format = Format::Jpeg;
};

bool portraitKind(Kind kind)
{
    return kind == Kind::Tower || kind == Kind::Tree || kind == Kind::Balloons;
}

// Everything is worked out from the index and fixed dates, so each run plans the same files and
// populate() can recognize those already there.
std::vector<PhotoPlan> photoPlans()
{
    std::vector<PhotoPlan> plans;
    const QDateTime start(QDate(2023, 3, 4), QTime(9, 15), Qt::UTC);
    for (int i = 0; i < 23; ++i) {
        PhotoPlan plan;
        plan.kind = Kind(i % DemoScenes::kKindCount);
        plan.seed = 1000u + unsigned(i) * 7919u;
        plan.upright = portraitKind(plan.kind) ? QSize(900, 1200) : (i % 3 == 0 ? QSize(1600, 1200) : QSize(1200, 800));
        // Spreads the dates over days and times of day: i = 2 is 34 days and 6274 seconds after
        // the start, 2023-04-07 10:59:34 UTC.
        plan.captured = start.addDays(i * 17).addSecs(i * 3137);
        plan.format = i == 8 || i == 17 ? PhotoPlan::Format::Png : i == 13 ? PhotoPlan::Format::Webp : PhotoPlan::Format::Jpeg;
        plan.name = QStringLiteral("IMG_%1.%2").arg(1001 + i).arg(plan.format == PhotoPlan::Format::Png ? "PNG" : plan.format == PhotoPlan::Format::Webp ? "WEBP" : "JPG");
        plans.push_back(plan);
    }
    // Near-duplicates: copies made later of four originals.
    const struct {
        int original;
        PhotoPlan::Variant variant;
    } copies[] = {
        {0, PhotoPlan::Variant::Resized}, {3, PhotoPlan::Variant::Recompressed}, {5, PhotoPlan::Variant::Brightened},
        {11, PhotoPlan::Variant::Resized}, {11, PhotoPlan::Variant::Recompressed}, {11, PhotoPlan::Variant::Brightened},
        {4, PhotoPlan::Variant::Resized},
    };
    int n = 0;
    for (const auto& copy : copies) {
        // The copy keeps scene, size and seed, so photoBytes() draws from the same inputs and then
        // applies the variant. The first copy is IMG_2001.JPG, made from IMG_1001.JPG. The
        // originals end in March 2024, so May makes the copies later.
        PhotoPlan plan = plans[std::size_t(copy.original)];
        plan.variant = copy.variant;
        plan.format = PhotoPlan::Format::Jpeg;
        plan.captured = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).addSecs(n * 3600);
        plan.name = QStringLiteral("IMG_%1.JPG").arg(2001 + n++);
        plans.push_back(plan);
    }
    return plans;
}

QByteArray photoBytes(const PhotoPlan& plan)
{
    QImage upright = DemoScenes::draw(plan.kind, plan.upright, plan.seed);
    double quality = 0.9;
    switch (plan.variant) {
    case PhotoPlan::Variant::Original:
        break;
    case PhotoPlan::Variant::Resized:
        // A 1200 × 800 scene becomes 720 × 480.
        upright = upright.scaled(upright.size() * 0.6, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        break;
    case PhotoPlan::Variant::Recompressed:
        quality = 0.3;
        break;
    case PhotoPlan::Variant::Brightened:
        upright = brightened(upright, 5);
        break;
    }
    // PNG and WebP are stored upright and get no EXIF here, so the planned date reaches them only
    // through setModified().
    if (plan.format == PhotoPlan::Format::Png)
        return encodeWithQt(upright, "png");
    if (plan.format == PhotoPlan::Format::Webp)
        return encodeWithQt(upright, "webp");
    // Portrait scenes are stored sideways (turned a quarter counter-clockwise) with EXIF
    // orientation 6, which turns them back a quarter clockwise for display.
    const bool sideways = upright.height() > upright.width();
    // A 900 × 1200 scene is stored as 1200 × 900 pixels.
    const QImage stored = sideways ? upright.transformed(QTransform().rotate(-90)) : upright;
    const QByteArray jpeg = UIImageJPEGRepresentation(UIImage::imageWithQImage(stored), quality);
    return withExif(jpeg, exifPayload(sideways ? 6 : 1, plan.captured));
}

void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    // The remainder of the seconds in nanoseconds: 1500 ms is 1 s and 500000000 ns.
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    // An empty file must not be written, since a later run would find the name and skip it.
    if (bytes.isEmpty()) {
        *error = QStringLiteral("cannot write %1: nothing to write").arg(path);
        return false;
    }
    return AtomicFile::writeFile(path, bytes, error);
}

// Goes by file names only, subfolders included, and stops at the first match.
bool holdsMedia(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (mediaKindForFileName(it.next()) != MediaKind::None)
            return true;
    return false;
}

} // namespace

namespace DemoLibrary {

Result populate(const QString& folder)
{
    Result result;
    if (!QDir().mkpath(folder)) {
        result.problems << QStringLiteral("cannot create the demo library folder %1").arg(folder);
        Console::log(QStringLiteral("Demo library: ") + result.problems.last());
        return result;
    }
    for (const PhotoPlan& plan : photoPlans()) {
        const QString path = QDir(folder).filePath(plan.name);
        if (QFileInfo::exists(path))
            continue;
        QString error;
        if (!writeWhole(path, photoBytes(plan), &error)) {
            result.problems << error;
            continue;
        }
        // Has to follow the write, which leaves the current time on the file.
        setModified(path, plan.captured);
        result.written << path;
    }
    const DemoVideos::Result videos = DemoVideos::write(folder);
    result.written += videos.written;
    result.problems += videos.problems;
    for (const QString& problem : std::as_const(result.problems))
        Console::log(QStringLiteral("Demo library: ") + problem);
    return result;
}

// A missing folder counts as empty and is created. One media file is enough to leave the folder
// alone, so a half-filled one is completed only by populate().
Result populateIfEmpty(const QString& folder)
{
    if (holdsMedia(folder))
        return {};
    return populate(folder);
}

} // namespace DemoLibrary
