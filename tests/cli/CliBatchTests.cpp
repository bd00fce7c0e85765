// The parts of a tessarin-cli run that need no media: which files a run takes, where each
// result goes and what is refused, the EXIF carried over, the stale part files removed, the
// JSON report and the plain error lines.
#include "cli/Batch.h"
#include "cli/Metadata.h"
#include "cli/OutputFile.h"
#include "cli/Report.h"
#include "cli/VideoCommands.h"
#include "platform/foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders as well, so a name such as trip/day2/c.jpg needs no preparation. An
// existing file is overwritten, and a short write counts as failure.
bool touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folds status and reason into the text, so one list comparison checks order, success and message
// together. A missing file comes out as "/dir/nope.jpg !no such file", while an item that has not
// failed is just its path.
QStringList inputsOf(const std::vector<Batch::Item>& items)
{
    QStringList inputs;
    for (const Batch::Item& item : items)
        inputs << item.input + (item.status == Batch::Status::Failed ? QStringLiteral(" !") + item.reason : QString());
    return inputs;
}

// The name filter handed to Batch::collect. It is case-sensitive, and it accepts hidden names such
// as .e.jpg, so leaving those out has to come from the folder walk.
bool isJpeg(const QString& name)
{
    return name.endsWith(QStringLiteral(".jpg"));
}

// Checks which files a list of arguments turns into. The filter is expected to apply to what a
// folder holds and not to a file named directly, which is why notes.txt is taken in the first case
// and missing from the recursive ones.
TEST(BatchCollect, FilesAndFoldersAsGiven)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    for (const char* name : {"trip/b.jpg", "trip/a.jpg", "trip/day2/c.jpg", "trip/notes.txt", "trip/.hidden/d.jpg",
                             "trip/.e.jpg", "trip/.f.jpg.tessarin-part-abc", "trip/small/a.jpg", "one.jpg"})
        ASSERT_TRUE(touch(d + "/" + name));
    struct Case {
        const char* name;
        QStringList arguments;
        bool recursive;
        QString excluded;
        QStringList expected;
    };
    // Sorting is expected within a folder, not across arguments: one.jpg comes last because it was
    // given last, although it sorts before trip. The excluded folder is given as a full path, and
    // its a.jpg disappears while trip/a.jpg stays.
    const Case cases[] = {
        {"a file is taken whatever its name", {d + "/trip/notes.txt"}, false, {}, {d + "/trip/notes.txt"}},
        {"a folder needs -r", {d + "/trip"}, false, {}, {d + "/trip !is a folder (add -r to take the files in it)"}},
        {"a missing file", {d + "/nope.jpg"}, true, {}, {d + "/nope.jpg !no such file"}},
        {"-r: sorted, subfolders, no hidden or part files, only photos",
         {d + "/trip", d + "/one.jpg"}, true, {},
         {d + "/trip/a.jpg", d + "/trip/b.jpg", d + "/trip/day2/c.jpg", d + "/trip/small/a.jpg", d + "/one.jpg"}},
        {"-r: the output folder inside is left out", {d + "/trip"}, true, d + "/trip/small",
         {d + "/trip/a.jpg", d + "/trip/b.jpg", d + "/trip/day2/c.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputsOf(Batch::collect(c.arguments, c.recursive, isJpeg, c.excluded)), c.expected);
    }
    const std::vector<Batch::Item> items = Batch::collect({d + "/trip"}, true, isJpeg);
    // Stops the test here on a wrong count, because the next lines index into the vector.
    ASSERT_EQ(items.size(), 4u);
    // relativeDir is the path below the folder that was named, so trip/day2/c.jpg gives "day2" and
    // a file lying directly in trip gives an empty string.
    EXPECT_EQ(items[2].relativeDir, QStringLiteral("day2"));
    EXPECT_EQ(items[0].relativeDir, QString());
}

// Takes each command line through the real parser, then layoutFor and placeOutputs, so option
// parsing and placement are checked together. The items are filled in by hand, and no input file
// has to exist.
TEST(BatchOutputs, PlacedByFolderSuffixTemplateOrFile)
{
    struct Case {
        const char* name;
        const char* line;   // the command line's options, inputs made up
        QStringList inputs;
        QStringList outputs;
    };
    // In the template case just the last extension is dropped from the name: a.b.jpeg gives {name}
    // = a.b, the size set below gives 40x30 and the chosen extension gives jpg, which makes
    // a.b-40x30.jpg. With -o out, two videos land inside out, while a single photo with -o
    // out/small.png gets exactly that name.
    const Case cases[] = {
        {"one file, -o a file", "resize-photo --width 5 -o out/small.png", {"a.jpg"}, {"out/small.png"}},
        {"one file, -o ending in /", "resize-photo --width 5 -o out/", {"a.png"}, {"out/a.png"}},
        {"several files into a folder", "resize-video --width 5 -o out", {"x/a.mov", "y/b.mkv"}, {"out/a.mp4", "out/b.mp4"}},
        {"compress-photos always a folder", "compress-photos -o out", {"a.heic"}, {"out/a.jpg"}},
        {"suffix", "compress-photos --suffix _small -o out", {"a.png"}, {"out/a_small.jpg"}},
        {"template", "resize-photo --width 5 --name {name}-{w}x{h}.{ext} -o out", {"dir/a.b.jpeg"}, {"out/a.b-40x30.jpg"}},
        {"in place", "compress-photos --in-place", {"x/a.jpg"}, {"x/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The options are split at each space, so none in the table may contain one. The inputs
        // are appended as separate arguments and are not split.
        Cli::Request request = Cli::parse(QString::fromUtf8(c.line).split(' ') + c.inputs);
        ASSERT_EQ(request.error, QString());
        std::vector<Batch::Item> items;
        for (const QString& input : c.inputs) {
            Batch::Item item;
            item.input = input;
            // What the commands choose: MP4 for videos, JPEG for compress-photos, PNG kept by resize-photo.
            item.extension = request.command == Cli::Command::ResizeVideo ? "mp4"
                : request.command == Cli::Command::ResizePhoto && input.endsWith(".png") ? "png" : "jpg";
            // Width and height differ so that a swapped {w} and {h} would show in the template
            // case.
            item.size = QSize(40, 30);
            items.push_back(item);
        }
        Batch::placeOutputs(items, Batch::layoutFor(request, items));
        QStringList outputs;
        for (const Batch::Item& item : items)
            outputs << item.output;
        EXPECT_EQ(outputs, c.outputs);
    }
}

// Guards against a run overwriting its own sources. An output must be recognised as an input by
// the file it leads to, not by its spelling, and it is compared with the inputs of all items, not
// just its own.
TEST(BatchOutputs, AnInputIsNeverAnOutput)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(touch(d + "/a.jpg"));
    ASSERT_TRUE(touch(d + "/b.jpg"));
    // A hard link is a second name for the same file, with a path that has nothing in common with
    // the first, so comparing paths cannot find it. The symbolic link needs the opposite: it has
    // to be followed to its target.
    ASSERT_EQ(::link(QFile::encodeName(d + "/a.jpg").constData(), QFile::encodeName(d + "/hard.jpg").constData()), 0);
    ASSERT_TRUE(QFile::link(d + "/b.jpg", d + "/soft.jpg"));
    struct Case {
        const char* name;
        QStringList inputs;
        QStringList outputs;
        bool refused;
    };
    // No folder named sub is created, so /./sub/../a.jpg cannot be looked up on disk and has to
    // match after the path is cleaned as text. In the case with two inputs, the second item would
    // write over the first one's source.
    const Case cases[] = {
        {"the same path", {d + "/a.jpg"}, {d + "/a.jpg"}, true},
        {"the same path spelt otherwise", {d + "/a.jpg"}, {d + "/./sub/../a.jpg"}, true},
        {"a hard link to the input", {d + "/a.jpg"}, {d + "/hard.jpg"}, true},
        {"a symbolic link to the input", {d + "/b.jpg"}, {d + "/soft.jpg"}, true},
        {"another input of the run", {d + "/a.jpg", d + "/b.jpg"}, {d + "/x.jpg", d + "/a.jpg"}, true},
        {"a new file", {d + "/a.jpg"}, {d + "/new.jpg"}, false},
        {"another existing file", {d + "/a.jpg"}, {d + "/b.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Batch::Item> items;
        // Inputs and outputs are paired by index, so both lists of a case need the same length.
        for (int i = 0; i < c.inputs.size(); ++i) {
            Batch::Item item;
            item.input = c.inputs[i];
            item.output = c.outputs[i];
            items.push_back(item);
        }
        // An empty string means accepted; otherwise it is the message to show. The same items are
        // then passed with the flag set to true, and none may be refused.
        const QString refusal = Batch::refuseInputsAsOutputs(items, false);
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << qPrintable(refusal);
        EXPECT_TRUE(Batch::refuseInputsAsOutputs(items, true).isEmpty());
    }
}

// The first item to claim a path keeps it, and the later one fails with a reason naming the input
// that got there first. out/./a.jpg has to count as out/a.jpg, and the unrelated third item must
// stay untouched.
TEST(BatchOutputs, ASecondItemWritingTheSameOutputFails)
{
    std::vector<Batch::Item> items(3);
    items[0].input = "x/a.png";
    items[0].output = "out/a.jpg";
    items[1].input = "y/a.jpg";
    items[1].output = "out/./a.jpg";
    items[2].input = "z/b.jpg";
    items[2].output = "out/b.jpg";
    Batch::claimOutputs(items);
    EXPECT_EQ(items[0].status, Batch::Status::Planned);
    EXPECT_EQ(items[1].status, Batch::Status::Failed);
    EXPECT_TRUE(items[1].reason.contains("as x/a.png does")) << qPrintable(items[1].reason);
    EXPECT_EQ(items[2].status, Batch::Status::Planned);
}

// A little-endian TIFF block with Orientation (SHORT) and one GPS pointer entry.
QByteArray tiffWithOrientation(quint16 orientation)
{
    // The length is given because the literal holds zero bytes; without it QByteArray would stop
    // at the first one. The same goes for the other byte strings in these tests.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x02\0", 2);                                              // two entries
    // The value sits in the low byte of a four-byte field and three zeros fill the rest, so
    // `orientation` has to stay below 256.
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8) + char(orientation) + QByteArray(3, '\0');
    tiff += QByteArray("\x25\x88\x04\0\x01\0\0\0\x2a\0\0\0", 12);                   // GPS IFD pointer
    tiff += QByteArray(4, '\0');
    return tiff;
}

TEST(Metadata, ExifGoesOverUprightIntoTheJpeg)
{
    // Orientation 6 goes in and 1 must come out, with each other byte, the GPS entry included,
    // unchanged.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiffWithOrientation(6);
    const QByteArray upright = Metadata::uprightExif(exif);
    ASSERT_FALSE(upright.isEmpty());
    EXPECT_EQ(upright, QByteArray("Exif\0\0", 6) + tiffWithOrientation(1)) << "only the orientation changes";
    // A TIFF block without the Exif prefix is accepted too, and the result has the prefix added.
    EXPECT_EQ(Metadata::uprightExif(tiffWithOrientation(3)), QByteArray("Exif\0\0", 6) + tiffWithOrientation(1));
    EXPECT_TRUE(Metadata::uprightExif("not exif").isEmpty());
    // The header places the first directory at offset 255 in a block of 8 bytes, so it must be
    // turned down rather than read.
    EXPECT_TRUE(Metadata::uprightExif(QByteArray("II*\0\xff\0\0\0", 8)).isEmpty()) << "an IFD past the end";

    // A segment's length counts its own two bytes but not the marker: 2 + 4 letters = 6.
    const QByteArray jfif = QByteArray("\xFF\xE0\0\x06JFIF", 8);
    // One minimal segment and the end marker, enough for finding where to insert; it is not a
    // picture that decodes.
    const QByteArray body("\xFF\xDB\0\x03\x01\xFF\xD9", 7);
    // The expected segment is built by hand with its length high byte first. `upright` is 6 + 38 =
    // 44 bytes, so the length is 46, stored as 00 2E.
    const QByteArray app1 = QByteArray("\xFF\xE1", 2) + char((upright.size() + 2) >> 8) + char((upright.size() + 2) & 0xFF) + upright;
    struct Case {
        const char* name;
        QByteArray jpeg;
        QByteArray expected;
    };
    // Length 8 is the two length bytes plus the six of the prefix. In its case this segment must
    // be gone from the result, not left beside the new one.
    const QByteArray oldApp1 = QByteArray("\xFF\xE1\0\x08", 4) + QByteArray("Exif\0\0", 6);
    const Case cases[] = {
        {"after SOI", "\xFF\xD8" + body, "\xFF\xD8" + app1 + body},
        {"after JFIF", "\xFF\xD8" + jfif + body, "\xFF\xD8" + jfif + app1 + body},
        {"an EXIF there is replaced", "\xFF\xD8" + oldApp1 + body, "\xFF\xD8" + app1 + body},
        {"not a JPEG", "PNG", "PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Metadata::jpegWithExif(c.jpeg, upright), c.expected);
    }
    // A segment's length field has 16 bits, so it can carry at most 65535 - 2 = 65533 bytes. 70000
    // do not fit, and the JPEG is expected back unchanged.
    EXPECT_EQ(Metadata::jpegWithExif("\xFF\xD8" + body, QByteArray(70000, 'x')), "\xFF\xD8" + body) << "too large for a segment";
}

// A negative `secondsAgo` puts the file in the future: -60 makes it a minute newer than now. The
// assertion leaves just this helper, so the calling test records the failure and carries on.
void setAge(const QString& path, int secondsAgo)
{
    const time_t when = time(nullptr) - secondsAgo;
    const struct utimbuf times {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Both the name and the age decide: a file goes if it has the form of a part file and is older
// than the given time. The names that stay each miss in one way, such as no leading dot, a space
// in the tail or capital letters in it.
TEST(StaleParts, OnlyOurOwnOlderPartFilesGo)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // Taken from AtomicFile itself, so the test fails if the way part files are named drifts from
    // what the cleanup recognises.
    const QString ours = QFileInfo(AtomicFile::partPathFor(d + "/out.jpg")).fileName();
    struct Case {
        QString name;
        int secondsAgo;
        bool removed;
    };
    const Case cases[] = {
        {ours, 60, true},
        {".out.mp4.tessarin-part-1x2y3z.mp4", 60, true},
        {".tessarin-part-0123456789abcdef", 60, true},        // the short form
        {".tessarin-part-0123456789abcdef.mp4", 60, true},
        {".new.mp4.tessarin-part-1x2y3z.mp4", -60, false},   // newer than the run
        {"holiday.tessarin-part-2.jpg", 60, false},          // a person's file
        {".holiday.tessarin-part-2 copy.jpg", 60, false},
        {".x.tessarin-part-ABC", 60, false},                 // not our random tail
        {"notes.txt", 60, false},
    };
    for (const Case& c : cases) {
        // The file is written before its age is set, because writing would renew the modification
        // time.
        ASSERT_TRUE(touch(d + "/" + c.name));
        setAge(d + "/" + c.name, c.secondsAgo);
    }
    // Its name has the form of a part file, so the cleanup has to look at the type as well.
    QDir().mkdir(d + "/.y.tessarin-part-abc");   // a folder of that name stays
    // One call handles the whole folder with all the cases lying side by side. The time passed is
    // the present, so files dated 60 s back count as left over and the one dated 60 s ahead does
    // not.
    OutputFile::removeStaleParts(d, AtomicFile::nowNs());
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(d + "/" + c.name), !c.removed) << qPrintable(c.name);
    EXPECT_TRUE(QFileInfo(d + "/.y.tessarin-part-abc").isDir());
}

TEST(Report, JsonHoldsEveryFile)
{
    // One finished and one failed item cover both shapes of an entry. The failed one is given no
    // output and no size afterwards, while its size before is a real 0, which is not the same as
    // unset.
    std::vector<Batch::Item> items(2);
    items[0].input = "a.jpg";
    items[0].output = "out/a.jpg";
    items[0].bytesBefore = 1000;
    items[0].bytesAfter = 400;
    items[0].status = Batch::Status::Done;
    items[1].input = "b.jpg";
    items[1].bytesBefore = 0;
    items[1].fail("is empty (0 bytes)");
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(Report::json(Cli::Command::CompressPhotos, false, items), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(root.value("command").toString(), "compress-photos");
    const QJsonArray files = root.value("files").toArray();
    // The entries are read by index next, so a wrong count ends the test here.
    ASSERT_EQ(files.size(), 2);
    const QJsonObject a = files[0].toObject();
    EXPECT_EQ(a.value("input").toString(), "a.jpg");
    EXPECT_EQ(a.value("output").toString(), "out/a.jpg");
    EXPECT_EQ(a.value("bytesBefore").toInt(), 1000);
    EXPECT_EQ(a.value("bytesAfter").toInt(), 400);
    EXPECT_EQ(a.value("status").toString(), "done");
    // isNull() is false for a key that is absent, so this also checks that the key is written with
    // an explicit null. The same holds for the output and bytesAfter of the failed file.
    EXPECT_TRUE(a.value("reason").isNull());
    const QJsonObject b = files[1].toObject();
    EXPECT_EQ(b.value("status").toString(), "failed");
    EXPECT_EQ(b.value("reason").toString(), "is empty (0 bytes)");
    EXPECT_TRUE(b.value("output").isNull());
    EXPECT_TRUE(b.value("bytesAfter").isNull());
    // One item is done and the other failed, so a dry run has nothing to list.
    EXPECT_EQ(Report::dryRunLines(items), QByteArray());
}

TEST(VideoErrors, OnePlainClauseWithoutDomainsOrPartNames)
{
    const QString part = "/out/.clip.mp4.tessarin-part-k3j2.mp4";
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // The message also becomes a clause after the prefix: its first letter is lowered, a closing
    // full stop is dropped and a line break turns into a space. With no text at all, the prefix
    // stands alone without its colon.
    const Case cases[] = {
        {"a part path", "Cannot write /out/.clip.mp4.tessarin-part-k3j2.mp4: No space left on device.",
         "cannot be transcoded: cannot write /out/clip.mp4: No space left on device"},
        {"a part name", "Cannot open .clip.mp4.tessarin-part-k3j2.mp4", "cannot be transcoded: cannot open clip.mp4"},
        {"lines joined", "Decoding failed\nat frame 3", "cannot be transcoded: decoding failed at frame 3"},
        {"nothing", "", "cannot be transcoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoCommands::plainError(c.text, part, "/out/clip.mp4"), c.expected);
    }
}

} // namespace
