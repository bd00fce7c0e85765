#include "platform/similarity/BorderTrim.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace similarity {
namespace {

constexpr int kPlainRange = 28;        // levels a channel may vary along a plain line
constexpr double kPlainStep = 2.5;     // mean level change between neighbouring pixels
constexpr double kMinGap = 0.03;       // plain run that separates two parts (share of the side)
constexpr double kMinPart = 0.12;      // a part this long (share of the side) is picture
constexpr double kMinKept = 0.2;       // the content keeps at least this share of each side
constexpr double kFrameContrast = 20;  // levels between a frame and the picture's edge

struct Colour {
    double c[3] = {0, 0, 0};
};

// One line's range of levels per channel, the sum of its level changes between neighbouring
// pixels, and its sums of levels: whole numbers, the same in whatever order the pixels come.
struct LineStats {
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    long steps = 0;
    long sum[3] = {0, 0, 0};

    void add(const std::uint8_t* p)
    {
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min<int>(low[c], p[c]);
            high[c] = std::max<int>(high[c], p[c]);
            sum[c] += p[c];
        }
    }
    void add(const std::uint8_t* p, const std::uint8_t* previous)
    {
        add(p);
        steps += std::abs(int(p[0]) - int(previous[0])) + std::abs(int(p[1]) - int(previous[1])) + std::abs(int(p[2]) - int(previous[2]));
    }
    // Is the line of `count` pixels plain?
    bool plain(int count) const
    {
        for (int c = 0; c < 3; ++c)
            if (high[c] - low[c] > kPlainRange)
                return false;
        return count < 2 || double(steps) / (3.0 * (count - 1)) <= kPlainStep;
    }
    Colour mean(int count) const
    {
        Colour m;
        for (int c = 0; c < 3; ++c)
            m.c[c] = double(sum[c]) / std::max(1, count);
        return m;
    }
};

double difference(const Colour& a, const Colour& b)
{
    return std::max({std::abs(a.c[0] - b.c[0]), std::abs(a.c[1] - b.c[1]), std::abs(a.c[2] - b.c[2])});
}

// The range [begin, end) of the picture among `plain.size()` lines of mean colours `means`. A
// plain band whose colour runs on into the picture's edge (fog, a clear sky) is the picture's own
// and stays.
std::pair<int, int> pictureRange(const std::vector<char>& plain, const std::vector<Colour>& means)
{
    const int n = int(plain.size());
    const int minGap = std::max(1, int(kMinGap * n + 0.5));
    const int minPart = std::max(1, int(kMinPart * n + 0.5));
    // Parts: runs of non-plain lines, joined across plain gaps shorter than minGap.
    struct Part { int begin, end; };
    std::vector<Part> parts;
    int i = 0;
    while (i < n) {
        if (plain[i]) {
            ++i;
            continue;
        }
        int end = i;
        int j = i;
        while (j < n) {
            if (!plain[j]) {
                end = ++j;
                continue;
            }
            int k = j;
            while (k < n && plain[k])
                ++k;
            if (k - j >= minGap || k == n)
                break;
            j = k;
        }
        parts.push_back({i, end});
        i = std::max(end, i + 1);
    }
    int begin = n, end = 0;
    for (const Part& part : parts)
        if (part.end - part.begin >= minPart) {
            begin = std::min(begin, part.begin);
            end = std::max(end, part.end);
        }
    if (begin >= end || end - begin < kMinKept * n)
        return {0, n};
    if (begin > 0 && plain[begin - 1] && difference(means[begin - 1], means[begin]) < kFrameContrast)
        begin = 0;
    if (end < n && plain[end] && difference(means[end], means[end - 1]) < kFrameContrast)
        end = n;
    return {begin, end};
}

// The statistics of each row (axis 1) or column (axis 0) of `box`. The pixels are read row by
// row either way; a column's statistics grow one row at a time.
std::vector<LineStats> lineStats(const RgbImage& image, const ContentBox& box, int axis)
{
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(image.width) * 3;
    std::vector<LineStats> stats(static_cast<std::size_t>(axis == 1 ? box.height : box.width));
    for (int y = 0; y < box.height; ++y) {
        const std::uint8_t* row = image.rgb.data() + (box.y + y) * rowBytes + box.x * 3;
        if (axis == 1) {
            LineStats line;
            line.add(row);
            for (int x = 1; x < box.width; ++x)
                line.add(row + x * 3, row + (x - 1) * 3);
            stats[std::size_t(y)] = line;
        } else if (y == 0) {
            for (int x = 0; x < box.width; ++x)
                stats[std::size_t(x)].add(row + x * 3);
        } else {
            for (int x = 0; x < box.width; ++x)
                stats[std::size_t(x)].add(row + x * 3, row + x * 3 - rowBytes);
        }
    }
    return stats;
}

// Rows (axis 1) or columns (axis 0) of `box`, trimmed.
ContentBox trimAxis(const RgbImage& image, ContentBox box, int axis)
{
    const int count = axis == 1 ? box.width : box.height;
    const std::vector<LineStats> stats = lineStats(image, box, axis);
    std::vector<char> plain(stats.size(), 0);
    std::vector<Colour> means(stats.size());
    for (std::size_t l = 0; l < stats.size(); ++l) {
        plain[l] = stats[l].plain(count);
        means[l] = stats[l].mean(count);
    }
    const auto [begin, end] = pictureRange(plain, means);
    if (axis == 1)
        return {box.x, box.y + begin, box.width, end - begin};
    return {box.x + begin, box.y, end - begin, box.height};
}

} // namespace

ContentBox findContent(const RgbImage& image)
{
    ContentBox box{0, 0, image.width, image.height};
    if (image.width < 8 || image.height < 8)
        return box;
    box = trimAxis(image, box, 1);
    box = trimAxis(image, box, 0);
    return trimAxis(image, box, 1);
}

RgbImage cropImage(const RgbImage& image, const ContentBox& box)
{
    RgbImage result{box.width, box.height, std::vector<std::uint8_t>(std::size_t(box.width) * box.height * 3)};
    for (int y = 0; y < box.height; ++y)
        std::copy_n(image.rgb.data() + (std::size_t(box.y + y) * image.width + box.x) * 3, std::size_t(box.width) * 3,
                    result.rgb.data() + std::size_t(y) * box.width * 3);
    return result;
}

} // namespace similarity
