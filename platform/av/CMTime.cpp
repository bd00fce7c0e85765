/*
 * Converts, compares and adds rational times, in integers where possible. Only CMTimeAdd's last
 * resort goes through double seconds and may round.
 */
#include "CMTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

double CMTimeGetSeconds(CMTime time)
{
    if (!CMTIME_IS_VALID(time))
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(time.value) / time.timescale;
}

CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return kCMTimeInvalid;
    return CMTimeMake(static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale);
}

int CMTimeCompare(CMTime a, CMTime b)
{
    const bool va = CMTIME_IS_VALID(a), vb = CMTIME_IS_VALID(b);
    // Two invalid times compare equal, whatever their values.
    if (!va || !vb)
        return va == vb ? 0 : (va ? 1 : -1);
    // a.value / a.timescale vs b.value / b.timescale, without overflow for ordinary values.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    // Cross-multiplying avoids division: 1/2 against 2/3 compares 1 × 3 with 2 × 2 and gives -1.
    // Valid timescales are positive, so the order is kept.
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

CMTime CMTimeAdd(CMTime a, CMTime b)
{
    if (!CMTIME_IS_VALID(a) || !CMTIME_IS_VALID(b))
        return kCMTimeInvalid;
    if (a.timescale == b.timescale)
        return CMTimeMake(a.value + b.value, a.timescale);
    const std::int64_t scale = std::lcm<std::int64_t>(a.timescale, b.timescale);
    // 1/600 + 1/1000 has the common scale 3000 and gives 5 + 3 = 8/3000 exactly. A common scale
    // beyond 32 bits cannot be stored, so the sum is rounded to the finer of the two timescales.
    if (scale <= std::numeric_limits<std::int32_t>::max())
        return CMTimeMake(a.value * (scale / a.timescale) + b.value * (scale / b.timescale), static_cast<std::int32_t>(scale));
    return CMTimeMakeWithSeconds(CMTimeGetSeconds(a) + CMTimeGetSeconds(b), std::max(a.timescale, b.timescale));
}
