/*
 * Turns a frame size into a count of 16-pixel macroblocks and tests it against fixed limit tables.
 * Level 4.1 is tried on size alone; after that the larger levels are walked in ascending order,
 * and the first one passing both the size and the rate test wins.
 */
#include "H264Level.h"

#include <cmath>

namespace H264Level {

namespace {

struct Limits {
    int level;
    std::int64_t maxFrameMacroblocks;    // MaxFS
    std::int64_t maxMacroblocksPerSecond; // MaxMBPS
};

constexpr Limits kLevel41 { 41, 8192, 245760 };
// Tried in order for frames level 4.1 cannot hold.
constexpr Limits kLargeFrameLevels[] = {
    { 51, 36864, 983040 },
    { 52, 36864, 2073600 },
    { 60, 139264, 4177920 },
    { 61, 139264, 8355840 },
    { 62, 139264, 16711680 },
};

// The longest side, in macroblocks, a level's frame size allows: floor(sqrt(8 × MaxFS)).
std::int64_t maxSideMacroblocks(const Limits& limits)
{
    // The floating-point root is only a first guess; the two loops settle it in exact integers.
    // For level 4.1, 8 × 8192 = 65536 gives 256 macroblocks, or 4096 pixels.
    auto side = static_cast<std::int64_t>(std::sqrt(double(8 * limits.maxFrameMacroblocks)));
    while (side * side > 8 * limits.maxFrameMacroblocks)
        --side;
    while ((side + 1) * (side + 1) <= 8 * limits.maxFrameMacroblocks)
        ++side;
    return side;
}

bool holdsFrame(const Limits& limits, std::int64_t columns, std::int64_t rows)
{
    const std::int64_t side = maxSideMacroblocks(limits);
    return columns <= side && rows <= side && columns * rows <= limits.maxFrameMacroblocks;
}

} // namespace

std::optional<int> levelFor(std::int64_t width, std::int64_t height, double framesPerSecond)
{
    if (width < 1 || height < 1)
        return std::nullopt;
    const std::int64_t columns = (width + 15) / 16;
    const std::int64_t rows = (height + 15) / 16;
    if (holdsFrame(kLevel41, columns, rows))
        return kLevel41.level;
    // An unknown rate becomes 0 and so passes every rate limit. 3840 x 2160 is 240 x 135 = 32400
    // macroblocks: 972000 a second at 30 frames fits 5.1, 1944000 at 60 needs 5.2.
    const double macroblocksPerSecond = std::isfinite(framesPerSecond) && framesPerSecond > 0
        ? double(columns * rows) * framesPerSecond : 0.0;
    for (const Limits& limits : kLargeFrameLevels)
        if (holdsFrame(limits, columns, rows) && macroblocksPerSecond <= double(limits.maxMacroblocksPerSecond))
            return limits.level;
    return std::nullopt;
}

QString highProfileLevel(int level)
{
    return QStringLiteral("H264_High_%1_%2").arg(level / 10).arg(level % 10);
}

} // namespace H264Level
