// find-duplicates on a small labelled set of photos (copies a person calls duplicates, photos
// that are not) and of clips: the groups, printed as lines and as JSON, the lines for files
// that cannot be read, and one file reached twice counted once.
#include "CliRun.h"
#include "DuplicateMedia.h"
#include "TestClips.h"
#include "TestImages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using Groups = std::vector<QStringList>;

Groups groupsOfText(const QByteArray& out)
{
    Groups groups;
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        groups.push_back(line.split(QLatin1Char('\t')));
    return groups;
}

std::string show(const Groups& groups)
{
    std::string text;
    for (const QStringList& group : groups)
        text += group.join(QStringLiteral(" + ")).toStdString() + "\n";
    return text;
}

// The labelled set: three copies of photo 1 (one resized into a subfolder, one stored sideways
// with an EXIF orientation), photo 2 as PNG with a cropped and brightened JPEG copy, two
// unrelated photos, a link to photo 1, and three files that are not readable photos.
class LabelledPhotos : public testing::Test {
protected:
    void SetUp() override
    {
        root = freshFolder() + "/pictures";
        ASSERT_TRUE(QDir().mkpath(root));
        const QImage one = DuplicateMedia::drawPhoto(11);
        const QImage two = DuplicateMedia::drawPhoto(22);
        ASSERT_TRUE(DuplicateMedia::writeJpeg(one, root + "/beach.jpg", 0.9));
        ASSERT_TRUE(QDir().mkpath(root + "/sub"));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(one, DuplicateMedia::Copy::Smaller), root + "/sub/beach small.jpg", 0.5));
        ASSERT_TRUE(writeFile(root + "/beach turned.jpg",
                              testimg::withExif(testimg::plainJpeg(testimg::storedFor(one, 6)), testimg::exifBlock(6))));
        ASSERT_TRUE(writeFile(root + "/dog.png", testimg::png(two)));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(two, DuplicateMedia::Copy::CroppedBrighter), root + "/dog edit.jpg"));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(33), root + "/sub/forest.jpg"));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(44), root + "/street.jpg"));
        ASSERT_TRUE(QFile::link(root + "/beach.jpg", root + "/sub/link to beach.jpg"));
        const QByteArray good = readFile(root + "/street.jpg");
        ASSERT_TRUE(writeFile(root + "/cut.jpg", good.left(good.size() / 3)));
        ASSERT_TRUE(writeFile(root + "/empty.jpg", {}));
        ASSERT_TRUE(writeFile(root + "/readme.jpg", "a text file with a photo's name\n"));
        ASSERT_TRUE(writeFile(root + "/notes.txt", "not looked at: not a photo's name\n"));
    }

    QString p(const char* name) const { return root + "/" + name; }

    QString root;
};

TEST_F(LabelledPhotos, GroupsAreTheCopiesOfOnePhotoEachLinePerGroup)
{
    const CliResult result = runCli({"find-duplicates", root, p("missing folder")});
    EXPECT_EQ(result.exitCode, 1) << "some files could not be read";
    const Groups expected = {{p("beach turned.jpg"), p("beach.jpg"), p("sub/beach small.jpg")}, {p("dog edit.jpg"), p("dog.png")}};
    EXPECT_EQ(groupsOfText(result.out), expected) << show(groupsOfText(result.out));

    struct Bad {
        const char* name;
        const char* reason;
    };
    const Bad bad[] = {{"cut.jpg", "damaged"}, {"empty.jpg", "empty"}, {"readme.jpg", "not a photo"}, {"missing folder", "no such file"}};
    for (const Bad& b : bad) {
        const QStringList lines = result.errorLinesFor(p(b.name));
        ASSERT_EQ(lines.size(), 1) << b.name << "\n" << qPrintable(result.err);
        EXPECT_TRUE(lines.front().contains(QString::fromUtf8(b.reason))) << qPrintable(lines.front());
    }
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), int(std::size(bad))) << qPrintable(result.err);
}

TEST_F(LabelledPhotos, JsonCarriesTheSameGroupsAndTheErrors)
{
    const CliResult text = runCli({"find-duplicates", root});
    const CliResult json = runCli({"find-duplicates", "--json", root});
    EXPECT_EQ(json.exitCode, 1);
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(json.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.constData();
    Groups groups;
    for (const QJsonValue group : document.value("groups").toArray()) {
        QStringList paths;
        for (const QJsonValue path : group.toArray())
            paths << path.toString();
        groups.push_back(paths);
    }
    EXPECT_EQ(groups, groupsOfText(text.out));
    EXPECT_EQ(groups.size(), 2u);
    QStringList failed;
    for (const QJsonValue entry : document.value("errors").toArray()) {
        failed << entry.toObject().value("path").toString();
        EXPECT_FALSE(entry.toObject().value("error").toString().isEmpty());
    }
    failed.sort();
    EXPECT_EQ(failed, (QStringList {p("cut.jpg"), p("empty.jpg"), p("readme.jpg")}));
}

TEST_F(LabelledPhotos, TheLevelDecidesWhichEditsStillPair)
{
    // A copy with a block painted over a corner (about 8 % of the picture): a look-alike at the
    // low level, not a copy at the default level.
    QImage stamped = DuplicateMedia::drawPhoto(11);
    {
        QPainter painter(&stamped);
        painter.fillRect(QRectF(0, 0, stamped.width() * 0.28, stamped.height() * 0.28), QColor(250, 250, 250));
    }
    ASSERT_TRUE(DuplicateMedia::writeJpeg(stamped, p("stamped.jpg")));
    struct Case {
        const char* level;
        Groups expected;
    };
    const Case cases[] = {
        {"low", {{p("beach.jpg"), p("stamped.jpg")}}},
        {"high", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const CliResult result = runCli({"find-duplicates", "--level", c.level, "--quiet", p("beach.jpg"), p("stamped.jpg"), p("street.jpg")});
        EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
        EXPECT_EQ(groupsOfText(result.out), c.expected) << show(groupsOfText(result.out));
    }
}

TEST(CliFindDuplicateVideos, CopiesOfAClipPairOtherClipsDoNot)
{
    const QString folder = freshFolder();
    const QString original = TestClips::path(TestClip::LongNoisy);
    ASSERT_TRUE(QFile::copy(original, folder + "/a.mp4"));
    QString error;
    ASSERT_TRUE(DuplicateMedia::runFfmpeg({"-i", original, "-vf", "scale=320:180", "-c:v", "libx264", "-crf", "30", "-c:a", "copy",
                                           folder + "/a smaller.mp4"}, &error)) << qPrintable(error);
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::Landscape), folder + "/b.mp4"));
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::ColorSwitch), folder + "/c.mp4"));
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::TextFile), folder + "/d.mp4"));
    ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(5), folder + "/photo.jpg"));

    const CliResult result = runCli({"find-duplicates", "--videos", folder});
    EXPECT_EQ(result.exitCode, 1) << "d.mp4 is not a video";
    const Groups expected = {{folder + "/a smaller.mp4", folder + "/a.mp4"}};
    EXPECT_EQ(groupsOfText(result.out), expected) << show(groupsOfText(result.out));
    EXPECT_EQ(result.errorLinesFor(folder + "/d.mp4").size(), 1) << qPrintable(result.err);
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << qPrintable(result.err);
}

// Videos are judged over their whole length: a half-length cut pairs with its source, two clips
// that only share a black first second do not, and a black clip pairs with nothing.
TEST(CliFindDuplicateVideos, ASharedBlackOpeningIsNotACopy)
{
    const QString folder = freshFolder();
    const QString work = freshFolder();
    QString error;
    auto made = [&](bool ok) { return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << error.toStdString(); };
    ASSERT_TRUE(made(DuplicateMedia::writeSlideshow(folder + "/trip.mp4", {11, 12, 13, 14}, 2, 1, QSize(320, 240), work, &error)));
    ASSERT_TRUE(made(DuplicateMedia::writeClipCopy(folder + "/trip.mp4", folder + "/trip cut.mp4", {"-t", "5"}, &error)));
    ASSERT_TRUE(made(DuplicateMedia::writeSlideshow(folder + "/party.mp4", {21, 22, 23, 24}, 2, 1, QSize(320, 240), work, &error)));
    ASSERT_TRUE(made(DuplicateMedia::writeClip(folder + "/black.mp4", "color=black:s=320x240:r=10", 4, &error)));

    const CliResult result = runCli({"find-duplicates", "--videos", folder});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const Groups expected = {{folder + "/trip cut.mp4", folder + "/trip.mp4"}};
    EXPECT_EQ(groupsOfText(result.out), expected) << show(groupsOfText(result.out));
}

} // namespace


// Names that are not UTF-8: found in folders, taken when named, printed as their own bytes, and
// read once (the fingerprint cache keeps them under their bytes).
TEST(CliFindDuplicates, NamesThatAreNotUtf8AreFoundNamedAndCached)
{
    const QByteArray folder = QFile::encodeName(freshFolder()) + "/raw";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(61), QFile::decodeName(folder) + "/a.jpg"));
    const QByteArray photo = readFile(QFile::decodeName(folder) + "/a.jpg");
    ASSERT_TRUE(writeRaw(folder + "/copy_\xff.jpg", photo));
    ASSERT_TRUE(writeRaw(folder + "/copy_\xfe.jpg", photo));
    const QString dir = QFile::decodeName(folder);

    const CliResult walked = runCliInShell(QStringLiteral("\"$CLI\" --verbose find-duplicates \"$DIR\""), dir);
    EXPECT_EQ(walked.exitCode, 0) << qPrintable(walked.err);
    EXPECT_EQ(walked.out, folder + "/a.jpg\t" + folder + "/copy_\xfe.jpg\t" + folder + "/copy_\xff.jpg\n");
    EXPECT_TRUE(walked.err.contains(QStringLiteral("3 items, 3 read, 0 from the index"))) << qPrintable(walked.err);

    const CliResult named = runCliInShell(QStringLiteral("\"$CLI\" --verbose find-duplicates \"$(printf '%s/copy_\\377.jpg' \"$DIR\")\" \"$DIR/a.jpg\""), dir);
    EXPECT_EQ(named.exitCode, 0) << qPrintable(named.err);
    EXPECT_EQ(named.out, folder + "/copy_\xff.jpg\t" + folder + "/a.jpg\n");
    // Nothing was read again: every fingerprint came from the cache, under the right bytes.
    EXPECT_TRUE(named.err.contains(QStringLiteral("2 items, 0 read, 2 from the index"))) << qPrintable(named.err);
}
