// Internal to platform/av: CMTime <-> FFmpeg time stamps.
#pragma once

#include "CMTime.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <limits>

namespace av {

// An FFmpeg time stamp in `timeBase` as a CMTime, exact whenever the time base allows.
inline CMTime toCMTime(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.den <= 0 || timeBase.num <= 0)
        return kCMTimeInvalid;
    if (timeBase.num == 1)
        return CMTimeMake(value, timeBase.den);
    if (value <= std::numeric_limits<int64_t>::max() / timeBase.num && value >= std::numeric_limits<int64_t>::min() / timeBase.num)
        return CMTimeMake(value * timeBase.num, timeBase.den);
    return CMTimeMake(av_rescale_q(value, timeBase, AVRational { 1, 1000000 }), 1000000);
}

// A CMTime in `timeBase` units (rounded to nearest).
inline int64_t fromCMTime(CMTime time, AVRational timeBase)
{
    if (!CMTIME_IS_VALID(time))
        return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(time.value, AVRational { 1, time.timescale }, timeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

} // namespace av
