// Writes the seed corpora of the fuzz targets into OUT/<target>/, from the tests' own media
// generators (graphics/TestImages) and the ffmpeg command line (as the av tests make clips).
// Usage: tess_fuzz_seeds OUT
#include "av/TestClips.h"
#include "graphics/TestImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes one seed, making the folder when needed and replacing an older file of that name. Empty
// bytes count as failure and no file is opened for them, so a generator that produced nothing
// shows up in the result. A short write also returns false.
bool put(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool imageSeeds(const QString& out)
{
    const QImage picture = testimg::photoLike(64, 48);
    const QByteArray exif = testimg::exifBlock(6, QStringLiteral("2021:05:01 10:00:00"), QStringLiteral("+02:00"));
    const QByteArray jpeg = testimg::plainJpeg(picture, 80);
    const QByteArray png = testimg::png(picture);
    const QByteArray webp = testimg::webp(picture);
    QList<std::pair<QString, QByteArray>> images = {
        {"plain.jpg", jpeg},
        {"exif.jpg", testimg::withExif(jpeg, exif)},
        {"plain.png", png},
        {"exif.png", testimg::pngWithExif(png, exif)},
        {"plain.webp", webp},
        {"exif.webp", testimg::webpWithExif(webp, picture.size(), exif)},
    };
    // HEIC and AVIF seeds depend on what the local encoders can do. Without them the files are
    // left out and the result is not marked as failed.
    if (testimg::canEncodeHeic()) {
        images.append({"rotated.heic", testimg::heic(picture, 6, exif)});
        // Two by two tiles of 64 x 48 fill the 128 x 96 picture exactly.
        images.append({"grid.heic", testimg::heicGrid(testimg::quadrants(64, 48), 2, 2, QSize(128, 96), QSize(128, 96))});
    }
    if (testimg::canEncodeAvif())
        images.append({"rotated.avif", testimg::avif(picture, 6)});
    bool ok = true;
    // `ok` stands last so that an earlier failure does not stop later images from being written.
    // Within one image, a failed first write does skip the second.
    for (const auto& [name, bytes] : images)
        ok = put(out + "/image", name, bytes) && put(out + "/container", name, bytes) && ok;

    // Orientation 0 lies outside the Exif range of 1 to 8 and is also the one block made without a
    // date, so the odd case is covered too.
    for (int orientation : {0, 1, 3, 8}) {
        const QByteArray block = testimg::exifBlock(orientation, orientation ? QStringLiteral("2020:01:02 03:04:05") : QString());
        ok = put(out + "/exif", QStringLiteral("exif-%1").arg(orientation), block) && ok;
        // Drops the six-byte Exif marker, leaving the bare TIFF data as a second kind of input.
        ok = put(out + "/exif", QStringLiteral("tiff-%1").arg(orientation), block.mid(6)) && ok;
    }
    return ok;
}

bool movieSeeds(const QString& out)
{
    const QString folder = out + "/movie";
    QDir().mkpath(folder);
    // Half a second at 10 frames a second is 5 tiny frames, which keeps the seeds small. The -y
    // flag lets a rerun overwrite old clips without ffmpeg stopping to ask.
    const QStringList common = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5"};
    const QStringList tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"};
    // Each list ends before the output name, which the loop adds last because ffmpeg applies
    // output options to the file that follows them. The audio-only clip repeats the quiet flags
    // itself, since `common` would bring in the video source.
    struct Clip {
        QString name;
        QStringList arguments;
    } clips[] = {
        {"h264-aac.mp4", common + tone + QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"}},
        {"h264-rotated.mov", common + QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v", "rotate=90"}},
        {"mpeg4-mp3.mkv", common + tone + QStringList {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest"}},
        {"audio-only.m4a", QStringList {"-hide_banner", "-loglevel", "error", "-y"} + tone + QStringList {"-c:a", "aac"}},
    };
    bool ok = true;
    for (const Clip& clip : clips) {
        bool ran = false;
        TestClips::run("ffmpeg", clip.arguments + QStringList {QDir(folder).filePath(clip.name)}, &ran);
        ok = ran && ok;
    }
    // The first clip cut short: its index (written last) is lost.
    QFile whole(QDir(folder).filePath("h264-aac.mp4"));
    // If the clip cannot be opened, the shortened seed is simply skipped; a failed ffmpeg run has
    // already cleared `ok`.
    if (whole.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = whole.readAll();
        ok = put(folder, "truncated.mp4", bytes.left(bytes.size() / 2)) && ok;
    }
    return ok;
}

// Writes each command as a seed of its own, line-1 to line-12, and then all of them as one
// session.
bool automationSeeds(const QString& out)
{
    const char* lines[] = {
        R"({"cmd":"state"})",
        R"({"cmd":"tap","target":"btnDone"})",
        R"({"cmd":"type","target":"tfWidth","text":"120"})",
        R"({"cmd":"backspace","target":"tfWidth","count":2})",
        R"({"cmd":"paste","target":"tfWidth","text":"7"})",
        R"({"cmd":"select","target":"collectionViewItems","item":3})",
        R"({"cmd":"alert","button":"OK"})",
        R"({"cmd":"player","action":"close"})",
        R"({"cmd":"library"})",
        R"({"cmd":"resize","width":360,"height":640})",
        R"({"cmd":"wait","for":{"hud":"hidden"},"timeout":0})",
        R"({"cmd":"state","cells":[0,10]})",
    };
    bool ok = true;
    int n = 0;
    for (const char* line : lines)
        ok = put(out + "/automation", QStringLiteral("line-%1").arg(++n), QByteArray(line) + '\n') && ok;
    // Commands are joined by newlines because the fuzz target splits its input there, so this seed
    // runs several commands in a row against the same window.
    QByteArray all;
    for (const char* line : lines)
        all += QByteArray(line) + '\n';
    return put(out + "/automation", "session", all) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tess_fuzz_seeds OUT\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Each group's result is stored before they are combined; joining the calls directly with &&
    // would skip the later groups after one failure. The exit code is 2 for wrong usage, 1 when a
    // seed is missing and 0 otherwise.
    const bool images = imageSeeds(out);
    const bool movies = movieSeeds(out);
    const bool lines = automationSeeds(out);
    const bool ok = images && movies && lines;
    if (!ok)
        std::fprintf(stderr, "tess_fuzz_seeds: some seeds could not be made\n");
    return ok ? 0 : 1;
}
