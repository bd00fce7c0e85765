// The video finder's matching on generated clips with motion: whole copies and clips cut at odd
// offsets out of a longer video (re-encoded, resized, cropped, with a logo, at another frame
// rate, in another container) pair with it and say where they sit; videos that only share an
// opening, an ending, black or one-colour stretches, or a soundtrack never pair. Also the
// sequences' encoding and the scan end to end.
#include "engine/duplicates/DuplicateScan.h"
#include "engine/duplicates/VideoMatching.h"
#include "platform/av/AVAsset.h"

#include "DuplicateMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <set>

using DuplicateMedia::Stretch;
using DuplicateScan::VideoSequence;

namespace {

// Numbers `count` scenes in a row from `first`, each `seconds` long. Two clips share footage
// exactly where their number ranges meet: scenes(100, 12) runs from 100 to 111 and lasts 30 s, so
// scenes(110, 2) repeats its last 5 s.
QList<Stretch> scenes(std::uint32_t first, int count, double seconds = 2.5)
{
    QList<Stretch> list;
    for (int k = 0; k < count; ++k)
        list.push_back({first + std::uint32_t(k), seconds, {}});
    return list;
}

// `name` is both the file written to the fixture's folder and the key into `sequences`. For a cut,
// `start` must equal the `-ss` value in `arguments`, because the tests measure the found position
// against it.
struct CopyCase {
    const char* name;
    QStringList arguments;   // ffmpeg's, between the source and the copy
    double start;            // where the copy starts in the source; < 0: a whole copy
};

const std::vector<CopyCase>& copies()
{
    // One static table serves setup and tests, so a case added here is written, fingerprinted and
    // expected in the film's group without further changes.
    static const std::vector<CopyCase> cases {
        {"reencoded.mp4", {"-crf", "35"}, -1},
        {"resized.mp4", {"-vf", "scale=160:120"}, -1},
        {"cut-at-7.3.mp4", {"-ss", "7.3", "-t", "5.6"}, 7.3},
        {"cut-small.mp4", {"-ss", "12.7", "-t", "4", "-vf", "scale=176:132"}, 12.7},
        {"cut-cropped.mp4", {"-ss", "3.1", "-t", "8.3", "-vf", "crop=iw*0.84:ih*0.84,scale=320:240"}, 3.1},
        {"cut-logo.mp4", {"-ss", "15.2", "-t", "6", "-vf", "drawbox=x=iw*0.04:y=ih*0.05:w=iw*0.2:h=ih*0.12:color=white@0.9:t=fill"}, 15.2},
        {"cut-25fps.mkv", {"-ss", "20.4", "-t", "5", "-r", "25"}, 20.4},
        {"cut-3s.mp4", {"-ss", "18.9", "-t", "3"}, 18.9},
    };
    return cases;
}

// Look-alikes: pairs of videos that share something and are not copies.
struct LookAlike {
    // Prefix of the two files: "opening" becomes opening-a.mp4 and opening-b.mp4, and the tests
    // look them up under those names.
    const char* name;
    QList<Stretch> a, b;
};

// Outside the shared stretch the scene numbers differ, so a pairing can only come from that
// stretch. "opening" and "ending" also take scenes 100, 101 and 110, 111 from the film, which is
// why the test compares them with the film too. A new case needs scene numbers no other clip uses.
const std::vector<LookAlike>& lookAlikes()
{
    static const std::vector<LookAlike> cases {
        {"opening", scenes(100, 2) + scenes(200, 6), scenes(100, 2) + scenes(300, 6)},
        {"ending", scenes(400, 6) + scenes(110, 2), scenes(500, 6) + scenes(110, 2)},
        {"black", QList<Stretch> {{0, 10, "black"}} + scenes(600, 4), QList<Stretch> {{0, 10, "black"}} + scenes(700, 4)},
        {"colour", QList<Stretch> {{0, 6, "blue"}} + scenes(800, 3), QList<Stretch> {{0, 6, "blue"}} + scenes(900, 3)},
    };
    return cases;
}

// The clips are rendered and fingerprinted once for the whole suite, and the tests only read them.
// Whatever video lies in the folder after setup also takes part in the scan test, so an extra clip
// must either fit its expected group or pair with nothing.
class VideoClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        const QString f = folder->path();
        QString error;
        // ASSERT_TRUE leaves just this lambda, so after a failed step the next one still runs.
        // `error` is captured by reference and read after the writer has filled it.
        auto check = [&](bool ok) { ASSERT_TRUE(ok) << error.toStdString(); };
        // 30 s: twelve panned scenes, the first two and last two shared with look-alikes below.
        check(DuplicateMedia::writeMovingClip(f + "/film.mp4", scenes(100, 12), QSize(320, 240), f, &error));
        // The copies are made from film.mp4, so it has to be written before this loop.
        for (const CopyCase& c : copies())
            check(DuplicateMedia::writeClipCopy(f + "/film.mp4", f + "/" + c.name, c.arguments, &error));
        for (const LookAlike& l : lookAlikes()) {
            check(DuplicateMedia::writeMovingClip(f + "/" + l.name + "-a.mp4", l.a, QSize(320, 240), f, &error));
            check(DuplicateMedia::writeMovingClip(f + "/" + l.name + "-b.mp4", l.b, QSize(320, 240), f, &error));
        }
        // One soundtrack under two different films.
        for (const auto& [name, first] : {std::pair {"song-a.mp4", 1000u}, std::pair {"song-b.mp4", 1100u}}) {
            // Both films go through the same temporary file, overwritten on the second pass.
            // Scenes 1000 to 1005 and 1100 to 1105 have nothing in common, and six scenes of 2.5 s
            // match the 15 s tone.
            check(DuplicateMedia::writeMovingClip(f + "/silent.mp4", scenes(first, 6), QSize(320, 240), f, &error));
            // The picture is copied untouched and the same 440 Hz tone is laid under it, so the
            // sound is all the two files share.
            check(DuplicateMedia::runFfmpeg({"-i", f + "/silent.mp4", "-f", "lavfi", "-i", "sine=frequency=440:duration=15", "-c:v", "copy",
                                             "-c:a", "aac", "-shortest", f + "/" + name}, &error));
        }
        // Must go before the folder is listed: it holds the same pictures as song-b.mp4, and the
        // two would form a second group in the scan.
        QFile::remove(f + "/silent.mp4");
        for (const QFileInfo& file : QDir(f).entryInfoList({"*.mp4", "*.mkv"}, QDir::Files, QDir::Name)) {
            const double duration = CMTimeGetSeconds(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(file.filePath()))->duration());
            QString why;
            sequences[file.fileName()] = DuplicateScan::fingerprintVideoSequence(file.filePath(), duration, &why);
            // A clip without frames would make the "never pair" checks pass for nothing. This
            // ASSERT leaves SetUpTestSuite itself, so the remaining clips are not read.
            ASSERT_FALSE(sequences[file.fileName()].frames.empty()) << file.fileName().toStdString() << ": " << why.toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir deletes the clips from disk.
        folder.reset();
        sequences.clear();
    }

    // Static because googletest builds a new fixture object for each test, while the clips have to
    // outlive them.
    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::map<QString, VideoSequence> sequences;
};

TEST_F(VideoClips, CopiesAndCutsPairWithTheirSourceAndSayWhereTheySit)
{
    const VideoSequence& film = sequences.at("film.mp4");
    for (const CopyCase& c : copies()) {
        SCOPED_TRACE(c.name);
        const VideoSequence& copy = sequences.at(c.name);
        // Asked both ways round, since a short clip may come as either argument.
        EXPECT_TRUE(DuplicateScan::videosMatch(copy, film));
        EXPECT_TRUE(DuplicateScan::videosMatch(film, copy));
        if (c.start < 0)
            continue;
        const std::optional<DuplicateScan::VideoAlignment> at = DuplicateScan::alignVideos(copy, film);
        ASSERT_TRUE(at);
        // `offset` counts steps of kVideoStep, so the product is seconds into the film. A cut at
        // 7.3 s need not fall on a step, hence one step of tolerance and 0.05 s more.
        EXPECT_NEAR(at->offset * DuplicateScan::kVideoStep, c.start, DuplicateScan::kVideoStep + 0.05);
    }
}

TEST_F(VideoClips, LookAlikesNeverPair)
{
    for (const LookAlike& l : lookAlikes()) {
        SCOPED_TRACE(l.name);
        const VideoSequence& a = sequences.at(QString(l.name) + "-a.mp4");
        const VideoSequence& b = sequences.at(QString(l.name) + "-b.mp4");
        EXPECT_FALSE(DuplicateScan::videosMatch(a, b));
        EXPECT_FALSE(DuplicateScan::videosMatch(a, sequences.at("film.mp4")));
        EXPECT_FALSE(DuplicateScan::videosMatch(b, sequences.at("film.mp4")));
    }
    EXPECT_FALSE(DuplicateScan::videosMatch(sequences.at("song-a.mp4"), sequences.at("song-b.mp4")));
    // A video with nothing to show pairs with nothing, itself included.
    VideoSequence black;
    QImage dark(QSize(64, 48), QImage::Format_RGB32);
    dark.fill(Qt::black);
    // Forty equal frames would agree perfectly with themselves if black frames counted as
    // evidence.
    black.frames.assign(40, DuplicateScan::describeFrame(dark));
    EXPECT_FALSE(DuplicateScan::videosMatch(black, black));
}

TEST_F(VideoClips, TheScanGroupsTheFilmWithEveryCopyAndPlacesTheCuts)
{
    std::vector<DuplicateScan::Item> items;
    for (const auto& [name, sequence] : sequences) {
        DuplicateScan::Item item;
        item.path = folder->path() + "/" + name;
        item.fileSize = QFileInfo(item.path).size();
        // Taken from the sequence made in setup, so the clips need not be opened again for it.
        item.duration = sequence.duration;
        items.push_back(item);
    }
    DuplicateScan::Options options;
    options.media = DuplicateScan::Media::Video;
    const std::optional<DuplicateScan::Result> result = DuplicateScan::scan(items, options);
    ASSERT_TRUE(result);
    std::set<std::string> grouped, expected {"film.mp4"};
    for (const CopyCase& c : copies())
        expected.insert(c.name);
    const auto members = DuplicateScan::membersOfGroups(result->groups);
    ASSERT_GE(members.size(), 1u);
    // Just one group is expected. Members of any further group are reported by name, without
    // stopping the test.
    for (std::size_t g = 1; g < members.size(); ++g)
        for (std::uint32_t m : members[g])
            ADD_FAILURE() << "also grouped: " << g << " " << QFileInfo(items[m].path).fileName().toStdString();
    for (std::uint32_t m : members.front())
        grouped.insert(QFileInfo(items[m].path).fileName().toStdString());
    // Compared in both directions: this loop names files that do not belong, the next one names
    // copies that were missed.
    for (const std::string& name : grouped)
        EXPECT_TRUE(expected.count(name)) << "grouped: " << name;
    for (const std::string& name : expected)
        EXPECT_TRUE(grouped.count(name)) << "not grouped: " << name;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString name = QFileInfo(items[i].path).fileName();
        const auto c = std::find_if(copies().begin(), copies().end(), [&](const CopyCase& k) { return name == k.name; });
        const DuplicateScan::ClipPlace& place = result->groups.placeOf[i];
        SCOPED_TRACE(name.toStdString());
        // The film, its whole copies and the unrelated clips are not cut out of anything, and
        // `source` must be -1 for them.
        if (c == copies().end() || c->start < 0) {
            EXPECT_EQ(place.source, -1);
            continue;
        }
        ASSERT_GE(place.source, 0);
        EXPECT_EQ(QFileInfo(items[std::size_t(place.source)].path).fileName(), "film.mp4");
        // `start` is already in seconds here, unlike the step count in VideoAlignment. The stretch
        // it opens must also last about as long as the cut itself.
        EXPECT_NEAR(place.start, c->start, DuplicateScan::kVideoStep + 0.05);
        EXPECT_NEAR(place.end - place.start, items[i].duration, 0.6);
    }
}

TEST(VideoSequenceEncoding, ReadsBackWhatWasWrittenAndRefusesDamagedBytes)
{
    VideoSequence sequence;
    sequence.duration = 12.5;
    sequence.frames.push_back(DuplicateScan::describeFrame(DuplicateMedia::drawPhoto(3, QSize(160, 120))));
    QImage plain(QSize(16, 16), QImage::Format_RGB32);
    plain.fill(QColor(40, 90, 200));
    sequence.frames.push_back(DuplicateScan::describeFrame(plain));
    const QByteArray bytes = DuplicateScan::encodeVideoSequence(sequence);
    EXPECT_EQ(DuplicateScan::decodeVideoSequence(bytes), sequence);
    // An empty sequence survives the round trip, while empty bytes are refused below, so its
    // encoding cannot be empty.
    EXPECT_EQ(DuplicateScan::decodeVideoSequence(DuplicateScan::encodeVideoSequence({})), VideoSequence {});
    // One byte short, one byte too many, four bytes alone and nothing at all: the decoder has to
    // account for the exact length.
    for (const QByteArray& damaged : {bytes.left(bytes.size() - 1), bytes + "x", QByteArray("\x02\0\0\0", 4), QByteArray()})
        EXPECT_FALSE(DuplicateScan::decodeVideoSequence(damaged).has_value()) << damaged.size();
    // The last frame is the plain colour and the first is the drawn photo, so the flag is checked
    // for both answers.
    EXPECT_TRUE(DuplicateScan::hasLittleToShow(sequence.frames.back()));
    EXPECT_FALSE(DuplicateScan::hasLittleToShow(sequence.frames.front()));
}

} // namespace
