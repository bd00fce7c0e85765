// The H.264 level an encoding is marked with, chosen from its frame size and frame rate.
//
// High profile level 4.1 for every frame it can hold (at most 8192 macroblocks, no side over
// 4096 pixels), whatever the frame rate. Larger frames (4K, 8K) get the lowest of the levels
// 5.1, 5.2, 6.0, 6.1 and 6.2 whose limits (ITU-T H.264 table A-1) hold the frame size
// (MaxFS, macroblocks a frame; no side longer than sqrt(8 × MaxFS) macroblocks) and the
// macroblock rate at the frame rate (MaxMBPS). A frame rate of 0 or less (unknown) is judged by
// the frame size alone. No level at all: beyond what H.264 can code.
//
// Pure functions; any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace H264Level {

// The level as ten times its number (41, 51, 52, 60, 61, 62); nullopt when no level holds a frame
// of `width` x `height` pixels (each at least 1) at `framesPerSecond`.
std::optional<int> levelFor(std::int64_t width, std::int64_t height, double framesPerSecond);

// The profile-and-level text the writer takes (AVVideoProfileLevelKey): 41 → "H264_High_4_1".
QString highProfileLevel(int level);

} // namespace H264Level
