// tessarin-cli as scripts use it: folders with -r, several files for every command, dry runs,
// output names (--suffix, --name, --in-place), --skip-larger, --keep-metadata, the video's rate,
// --json on every command and --progress=json.
#include "CliRun.h"
#include "MovieProbe.h"
#include "TestClips.h"
#include "TestImages.h"

#include "platform/graphics/ImageIO.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

// At 96 x 64 a width of 48 gives a height of 32, which the tests of sizes and names rely on. The
// seed varies the picture.
QByteArray smallJpeg(unsigned seed)
{
    return testimg::plainJpeg(testimg::photoLike(96, 64, seed));
}

// Lists files as paths relative to the folder. Hidden ones are included, so a part file left
// behind shows up, and the list is sorted because QDirIterator promises no order. Empty folders do
// not appear.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(folder).relativeFilePath(walk.next());
    files.sort();
    return files;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Bad JSON therefore
// marks the test as failed but still returns an empty object, whose lookups give defaults.
QJsonObject parsedJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    return document.object();
}

TEST(CliFeatures, FoldersKeepTheirLayoutAndEveryCommandTakesSeveralFiles)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/trip/a.jpg", smallJpeg(1)));
    ASSERT_TRUE(writeFile(folder + "/trip/day2/b.png", testimg::png(testimg::photoLike(96, 64, 2))));
    // The text file and the hidden folder .cache are there to be passed over: a recursive run must
    // neither write a result for them nor count them as failures.
    ASSERT_TRUE(writeFile(folder + "/trip/day2/notes.txt", "not a photo"));
    ASSERT_TRUE(writeFile(folder + "/trip/.cache/c.jpg", smallJpeg(3)));
    ASSERT_TRUE(QDir().mkpath(folder + "/clips"));
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::Landscape), folder + "/clips/one.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder + "/clips/more"));
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::Portrait), folder + "/clips/more/two.mp4"));
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList written;   // below folder/out
    };
    // With -r a result keeps its place below the folder named, as in day2/b.jpg; files named one
    // by one land side by side, as b.png does. Compressing turns the PNG into a JPEG, while
    // resizing keeps its format.
    const Case cases[] = {
        {"compress-photos -r", {"compress-photos", "-r", "-o", folder + "/out", folder + "/trip"}, {"a.jpg", "day2/b.jpg"}},
        {"resize-photo, files", {"resize-photo", "--width", "48", "-o", folder + "/out", folder + "/trip/a.jpg", folder + "/trip/day2/b.png"},
         {"a.jpg", "b.png"}},
        {"resize-photo -r", {"resize-photo", "-r", "--height", "32", "-o", folder + "/out", folder + "/trip"}, {"a.jpg", "day2/b.png"}},
        {"compress-video -r", {"compress-video", "-r", "-o", folder + "/out", folder + "/clips"}, {"more/two.mp4", "one.mp4"}},
        {"resize-video, files", {"resize-video", "--width", "64", "-o", folder + "/out", folder + "/clips/one.mp4", folder + "/clips/more/two.mp4"},
         {"one.mp4", "two.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an output folder, so that the listing shows only what this
        // command wrote.
        QDir(folder + "/out").removeRecursively();
        const CliResult result = runCli(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        EXPECT_EQ(filesBelow(folder + "/out"), c.written);
    }
    // These two checks look at what the last case, resize-video, left in out, so that case has to
    // stay last.
    EXPECT_EQ(ImageDecoding::probeFile(folder + "/out/one.mp4").format, ImageDecoding::Format::Unknown);
    EXPECT_EQ(MovieProbe(folder + "/out/one.mp4").stream("video").value("width").toInt(), 64);

    // An output folder inside the folder named is not read back as input.
    const CliResult again = runCli({"compress-photos", "-r", "-o", folder + "/trip/small", folder + "/trip"});
    EXPECT_EQ(again.exitCode, 0) << qPrintable(again.err);
    // A path such as small/a.jpg in this list would mean that results had been taken as input.
    EXPECT_EQ(filesBelow(folder + "/trip/small"), (QStringList {"a.jpg", "day2/b.jpg"}));
}

// Names that are not UTF-8, below a folder named by a relative path: every command finds, reads
// and writes them under their own bytes, and the results keep the layout below that folder.
TEST(CliFeatures, NamesThatAreNotUtf8AreReadAndWrittenByTheirBytes)
{
    const QString dir = freshFolder();
    // The path is kept as bytes, because a QString cannot be relied on to carry a byte like 0xFF
    // to the file system unchanged.
    const QByteArray in = QFile::encodeName(dir) + "/in";
    ASSERT_TRUE(QDir().mkpath(dir + "/in/sub"));
    // A hex escape runs on for as long as hex digits follow; the dot after \xff ends it here.
    ASSERT_TRUE(writeRaw(in + "/copy_\xff.jpg", smallJpeg(1)));
    ASSERT_TRUE(writeRaw(in + "/sub/b_\xfe.png", testimg::png(testimg::photoLike(96, 64, 2))));
    ASSERT_TRUE(writeRaw(in + "/clip_\xfd.mp4", readFile(TestClips::path(TestClip::Landscape))));
    struct Case {
        const char* name;
        QString script;
        QList<QByteArray> written;   // below dir
    };
    // The scripts run inside dir, so in and out are relative paths. In the second one the shell's
    // printf turns octal 377 into the byte 0xFF, which puts the raw name on the command line.
    const Case cases[] = {
        {"compress-photos -r", "\"$CLI\" compress-photos -r -o out in", {"out/copy_\xff.jpg", "out/sub/b_\xfe.jpg"}},
        {"resize-photo, a file named", "\"$CLI\" resize-photo --width 32 -o out/ \"$(printf 'in/copy_\\377.jpg')\"", {"out/copy_\xff.jpg"}},
        {"compress-video -r", "\"$CLI\" compress-video -r -o out in", {"out/clip_\xfd.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCliInShell("rm -rf out && " + c.script, dir);
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        // The count and the access checks below work together: each expected name exists, and no
        // further file does. find does the counting so that no name has to pass through a QString.
        const CliResult listed = runCliInShell("find out -type f | wc -l", dir);
        EXPECT_EQ(listed.out.trimmed().toInt(), c.written.size());
        // access takes the bytes as they are, so a result whose name was converted on the way
        // would not be found.
        for (const QByteArray& written : c.written)
            EXPECT_EQ(::access((QFile::encodeName(dir) + "/" + written).constData(), F_OK), 0) << written.constData();
    }
    // The shell removes what Qt's own folder removal could not name.
    runCliInShell("rm -rf in out", dir);
}

TEST(CliFeatures, DryRunSaysWhereAndWritesNothing)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/in/a.jpg", smallJpeg(1)));
    ASSERT_TRUE(writeFile(folder + "/in/b.png", testimg::png(testimg::photoLike(96, 64, 2))));
    CliResult result = runCli({"compress-photos", "--dry-run", "-r", "-o", folder + "/out", folder + "/in"});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    // The whole output is compared, so the order of the files and the final line break count too.
    // b.png is announced as b.jpg because compress-photos writes JPEG.
    EXPECT_EQ(QString::fromUtf8(result.out), QString(folder + "/in/a.jpg -> " + folder + "/out/a.jpg\n" + folder + "/in/b.png -> "
                                                     + folder + "/out/b.jpg\n"));
    // A dry run must not create the output folder either.
    EXPECT_FALSE(QFileInfo::exists(folder + "/out"));

    result = runCli({"resize-video", "-n", "--json", "--width", "64", "-o", folder + "/v.mp4", TestClips::path(TestClip::Landscape)});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const QJsonObject root = parsedJson(result.out);
    EXPECT_TRUE(root.value("dryRun").toBool());
    // The size has to be certain before element 0 is read below.
    ASSERT_EQ(root.value("files").toArray().size(), 1);
    EXPECT_EQ(root.value("files")[0].toObject().value("status").toString(), "planned");
    EXPECT_EQ(root.value("files")[0].toObject().value("output").toString(), folder + "/v.mp4");
    // The planned v.mp4 must not be there, nor a part file of it.
    EXPECT_EQ(entriesOf(folder), QStringList {"in"});
}

TEST(CliFeatures, ResultsAreNamedBySuffixOrTemplate)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/in/beach.jpg", smallJpeg(1)));
    ASSERT_TRUE(writeFile(folder + "/in/logo.png", testimg::png(testimg::photoLike(96, 64, 2))));
    struct Case {
        QStringList arguments;
        QStringList written;
    };
    // The size in the second template is that of the result: 96 x 64 at width 48 gives 48x32.
    // {ext} follows each input there, while the fixed .jpeg in the third makes even the PNG come
    // out as a JPEG.
    const Case cases[] = {
        {{"compress-photos", "--suffix", "_small"}, {"beach_small.jpg", "logo_small.jpg"}},
        {{"resize-photo", "--width", "48", "--name", "{name}_{w}x{h}.{ext}"}, {"beach_48x32.jpg", "logo_48x32.png"}},
        {{"resize-photo", "--size", "20x10", "--name", "web-{name}.jpeg"}, {"web-beach.jpeg", "web-logo.jpeg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QDir(folder + "/out").removeRecursively();
        const CliResult result = runCli(c.arguments + QStringList {"-o", folder + "/out", folder + "/in/beach.jpg", folder + "/in/logo.png"});
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        EXPECT_EQ(entriesOf(folder + "/out"), c.written);
    }
    // The name alone proves little: this looks into the file, since PNG data under a .jpeg name
    // would pass the listing. It reads what the last case left in out.
    EXPECT_EQ(ImageDecoding::probeFile(folder + "/out/web-logo.jpeg").format, ImageDecoding::Format::JPEG);
}

TEST(CliFeatures, InPlaceReplacesOnlyWithACompleteResultOfTheSameFormat)
{
    const QString folder = freshFolder();
    // Quality 98 leaves plenty to save, so the recompressed file can be expected to be smaller.
    const QByteArray big = testimg::plainJpeg(testimg::photoLike(400, 300, 1), 98);
    const QByteArray png = testimg::png(testimg::photoLike(96, 64, 2));
    ASSERT_TRUE(writeFile(folder + "/a.jpg", big));
    ASSERT_TRUE(writeFile(folder + "/b.png", png));
    // The PNG cannot be replaced, as the command writes JPEG and the name would no longer fit the
    // content. That failure makes the exit status 1 but must not keep a.jpg from being done.
    const CliResult result = runCli({"compress-photos", "--in-place", folder + "/a.jpg", folder + "/b.png"});
    EXPECT_EQ(result.exitCode, 1) << qPrintable(result.err);
    ASSERT_EQ(result.errorLinesFor(folder + "/b.png").size(), 1) << qPrintable(result.err);
    EXPECT_TRUE(result.errorLinesFor(folder + "/b.png").front().contains("not replaced"));
    // The refused file has to be the same byte for byte, not merely still present.
    EXPECT_EQ(readFile(folder + "/b.png"), png);
    const QByteArray replaced = readFile(folder + "/a.jpg");
    EXPECT_LT(replaced.size(), big.size());
    EXPECT_EQ(ImageDecoding::probeFile(folder + "/a.jpg").uprightSize(), QSize(400, 300));
    EXPECT_EQ(entriesOf(folder), (QStringList {"a.jpg", "b.png"})) << "no part file left";

    // A video command given a picture fails in the ordinary way, with the status of a failed file.
    const CliResult video = runCli({"resize-video", "--in-place", "--width", "64", folder + "/b.png"});
    EXPECT_EQ(video.exitCode, 1);
}

TEST(CliFeatures, SkipLargerKeepsTheOriginal)
{
    const QString folder = freshFolder();
    // At quality 10, re-encoded at 1.0 the result is larger; at quality 100, re-encoded at 0.25
    // it is smaller.
    const QByteArray small = testimg::plainJpeg(testimg::photoLike(200, 150, 1), 10);
    ASSERT_TRUE(writeFile(folder + "/a.jpg", small));
    ASSERT_TRUE(writeFile(folder + "/b.jpg", testimg::plainJpeg(testimg::photoLike(200, 150, 2), 100)));
    struct Case {
        const char* input;
        const char* quality;
        const char* status;
    };
    // The first input cannot get smaller at full quality, so its original is kept; the second
    // shrinks and is written as usual.
    const Case cases[] = {{"a.jpg", "1", "kept"}, {"b.jpg", "0.25", "done"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const CliResult result = runCli({"compress-photos", "--json", "--skip-larger", "--quality", c.quality, "-o", folder + "/out", folder + "/" + c.input});
        // Keeping the original counts as success, so both cases end with 0.
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const QJsonArray files = parsedJson(result.out).value("files").toArray();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].toObject().value("status").toString(), QString::fromUtf8(c.status));
    }
    // A kept file leaves nothing in the output folder, not even a copy, so only b.jpg is there.
    EXPECT_EQ(entriesOf(folder + "/out"), QStringList {"b.jpg"});

    // In place, keeping the original means that its bytes stay as they were.
    const CliResult result = runCli({"compress-photos", "--in-place", "--skip-larger", "--quality", "1", folder + "/a.jpg"});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    EXPECT_EQ(readFile(folder + "/a.jpg"), small);
}

TEST(CliFeatures, KeepMetadataCarriesExifUprightAndTheFileTimes)
{
    const QString folder = freshFolder();
    const QImage upright = testimg::quadrants(160, 120);
    const QByteArray exif = testimg::exifBlock(6, "2021:07:04 10:30:00");
    // Orientation 6 asks for a quarter turn, so the pixels are stored lying on their side, and a
    // reader that follows the tag sees 160 x 120.
    ASSERT_TRUE(writeFile(folder + "/in/turned.jpg", testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, 6)), exif)));
    // A fixed moment long past cannot be mistaken for the time at which the result was written.
    const time_t when = 1'500'000'000;
    const struct utimbuf times {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(folder + "/in/turned.jpg").constData(), &times), 0);

    // The same file is compressed without and with the option. The picture must be upright both
    // times; only the date and the file time may differ.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const QString out = folder + (keep ? "/kept" : "/stripped");
        QStringList arguments {"compress-photos", "-o", out, folder + "/in/turned.jpg"};
        // Position 1 is right after the command's name and before -o, so the option does not come
        // between -o and its value.
        if (keep)
            arguments.insert(1, "--keep-metadata");
        const CliResult result = runCli(arguments);
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const ImageDecoding::Info info = ImageDecoding::probeFile(out + "/turned.jpg");
        // If the pixels were turned and the tag stayed at 6, a reader would turn them again and
        // this would be 120 x 160.
        EXPECT_EQ(info.uprightSize(), QSize(160, 120)) << "upright, and not turned a second time";
        EXPECT_EQ(info.orientation, 1);
        // The comparison works both ways: the capture date must survive with the option and be
        // gone without it.
        EXPECT_EQ(info.captureDate.isValid(), keep);
        if (keep) {
            EXPECT_EQ(info.captureDate.date(), QDate(2021, 7, 4));
        }
        // Also checked both ways: without the option the result must not carry the input's time.
        EXPECT_EQ(QFileInfo(out + "/turned.jpg").lastModified().toSecsSinceEpoch() == when, keep);
    }
}

TEST(CliFeatures, VideoRateByBitrateOrQuality)
{
    const QString folder = freshFolder();
    const QString clip = TestClips::path(TestClip::LongNoisy);
    struct Case {
        const char* name;
        QStringList options;
    };
    const Case cases[] = {{"low", {"--bitrate", "150k"}}, {"high", {"--bitrate", "3M"}}, {"crf", {"--crf", "40"}}};
    std::map<std::string, qint64> sizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = folder + "/" + c.name + ".mp4";
        const CliResult result = runCli(QStringList {"compress-video"} + c.options + QStringList {"-o", out, clip});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        sizes[c.name] = QFileInfo(out).size();
    }
    // The rates differ by a factor of twenty, but only four is asked for, as sound, container and
    // rate control keep file sizes from following the rate exactly.
    EXPECT_LT(sizes["low"] * 4, sizes["high"]);
    EXPECT_LT(sizes["crf"], sizes["high"]);
}

TEST(CliFeatures, JsonOnEveryCommand)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/a.jpg", smallJpeg(1)));
    // The empty braces make a file of no bytes, which find-duplicates has to report as failed.
    ASSERT_TRUE(writeFile(folder + "/empty.jpg", {}));
    struct Case {
        QStringList arguments;
        QString input;
        const char* status;
        bool written;
    };
    // The pairs cover success and failure. find-duplicates is done without writing anything, which
    // is why written is kept apart from the status.
    const Case cases[] = {
        {{"compress-photos", "-o", folder + "/out1"}, folder + "/a.jpg", "done", true},
        {{"resize-photo", "--width", "20", "-o", folder + "/out2/"}, folder + "/a.jpg", "done", true},
        {{"compress-video", "-o", folder + "/out3/"}, TestClips::path(TestClip::Landscape), "done", true},
        {{"resize-video", "--width", "64", "-o", folder + "/v.mp4"}, TestClips::path(TestClip::NoAudio), "failed", false},
        {{"find-duplicates"}, folder + "/empty.jpg", "failed", false},
        {{"find-duplicates"}, folder + "/a.jpg", "done", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // --json stands before the command's name here, while other tests put it after, so both
        // places have to work.
        const CliResult result = runCli(QStringList {"--json"} + c.arguments + QStringList {c.input});
        EXPECT_EQ(result.exitCode, QByteArray(c.status) == "done" ? 0 : 1) << qPrintable(result.err);
        const QJsonArray files = parsedJson(result.out).value("files").toArray();
        ASSERT_EQ(files.size(), 1) << result.out.constData();
        const QJsonObject file = files[0].toObject();
        EXPECT_EQ(file.value("input").toString(), c.input);
        EXPECT_EQ(file.value("status").toString(), QString::fromUtf8(c.status));
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far
        // beyond these sizes.
        EXPECT_EQ(qint64(file.value("bytesBefore").toDouble()), QFileInfo(c.input).size());
        // A missing key would be undefined rather than null, so a file that is done must carry the
        // key with a null value.
        EXPECT_EQ(file.value("reason").isNull(), QByteArray(c.status) == "done");
        // Both keys have to be present even when nothing was written, so a script can read them
        // without asking first. Only their presence is checked, not their value.
        for (const char* key : {"output", "bytesAfter"})
            EXPECT_TRUE(file.contains(key)) << key;
        if (c.written) {
            // The size reported is compared with the file on disk, and the check below rules out
            // that both are zero.
            EXPECT_EQ(qint64(file.value("bytesAfter").toDouble()), QFileInfo(file.value("output").toString()).size());
            EXPECT_GT(file.value("bytesAfter").toDouble(), 0);
        }
    }
}

TEST(CliFeatures, ProgressAsJsonLines)
{
    const QString folder = freshFolder();
    QStringList inputs;
    for (unsigned i = 0; i < 3; ++i) {
        inputs << folder + QStringLiteral("/p%1.jpg").arg(i);
        ASSERT_TRUE(writeFile(inputs.back(), smallJpeg(i)));
    }
    // One unreadable photo among the good ones shows that a failure is reported as an event and
    // the run goes on to its end.
    ASSERT_TRUE(writeFile(folder + "/bad.jpg", "text"));
    for (const QStringList& command : {QStringList {"compress-photos", "-o", folder + "/out"} + inputs + QStringList {folder + "/bad.jpg"},
                                       QStringList {"compress-video", "-o", folder + "/v.mp4", TestClips::path(TestClip::Landscape)}}) {
        SCOPED_TRACE(command.front().toStdString());
        const CliResult result = runCli(QStringList {"--progress=json"} + command);
        const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // No fraction is negative, so a run that sends no progress event at all fails the check
        // for 1.0.
        double lastFraction = -1;
        int failed = 0;
        for (const QString& line : lines) {
            // Each line has to be a JSON object by itself; a plain message in between would fail
            // inside parsedJson.
            const QJsonObject event = parsedJson(line.toUtf8());
            const QString kind = event.value("event").toString();
            EXPECT_TRUE(kind == "progress" || kind == "failed" || kind == "line") << qPrintable(line);
            if (kind == "progress")
                lastFraction = event.value("fraction").toDouble();
            // The comparison counts as 1 or 0, so this adds up the failed events.
            failed += kind == "failed";
        }
        // Only the last progress event matters here. It has to reach 1.0 even with bad.jpg in the
        // list, so a failed file counts as dealt with.
        EXPECT_DOUBLE_EQ(lastFraction, 1.0);
        EXPECT_EQ(failed, command.front() == "compress-photos" ? 1 : 0);
    }
}

} // namespace
