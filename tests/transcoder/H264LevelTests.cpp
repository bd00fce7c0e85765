// The level a frame size and rate are marked with: High 4.1 wherever it holds the frame, the
// lowest larger level that holds both the frame and its macroblock rate otherwise, none beyond.
#include "engine/transcoder/H264Level.h"
#include "platform/av/AVSettings.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct LevelCase {
    const char* name;
    std::int64_t width, height;
    double fps;
    std::optional<int> level;
};

class LevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, LowestLevelThatHoldsTheFrameAndItsRate)
{
    const LevelCase& c = GetParam();
    EXPECT_EQ(H264Level::levelFor(c.width, c.height, c.fps), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LevelTest,
    testing::Values(
        // Level 4.1 holds it: 4.1 whatever the rate.
        LevelCase { "full_hd_30", 1920, 1080, 30, 41 },
        LevelCase { "full_hd_120_stays", 1920, 1080, 120, 41 },
        LevelCase { "side_4096_thin", 4096, 256, 30, 41 },
        LevelCase { "tiny", 2, 2, 30, 41 },
        // Larger frames: the lowest of 5.1, 5.2, 6.0, 6.1, 6.2 for frame size and macroblock rate.
        LevelCase { "side_4112_thin", 4112, 256, 30, 51 },
        LevelCase { "uhd_4k_30", 3840, 2160, 30, 51 },
        LevelCase { "uhd_4k_unknown_rate", 3840, 2160, 0, 51 },
        LevelCase { "uhd_4k_50", 3840, 2160, 50, 52 },
        LevelCase { "uhd_4k_60", 3840, 2160, 60, 52 },
        LevelCase { "dci_4k_30", 4096, 2160, 30, 52 },
        LevelCase { "uhd_4k_120", 3840, 2160, 120, 60 },
        LevelCase { "5k_30", 5120, 2880, 30, 60 },
        LevelCase { "uhd_8k_10", 7680, 4320, 10, 60 },
        LevelCase { "uhd_8k_30", 7680, 4320, 30, 60 },
        LevelCase { "uhd_8k_60", 7680, 4320, 60, 61 },
        LevelCase { "uhd_8k_120", 7680, 4320, 120, 62 },
        LevelCase { "largest_frame_30", 8192, 4352, 30, 60 },
        LevelCase { "longest_side", 16880, 16, 30, 60 },
        // Beyond H.264: frame, side or rate.
        LevelCase { "frame_beyond", 8192, 4608, 30, std::nullopt },
        LevelCase { "side_beyond", 16896, 16, 30, std::nullopt },
        LevelCase { "uhd_8k_240", 7680, 4320, 240, std::nullopt },
        LevelCase { "empty", 0, 1080, 30, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LevelText, NamesTheHighProfileLevelAsTheWriterReadsIt)
{
    EXPECT_EQ(H264Level::highProfileLevel(41), AVVideoProfileLevelH264High41);
    EXPECT_EQ(H264Level::highProfileLevel(52), QStringLiteral("H264_High_5_2"));
    EXPECT_EQ(H264Level::highProfileLevel(60), QStringLiteral("H264_High_6_0"));
}

} // namespace
