// Duplicate detection quality on generated labelled sets. Prints figures; asserts nothing.
//
//   duplicates_quality_bench [--work DIR]
//
// Photos: originals with true copies (75 % size at JPEG 0.5; cropped 3 % and 10 % brighter;
// recompressed at JPEG 0.1), and things that are not copies: other shots of a photo (a large
// shape added), plain pictures of one colour in several sizes (1 × 1, 6500 × 10, …; two plain
// files with the same pixels are copies). Look-alike burst shots (one small spot differs) are
// counted apart: the level pairs a small caption-sized change, so they are reported, not labelled.
// Videos: slideshow clips (some open with a black or a blue second) with true copies (re-encoded
// at CRF 35, resized to half, the first and the last half cut out), and clips that are not
// copies: other clips sharing the same opening, the same scenes shot again with another framing,
// clips of one colour throughout.
//
// Each set is judged twice in one run, side by side:
//   before — the earlier way: one still per item (photos at the grid's 180-point aspect fill,
//            videos' first frame at 100 × 100), JPEG 0.1, ImageSimilarity at level High; pairs
//            as returned;
//   now    — DuplicateScan (what the finders run now); pairs = every two items of one group.
// Precision = true pairs found / pairs found; recall = true pairs found / true pairs.
//
//   duplicates_quality_bench --set DIR
//   duplicates_quality_bench --explain PHOTO PHOTO   (every placement tried for two photos)
//
// A labelled set on disk instead (make-edited-photo-set writes one from real photos: turned,
// mirrored, framed, screenshotted, cropped, straightened, grey and sepia copies, look-alikes):
// DIR/labels.tsv names each file's group and kind. Prints, beside findimagedupes (run on the
// same folder), the recall by kind of copy (a copy counts as found when it is grouped with its
// group's original), the pair precision over the whole set, the false pairs among look-alikes,
// and the scan's time per file (one first scan, no index).
#include "DuplicateMedia.h"

#include "engine/duplicates/DuplicateScan.h"
#include "platform/av/AVAsset.h"
#include "platform/av/AVAssetImageGenerator.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/similarity/CopySearch.h"
#include "platform/similarity/ImageSimilarity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <array>
#include <cstdio>
#include <map>
#include <set>

#include <sys/resource.h>

namespace {

struct Labelled {
    QString path;
    int label;      // items of one label are copies of one another
    QSize size;     // upright pixel size
};

using PairSet = std::set<std::pair<std::size_t, std::size_t>>;

PairSet truePairs(const std::vector<Labelled>& items)
{
    PairSet pairs;
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[i].label == items[j].label)
                pairs.emplace(i, j);
    return pairs;
}

void report(const char* what, const PairSet& found, const PairSet& truth)
{
    std::size_t right = 0;
    for (const auto& pair : found)
        right += truth.count(pair);
    std::printf("  %-34s pairs found %5zu, true %5zu of %5zu: precision %.3f, recall %.3f\n", what, found.size(), right, truth.size(),
                found.empty() ? 1.0 : double(right) / found.size(), truth.empty() ? 1.0 : double(right) / truth.size());
}

PairSet pairsBefore(const std::vector<QImage>& stills)
{
    std::vector<QByteArray> jpegs;
    std::vector<ImageSimilarityItem> items;
    jpegs.reserve(stills.size());
    for (std::size_t i = 0; i < stills.size(); ++i) {
        jpegs.push_back(UIImageJPEGRepresentation(UIImage::imageWithQImage(stills[i]), 0.1));
        items.push_back({std::to_string(i), {reinterpret_cast<const std::uint8_t*>(jpegs.back().constData()), std::size_t(jpegs.back().size())}});
    }
    PairSet pairs;
    for (const auto& [a, b] : ImageSimilarity::sharedInstance().similarImages(ImageHashingQuality::High, items)) {
        const std::size_t i = std::stoul(a), j = std::stoul(b);
        pairs.emplace(std::min(i, j), std::max(i, j));
    }
    return pairs;
}

PairSet pairsNow(const std::vector<Labelled>& labelled, DuplicateScan::Media media)
{
    std::vector<DuplicateScan::Item> items;
    for (const Labelled& item : labelled) {
        const QFileInfo info(item.path);
        const double duration = media == DuplicateScan::Media::Video
            ? CMTimeGetSeconds(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(item.path))->duration()) : 0;
        items.push_back({item.path, info.size(), info.lastModified().toMSecsSinceEpoch() * 1'000'000, item.size, duration});
    }
    DuplicateScan::Options options;
    options.media = media;
    const std::optional<DuplicateScan::Result> result = DuplicateScan::scan(items, options);
    PairSet pairs;
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (result->groups.groupOf[i] >= 0 && result->groups.groupOf[i] == result->groups.groupOf[j])
                pairs.emplace(i, j);
    return pairs;
}

QImage plain(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage anotherShot(const QImage& photo, std::uint32_t seed)
{
    QImage shot = photo.copy();
    QPainter painter(&shot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(int(seed * 47 % 360), 200, 200));
    painter.drawEllipse(QRectF(photo.width() * 0.3, photo.height() * 0.25, photo.width() * 0.35, photo.height() * 0.4));
    return shot;
}

void photoSet(const QString& folder)
{
    std::vector<Labelled> items;
    std::vector<Labelled> bursts;
    int label = 0;
    auto add = [&](std::vector<Labelled>& to, const QImage& image, const QString& name, int itemLabel, double quality = 0.85) {
        const QString path = folder + "/" + name;
        if (name.endsWith(".png") ? image.save(path) : DuplicateMedia::writeJpeg(image, path, quality))
            to.push_back({path, itemLabel, image.size()});
    };
    for (std::uint32_t seed = 100; seed < 140; ++seed, ++label) {
        const QImage original = DuplicateMedia::drawPhoto(seed);
        const QString stem = QStringLiteral("p%1").arg(seed);
        add(items, original, stem + ".jpg", label);
        add(items, DuplicateMedia::nearDuplicate(original, DuplicateMedia::Copy::Smaller), stem + "-smaller.jpg", label, 0.5);
        add(items, DuplicateMedia::nearDuplicate(original, DuplicateMedia::Copy::CroppedBrighter), stem + "-cropped.jpg", label);
        add(items, original, stem + "-q10.jpg", label, 0.1);
        if (seed % 2 == 0)
            add(items, anotherShot(original, seed), stem + "-another-shot.jpg", 1000 + label);
    }
    const std::vector<std::pair<QColor, QSize>> plains {
        {QColor(128, 128, 128), {1, 1}}, {QColor(128, 128, 128), {6500, 10}}, {QColor(128, 128, 128), {200, 200}},
        {QColor(128, 128, 128), {300, 300}}, {Qt::white, {100, 100}}, {Qt::black, {100, 100}}, {QColor(20, 20, 24), {100, 100}},
        {QColor(40, 90, 200), {640, 480}}};
    for (std::size_t i = 0; i < plains.size(); ++i)
        add(items, plain(plains[i].first, plains[i].second), QStringLiteral("plain-%1.png").arg(i), 2000 + int(i));
    add(items, plain(QColor(128, 128, 128), {200, 200}), "plain-2-same.png", 2002);
    for (std::uint32_t family = 0; family < 10; ++family)
        for (std::uint32_t variant = 1; variant <= 2; ++variant)
            add(bursts, DuplicateMedia::drawLookAlike(7000 + family, variant), QStringLiteral("burst-%1-%2.jpg").arg(family).arg(variant), int(family));

    auto stillsOf = [](const std::vector<Labelled>& set) {
        std::vector<QImage> stills;
        for (const Labelled& item : set)
            stills.push_back(ImageDecoding::decodeFile(item.path, {QSize(180, 180), ImageDecoding::Scaling::Fill}));
        return stills;
    };
    std::printf("photos: %zu labelled items (%zu true pairs), %zu burst look-alikes\n", items.size(), truePairs(items).size(), bursts.size());
    // The cost of reading one 640 x 480 photo into its fingerprint, on this thread.
    QElapsedTimer timer;
    timer.start();
    int read = 0;
    for (int round = 0; round < 5; ++round)
        for (const Labelled& item : items)
            if (item.size == QSize(640, 480)) {
                DuplicateScan::fingerprintPhotoFile(item.path);
                ++read;
            }
    std::printf("  fingerprinting a 640 x 480 JPEG: %.2f ms (wall, one thread, %d reads)\n", timer.nsecsElapsed() / 1e6 / std::max(1, read), read);
    report("before (first still, facility)", pairsBefore(stillsOf(items)), truePairs(items));
    report("now (DuplicateScan)", pairsNow(items, DuplicateScan::Media::Photo), truePairs(items));
    report("bursts before (info)", pairsBefore(stillsOf(bursts)), truePairs(bursts));
    report("bursts now (info)", pairsNow(bursts, DuplicateScan::Media::Photo), truePairs(bursts));
}

// Writes a slideshow of `stills` (2 s each) after an optional 1 s `opening` colour.
bool slideshow(const QString& path, const std::vector<QImage>& stills, const QString& opening, const QString& work)
{
    QStringList arguments;
    QString filter;
    int inputs = 0;
    if (!opening.isEmpty()) {
        arguments << "-f" << "lavfi" << "-t" << "1" << "-i" << QStringLiteral("color=%1:s=320x240:r=10").arg(opening);
        filter += QStringLiteral("[%1:v]").arg(inputs++);
    }
    for (const QImage& still : stills) {
        const QString file = QStringLiteral("%1/still-%2.png").arg(work).arg(inputs);
        if (!still.save(file))
            return false;
        arguments << "-loop" << "1" << "-framerate" << "10" << "-t" << "2" << "-i" << file;
        filter += QStringLiteral("[%1:v]").arg(inputs++);
    }
    filter += QStringLiteral("concat=n=%1:v=1:a=0,fps=10,format=yuv420p[out]").arg(inputs);
    arguments << "-filter_complex" << filter << "-map" << "[out]" << "-c:v" << "libx264" << "-preset" << "ultrafast" << path;
    return DuplicateMedia::runFfmpeg(arguments);
}

void videoSet(const QString& folder)
{
    std::vector<Labelled> items;
    auto framed = [](std::uint32_t seed, QPoint offset) { return DuplicateMedia::drawPhoto(seed, QSize(400, 300)).copy(QRect(offset, QSize(320, 240))); };
    const QString openings[] = {"black", "blue", "", "black"};
    int label = 0;
    for (std::uint32_t clip = 0; clip < 8; ++clip, ++label) {
        const QString opening = openings[clip % 4];
        std::vector<QImage> scenes, others, reshot;
        for (std::uint32_t s = 0; s < 4; ++s) {
            scenes.push_back(framed(300 + clip * 10 + s, QPoint(0, 0)));
            others.push_back(framed(600 + clip * 10 + s, QPoint(0, 0)));
            reshot.push_back(framed(300 + clip * 10 + s, QPoint(70, 50)));
        }
        const QString stem = QStringLiteral("%1/v%2").arg(folder).arg(clip);
        if (!slideshow(stem + ".mp4", scenes, opening, folder))
            continue;
        items.push_back({stem + ".mp4", label, {320, 240}});
        const std::vector<std::pair<QString, QStringList>> copies {
            {"-reencoded", {"-crf", "35"}}, {"-resized", {"-vf", "scale=160:120"}},
            {"-first-half", {"-t", QString::number(opening.isEmpty() ? 4 : 5)}},
            {"-last-half", {"-ss", QString::number(opening.isEmpty() ? 4 : 5), "-t", "4"}}};
        for (const auto& [suffix, arguments] : copies)
            if (DuplicateMedia::writeClipCopy(stem + ".mp4", stem + suffix + ".mp4", arguments))
                items.push_back({stem + suffix + ".mp4", label, suffix == "-resized" ? QSize(160, 120) : QSize(320, 240)});
        if (slideshow(stem + "-other.mp4", others, opening, folder))
            items.push_back({stem + "-other.mp4", 1000 + label, {320, 240}});
        if (slideshow(stem + "-reshot.mp4", reshot, opening, folder))
            items.push_back({stem + "-reshot.mp4", 2000 + label, {320, 240}});
    }
    const QStringList colours {"black", "black", "blue", "white"};
    for (int i = 0; i < colours.size(); ++i) {
        const QString path = QStringLiteral("%1/plain-%2.mp4").arg(folder).arg(i);
        if (DuplicateMedia::writeClip(path, QStringLiteral("color=%1:s=320x240:r=10").arg(colours[i]), 3 + i))
            items.push_back({path, 3000 + i, {320, 240}});
    }
    std::vector<QImage> stills;
    for (const Labelled& item : items) {
        AVAssetImageGenerator generator(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(item.path)));
        NSError error;
        const QImage frame = generator.copyCGImageAtTime(kCMTimeZero, nullptr, &error);
        stills.push_back(frame.isNull() ? frame : frame.scaled(100, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }
    std::printf("videos: %zu labelled clips (%zu true pairs)\n", items.size(), truePairs(items).size());
    report("before (first still, facility)", pairsBefore(stills), truePairs(items));
    report("now (DuplicateScan)", pairsNow(items, DuplicateScan::Media::Video), truePairs(items));
}

// Processor time of this process so far (every thread), seconds.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct SetFile {
    QString name, group, kind;
};

// Groups of files that findimagedupes reports, as pairs of positions.
PairSet findimagedupesPairs(const QString& folder, const std::vector<SetFile>& files, double* seconds)
{
    std::map<QString, std::size_t> position;
    for (std::size_t i = 0; i < files.size(); ++i)
        position[QDir(folder).absoluteFilePath(files[i].name)] = i;
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start("findimagedupes", {"-q", "--", QDir(folder).absolutePath()});
    process.waitForFinished(-1);
    *seconds = timer.nsecsElapsed() / 1e9;
    PairSet pairs;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        std::vector<std::size_t> group;
        for (const QByteArray& word : line.split(' '))
            if (const auto at = position.find(QString::fromUtf8(word)); at != position.end())
                group.push_back(at->second);
        for (std::size_t a = 0; a < group.size(); ++a)
            for (std::size_t b = a + 1; b < group.size(); ++b)
                pairs.emplace(std::min(group[a], group[b]), std::max(group[a], group[b]));
    }
    return pairs;
}

void setBench(const QString& folder)
{
    QFile labels(folder + "/labels.tsv");
    if (!labels.open(QIODevice::ReadOnly)) {
        std::printf("no %s\n", qPrintable(labels.fileName()));
        return;
    }
    std::vector<SetFile> files;
    for (const QByteArray& line : labels.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3)
            files.push_back({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2])});
    }
    std::vector<Labelled> labelled;
    std::map<QString, int> labelOf;
    for (const SetFile& file : files) {
        const QString path = folder + "/" + file.name;
        const ImageDecoding::Info info = ImageDecoding::probeFile(path);
        labelled.push_back({path, labelOf.emplace(file.group, int(labelOf.size())).first->second, info.uprightSize()});
    }
    const PairSet truth = truePairs(labelled);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = processorSeconds();
    const PairSet ours = pairsNow(labelled, DuplicateScan::Media::Photo);
    const double ourSeconds = timer.nsecsElapsed() / 1e9;
    const double ourCpu = processorSeconds() - cpuBefore;
    double theirSeconds = 0;
    const PairSet theirs = findimagedupesPairs(folder, files, &theirSeconds);

    std::printf("set %s: %zu files, %zu true pairs\n", qPrintable(folder), files.size(), truth.size());
    std::printf("  %-16s %12s %16s\n", "kind", "Tessarin", "findimagedupes");
    std::map<QString, std::size_t> original;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].kind == "original")
            original[files[i].group] = i;
    std::map<QString, std::array<std::size_t, 3>> byKind; // copies, found by us, found by them
    std::size_t lookAlikes = 0, lookAlikePairsOurs = 0, lookAlikePairsTheirs = 0;
    std::set<std::size_t> lookAlike;
    QStringList missed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind == "original")
            continue;
        const auto at = original.find(files[i].group);
        if (at == original.end()) {
            lookAlike.insert(i);
            ++lookAlikes;
            continue;
        }
        const auto pair = std::make_pair(std::min(i, at->second), std::max(i, at->second));
        auto& row = byKind[files[i].kind];
        ++row[0];
        row[1] += ours.count(pair);
        if (!ours.count(pair))
            missed.push_back(files[i].name);
        row[2] += theirs.count(pair);
    }
    for (const auto& [kind, row] : byKind)
        std::printf("  %-16s %6zu/%-5zu %10zu/%-5zu\n", qPrintable(kind), row[1], row[0], row[2], row[0]);
    for (const auto& pair : ours)
        lookAlikePairsOurs += lookAlike.count(pair.first) || lookAlike.count(pair.second) ? 1 : 0;
    for (const auto& pair : theirs)
        lookAlikePairsTheirs += lookAlike.count(pair.first) || lookAlike.count(pair.second) ? 1 : 0;
    std::printf("  look-alikes: %zu files; pairs with one of them: Tessarin %zu, findimagedupes %zu\n", lookAlikes,
                lookAlikePairsOurs, lookAlikePairsTheirs);
    report("Tessarin (DuplicateScan)", ours, truth);
    report("findimagedupes", theirs, truth);
    std::printf("  time: Tessarin %.1f ms per file (wall, %d threads; processor %.1f ms), findimagedupes %.1f ms per file; "
                "wall ratio %.2f\n",
                ourSeconds * 1e3 / files.size(), QThread::idealThreadCount(), ourCpu * 1e3 / files.size(),
                theirSeconds * 1e3 / files.size(), ourSeconds / std::max(1e-9, theirSeconds));
    // Which pairs went wrong, for a look.
    std::printf("  missed: %s\n", qPrintable(missed.join(' ')));
    for (const auto& pair : ours)
        if (!truth.count(pair))
            std::printf("  false: %s ~ %s\n", qPrintable(files[pair.first].name), qPrintable(files[pair.second].name));
}

// Why two photo files pair or not: every placement tried and what it gave.
void explain(const QString& first, const QString& second)
{
    const DuplicateScan::MediaFingerprint a = DuplicateScan::fingerprintPhotoFile(first);
    const DuplicateScan::MediaFingerprint b = DuplicateScan::fingerprintPhotoFile(second);
    if (a.frames.empty() || b.frames.empty() || !a.copyKeys || !b.copyKeys) {
        std::printf("cannot read both\n");
        return;
    }
    const std::vector<similarity::CopyKeys> keys {*a.copyKeys, *b.copyKeys};
    std::vector<std::pair<bool, similarity::CopyStart>> starts {{false, {}}, {true, {}}};
    for (const similarity::CopyCandidate& c : similarity::findCopyCandidates(keys, 14, 1))
        starts.emplace_back(c.a == 1, c.start);
    std::printf("aspects %.3f %.3f, own hashes %d bits apart\n", a.copyKeys->aspect, b.copyKeys->aspect,
                similarity::hammingDistance(a.frames[0].dctHash, b.frames[0].dctHash));
    for (const auto& [reversed, start] : starts) {
        const auto& x = reversed ? b : a;
        const auto& y = reversed ? a : b;
        const similarity::Placement placement = start.window < 0 ? similarity::Placement {} : similarity::kCopyWindows[std::size_t(start.window)];
        const similarity::CopyComparison c = similarity::compareCopy(similarity::turnedPrint(x.frames[0], start.turn),
            similarity::turnedAspect(x.copyKeys->aspect, start.turn), y.frames[0], y.copyKeys->aspect, placement);
        std::printf("%s turn %d window %2d: cost %.3f inside %d colourless %d share %.4f chroma %.2f brightness %.1f | "
                    "centre %.3f %.3f size %.3f %.3f angle %.2f° → %s\n",
                    reversed ? "b in a" : "a in b", start.turn, start.window, c.cost, c.inside, c.colourless, c.values.changedShare,
                    c.values.chromaDistance, c.values.brightnessDifference, c.placement.cx, c.placement.cy, c.placement.width,
                    c.placement.height, c.placement.angle * 180 / 3.14159265, similarity::confirmsCopy(similarity::thresholdsForLevel(2), c) ? "copy" : "no");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = QDir::tempPath() + "/tessarin-duplicates-quality";
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--work")
            work = arguments[i + 1];
        if (arguments[i] == "--explain" && i + 2 < arguments.size()) {
            explain(arguments[i + 1], arguments[i + 2]);
            return 0;
        }
        if (arguments[i] == "--set") {
            setBench(arguments[i + 1]);
            return 0;
        }
    }
    QDir(work).removeRecursively();
    QDir().mkpath(work + "/photos");
    QDir().mkpath(work + "/videos");
    photoSet(work + "/photos");
    videoSet(work + "/videos");
    QDir(work).removeRecursively();
    return 0;
}
