// Movie assets on real files: tracks, sizes, transforms, durations, dates, and damaged input.
#include "TestClips.h"
#include "platform/av/AVAsset.h"
#include "platform/foundation/FilePath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One row of the parameterised test. The natural size and transform are compared only when the
// clip has a video track, so rows without one leave them as {}.
struct AssetCase {
    const char* name;
    TestClip clip;
    bool readable;
    size_t videoTracks;
    size_t audioTracks;
    CGSize naturalSize;
    CGAffineTransform transform;
    double seconds; // approximate duration, 0 for unreadable
};

// googletest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const AssetCase& c, std::ostream* os) { *os << c.name; }

class AssetTest : public testing::TestWithParam<AssetCase> { };

TEST_P(AssetTest, ReadsTracksAndDuration)
{
    const AssetCase& c = GetParam();
    const auto asset = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(c.clip)));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->isReadable(), c.readable) << asset->loadError().toStdString();
    // The error text and the readable flag must agree: a readable asset has no error, an
    // unreadable one has to explain itself.
    EXPECT_EQ(asset->loadError().isEmpty(), c.readable);
    const auto videos = asset->tracksWithMediaType(AVMediaTypeVideo);
    const auto audios = asset->tracksWithMediaType(AVMediaTypeAudio);
    ASSERT_EQ(videos.size(), c.videoTracks);
    EXPECT_EQ(audios.size(), c.audioTracks);
    // The margin is absolute, so a 2.0 s clip may report 1.9 to 2.1 s. Unreadable clips go through
    // the same check with 0 s.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), c.seconds, 0.1);
    // The audio_only row and the unreadable rows have no video track, so videos[0] must not be
    // touched for them.
    if (!videos.empty()) {
        EXPECT_EQ(videos[0]->naturalSize(), c.naturalSize);
        const CGAffineTransform t = videos[0]->preferredTransform();
        EXPECT_DOUBLE_EQ(t.a, c.transform.a);
        EXPECT_DOUBLE_EQ(t.b, c.transform.b);
        EXPECT_DOUBLE_EQ(t.c, c.transform.c);
        EXPECT_DOUBLE_EQ(t.d, c.transform.d);
        EXPECT_NEAR(CMTimeGetSeconds(videos[0]->timeRange().duration), c.seconds, 0.1);
    }
    for (const auto& a : audios)
        EXPECT_EQ(a->naturalSize(), CGSize {});
}

// Maps (x, y) to (-y, x). With y pointing down, a step to the right becomes a step down, which is
// a clockwise quarter turn.
const CGAffineTransform kQuarterClockwise { 0, 1, -1, 0, 0, 0 };

// The last argument turns each row's name into the test name's suffix, so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, AssetTest,
                         testing::Values(AssetCase { "landscape", TestClip::Landscape, true, 1, 1, { 320, 240 }, {}, 2.0 },
                                         AssetCase { "portrait", TestClip::Portrait, true, 1, 1, { 160, 90 }, kQuarterClockwise, 2.0 },
                                         AssetCase { "short_audio", TestClip::ShortAudio, true, 1, 1, { 320, 240 }, {}, 3.0 },
                                         AssetCase { "no_audio", TestClip::NoAudio, true, 1, 0, { 320, 240 }, {}, 1.0 },
                                         AssetCase { "audio_only", TestClip::AudioOnly, true, 0, 1, {}, {}, 1.0 },
                                         AssetCase { "truncated_index", TestClip::TruncatedIndex, false, 0, 0, {}, {}, 0 },
                                         AssetCase { "zero_bytes", TestClip::ZeroBytes, false, 0, 0, {}, {}, 0 },
                                         AssetCase { "text", TestClip::TextFile, false, 0, 0, {}, {}, 0 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain tests run in the suite AssetTest, while the parameterised ones run as Clips/AssetTest, so
// googletest does not see two fixtures in one suite. Both URLs must still give an asset object
// that can be queried, with an error, no tracks and a duration of exactly zero.
TEST(AssetTest, MissingFileAndNonFileURLAreUnreadable)
{
    for (const NSURL& url : { NSURL::fileURLWithPath("/nonexistent/movie.mp4"), *NSURL::URLWithString("https://example.com/a.mp4") }) {
        const auto asset = AVAsset::assetWithURL(url);
        EXPECT_FALSE(asset->isReadable());
        EXPECT_FALSE(asset->loadError().isEmpty());
        EXPECT_TRUE(asset->tracks().empty());
        EXPECT_EQ(CMTimeCompare(asset->duration(), kCMTimeZero), 0);
    }
}

// A name that is not UTF-8 reaches the message as a person reads it (U+FFFD), never as the
// surrogate that carries its byte inside the program.
TEST(AssetTest, MessageNamesAFileThatIsNotUtf8AsItIsShown)
{
    // The space after \xe9 ends the hex escape. The byte 0xE9 would have to be followed by
    // continuation bytes in UTF-8, so a space there makes the name invalid.
    const QString path = FilePath::fromBytes("/nonexistent/caf\xe9 clip.mp4");
    const auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(path));
    ASSERT_FALSE(asset->isReadable());
    const QString error = asset->loadError();
    EXPECT_TRUE(error.contains(FilePath::displayText(path))) << error.toStdString();
    EXPECT_FALSE(FilePath::hasRawBytes(error)) << error.toStdString();
}

TEST(AssetTest, CreationDateComesFromTheMovieMetadata)
{
    const auto dated = AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(TestClip::Landscape)));
    // Asserted first, because dereferencing an empty optional on the next line would be undefined.
    ASSERT_TRUE(dated->creationDate().has_value());
    // QDateTime compares instants, so the result does not depend on the time zone of the machine
    // running the test.
    EXPECT_EQ(*dated->creationDate(), QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
    const auto undated = AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(TestClip::NoAudio)));
    EXPECT_FALSE(undated->creationDate().has_value());
}

TEST(AssetTest, PortraitDisplaySizeIsUprightThroughTheTransform)
{
    const auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(TestClip::Portrait)));
    const auto track = asset->tracksWithMediaType(AVMediaTypeVideo).at(0);
    // With the quarter turn {0, 1, -1, 0}, 160 × 90 becomes width 0·160 - 1·90 = -90 and height
    // 1·160 + 0·90 = 160. The turn leaves a negative width, hence the fabs below.
    const CGSize shown = CGSizeApplyAffineTransform(track->naturalSize(), track->preferredTransform());
    EXPECT_DOUBLE_EQ(std::fabs(shown.width), 90);
    EXPECT_DOUBLE_EQ(std::fabs(shown.height), 160);
    EXPECT_NEAR(track->nominalFrameRate(), 30.0f, 0.01f);
}

TEST(AssetTest, VariableRateTrackKeepsItsTimeRange)
{
    const auto asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(TestClip::VariableRate)));
    const auto track = asset->tracksWithMediaType(AVMediaTypeVideo).at(0);
    EXPECT_GT(CMTimeGetSeconds(track->timeRange().duration), 1.8);
    // CMTimeCompare gives 0 or less when the first time is not the longer one: the track may end
    // before the movie but not outlast it.
    EXPECT_LE(CMTimeCompare(track->timeRange().duration, asset->duration()), 0);
}

} // namespace
