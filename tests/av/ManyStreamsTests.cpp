// A small file may hold one clip's stream hundreds of times. Reading it as a library item (its
// asset) and as a duplicate-video candidate (a still from it) must cost what a file with one
// stream costs, not a decoder per stream.
#include "TestClips.h"
#include "platform/av/AVAsset.h"
#include "platform/av/AVAssetImageGenerator.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// Peak resident memory, in MB, of `work` run in a child process; -1 when the child failed.
long peakMegabytesOf(const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024;
}

TEST(ManyStreams, AnAssetListsOneVideoTrackOfAFileHoldingItHundredsOfTimes)
{
    const QString file = TestClips::path(TestClip::ManyStreams);
    ASSERT_FALSE(file.isEmpty());
    const auto asset = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(file));
    ASSERT_TRUE(asset->isReadable()) << asset->loadError().toStdString();
    const auto videos = asset->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]->naturalSize(), (CGSize {128, 96}));
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 1.0, 0.15);
}

TEST(ManyStreams, ReadingAFileHoldingAStreamHundredsOfTimesStaysWithinAFewHundredMegabytes)
{
    const QString file = TestClips::path(TestClip::ManyStreams);
    ASSERT_FALSE(file.isEmpty());
    struct Case {
        const char* row;
        std::function<bool()> work;
    } cases[] = {
        {.row = "its asset (indexing)", .work = [&file] {
             return AVURLAsset::assetWithURL(NSURL::fileURLWithPath(file))->isReadable();
         }},
        {.row = "a still of it (duplicate scan)", .work = [&file] {
             AVAssetImageGenerator generator(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(file)));
             NSError error;
             return !generator.copyCGImageAtTime(CMTimeMake(1, 2), nullptr, &error).isNull();
         }},
    };
    constexpr long kBoundMegabytes = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const long peak = peakMegabytesOf(c.work);
        ASSERT_GE(peak, 0) << "the child process failed";
        EXPECT_LT(peak, kBoundMegabytes);
    }
}

} // namespace
