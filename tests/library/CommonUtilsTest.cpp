// CommonUtils: duration texts, whole seconds of a duration, the permission alert's words, the
// image constants and video thumbnails.
#include "TestClips.h"

#include "library/CommonUtils.h"
#include "library/PickerGrid.h"
#include "platform/foundation/Console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks helpers whose right answers are known in advance: text and whole-second tables, fixed
// alert wording, images loaded from resources and frames taken from video clips. The two number
// tables run as parameterized suites, and a separate test chains them, cutting a fractional length
// to whole seconds before it is formatted. The image tests compare pointers as well as content,
// because the placeholder is one shared object and receiving that very object is how a failed
// thumbnail is recognised.
struct DurationCase {
    std::int64_t seconds;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const DurationCase& c, std::ostream* out)
{
    *out << c.seconds << " s";
}

class DurationTextTest : public ::testing::TestWithParam<DurationCase> { };

TEST_P(DurationTextTest, FormatsMinutesAndHours)
{
    EXPECT_EQ(CommonUtils::durationText(GetParam().seconds).toStdString(), GetParam().text);
}

// The hours field appears only from 3600 s on, so 3599 gives 59:59 and 3600 gives 01:00:00. Hours
// are padded to two digits but neither wrap at a day nor get cut: 1000 * 3600 + 59 gives
// 1000:00:59. The seconds become the test name, so a value may be listed only once.
INSTANTIATE_TEST_SUITE_P(Table, DurationTextTest,
    ::testing::Values(DurationCase { 0, "00:00" }, DurationCase { 59, "00:59" }, DurationCase { 60, "01:00" },
        DurationCase { 61, "01:01" }, DurationCase { 125, "02:05" }, DurationCase { 3599, "59:59" },
        DurationCase { 3600, "01:00:00" }, DurationCase { 3661, "01:01:01" }, DurationCase { 86399, "23:59:59" },
        DurationCase { 100 * 3600, "100:00:00" }, DurationCase { 1000 * 3600 + 59, "1000:00:59" }),
    [](const auto& info) { return std::string("s").append(std::to_string(info.param.seconds)); });

struct SecondsCase {
    double seconds;
    std::int64_t whole;
};

void PrintTo(const SecondsCase& c, std::ostream* out)
{
    *out << c.seconds << " s";
}

class WholeSecondsTest : public ::testing::TestWithParam<SecondsCase> { };

TEST_P(WholeSecondsTest, DropsTheFraction)
{
    // The fraction is cut, not rounded: 59.999 gives 59, which keeps a clip from showing a minute
    // it has not reached.
    EXPECT_EQ(PickerGrid::wholeSeconds(GetParam().seconds), GetParam().whole);
}

// NaN, infinity and 1e300 have no std::int64_t equivalent, and converting them directly would be
// undefined behaviour, so 0 is expected. Cases are named by index because a decimal point is not
// allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Table, WholeSecondsTest,
    ::testing::Values(SecondsCase { 125.9, 125 }, SecondsCase { 0.99, 0 }, SecondsCase { 3600.0, 3600 },
        SecondsCase { 59.999, 59 }, SecondsCase { std::nan(""), 0 },
        SecondsCase { std::numeric_limits<double>::infinity(), 0 }, SecondsCase { 1e300, 0 }),
    [](const auto& info) { return std::string("case").append(std::to_string(info.index)); });

TEST(DurationText, VideoOf125Point9SecondsShows0205)
{
    EXPECT_EQ(CommonUtils::durationText(PickerGrid::wholeSeconds(125.9)), QStringLiteral("02:05"));
}

TEST(PermissionDeniedTexts, BothWordings)
{
    const PermissionDeniedTexts photos = permissionDeniedTexts(PermissionWording::Photos);
    EXPECT_EQ(photos.title, QStringLiteral("Can not access Photos!"));
    EXPECT_EQ(photos.message, QStringLiteral("You have not given permission for access Photos. \nGoto settings and give permission to access Photos."));
    const PermissionDeniedTexts videos = permissionDeniedTexts(PermissionWording::Videos);
    EXPECT_EQ(videos.title, QStringLiteral("Can not access Videos!"));
    EXPECT_EQ(videos.message, QStringLiteral("You have not given permission for access Videos. \nGoto settings and give permission to access Videos."));
}

TEST(ImageConstants, LoadedOnceFromTheResourcesWhicheverThreadAsksFirst)
{
    // Eight threads race for the first use; all must get the one image.
    std::vector<UIImagePtr> seen(8);
    std::vector<std::thread> threads;
    // The vector already has its final size and each thread writes only its own element, so the
    // threads need no lock here.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = selectImage(); });
    // Joining comes before any read of the results; it also makes the writes of the threads
    // visible to this one.
    for (auto& thread : threads)
        thread.join();
    // Eight null pointers would also compare equal, so the first one must be shown to hold an
    // image.
    ASSERT_TRUE(seen[0]);
    for (const UIImagePtr& image : seen)
        EXPECT_EQ(image.get(), seen[0].get());

    struct Named {
        UIImagePtr (*get)();
        const char* name;
    };
    // The expected names are those the images report, which differ from the function names for two
    // of them: selectImage gives "select".
    for (const Named& constant : { Named { placeholderImage, "placeholderImage" }, Named { selectImage, "select" }, Named { unselectImage, "unselect" } }) {
        const UIImagePtr image = constant.get();
        ASSERT_TRUE(image) << constant.name;
        EXPECT_EQ(image->name().toStdString(), constant.name);
        EXPECT_FALSE(image->isEmpty()) << constant.name;
        EXPECT_EQ(constant.get().get(), image.get()) << constant.name << " is made again";
    }
}

TEST(VideoThumbnail, StoredFrameSizeWithoutTheRotation)
{
    const QString clip = TestClips::path(TestClip::Portrait);
    ASSERT_FALSE(clip.isEmpty());
    const UIImagePtr thumbnail = CommonUtils::videoThumbnail(AVAsset::assetWithURL(NSURL::fileURLWithPath(clip)));
    ASSERT_TRUE(thumbnail);
    // A failed thumbnail is also a non-null image, so only the comparison with the placeholder
    // proves that a frame was decoded.
    EXPECT_NE(thumbnail.get(), placeholderImage().get());
    // Stored 160 × 90, shown turned: the generator does not apply the track's turn.
    EXPECT_EQ(thumbnail->size(), QSizeF(160, 90));
    // Left half red, right half blue.
    const QImage pixels = thumbnail->qImage();
    // The colours meet at x = 80; columns 20 and 140 lie well inside the halves, and the limit of
    // 150 leaves room for colour shifts from video compression.
    EXPECT_GT(qRed(pixels.pixel(20, 45)), 150);
    EXPECT_GT(qBlue(pixels.pixel(140, 45)), 150);
}

class VideoThumbnailFailure : public ::testing::TestWithParam<TestClip> { };

TEST_P(VideoThumbnailFailure, GivesThePlaceholderAndTellsTheConsole)
{
    const QString clip = TestClips::path(GetParam());
    ASSERT_FALSE(clip.isEmpty());
    // The console may already hold lines from earlier tests, so the count is taken just before the
    // call and compared as a difference.
    const qsizetype linesBefore = Console::lines().size();
    const UIImagePtr thumbnail = CommonUtils::videoThumbnail(AVAsset::assetWithURL(NSURL::fileURLWithPath(clip)));
    EXPECT_EQ(thumbnail.get(), placeholderImage().get());
    const QStringList lines = Console::lines();
    // Exactly one new line is required, and stopping here keeps last() from being called on an
    // empty list.
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Error: "))) << lines.last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoThumbnailFailure,
    ::testing::Values(TestClip::AudioOnly, TestClip::ZeroBytes, TestClip::TextFile, TestClip::TruncatedIndex),
    [](const auto& info) {
        switch (info.param) {
        case TestClip::AudioOnly: return std::string("AudioOnly");
        case TestClip::ZeroBytes: return std::string("ZeroBytes");
        case TestClip::TextFile: return std::string("TextFile");
        // The default branch stands for TruncatedIndex. Another clip added to the values needs its
        // own case, or two tests would share this name, which GoogleTest rejects.
        default: return std::string("TruncatedIndex");
        }
    });

} // namespace
