// CMTime: a rational time (value / timescale seconds), and time ranges. Plain values, any thread.
#pragma once

#include <cstdint>

enum : std::uint32_t {
    kCMTimeFlags_Valid = 1u << 0,
};

struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
};

inline constexpr CMTime kCMTimeZero { 0, 1, kCMTimeFlags_Valid };
inline constexpr CMTime kCMTimeInvalid { 0, 0, 0 };

constexpr CMTime CMTimeMake(std::int64_t value, std::int32_t timescale)
{
    return CMTime { value, timescale, timescale > 0 ? kCMTimeFlags_Valid : 0u };
}
constexpr bool CMTIME_IS_VALID(CMTime time) { return (time.flags & kCMTimeFlags_Valid) != 0; }
// Seconds as a double; NaN for an invalid time.
double CMTimeGetSeconds(CMTime time);
// The nearest time in `timescale` units to `seconds`.
CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale);
// -1, 0 or 1, comparing exactly (invalid times sort first).
int CMTimeCompare(CMTime a, CMTime b);
CMTime CMTimeAdd(CMTime a, CMTime b);

struct CMTimeRange {
    CMTime start = kCMTimeInvalid;
    CMTime duration = kCMTimeInvalid;
};

constexpr CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) { return CMTimeRange { start, duration }; }
