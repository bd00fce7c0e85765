#include "platform/similarity/ImageFingerprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace similarity {
namespace {

constexpr int kHashSide = kLumaSide; // side of the luminance image the DCT hash is taken from
constexpr int kHashBits = 64;
constexpr int kMaxFrequency = 11;   // u + v ≤ 10 holds the 64 lowest AC frequencies

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

struct Tap {
    int index;
    float weight;
};

// For each destination sample, the source samples it covers and their share (area average;
// also correct when enlarging).
std::vector<std::vector<Tap>> areaTaps(int sourceSize, int destinationSize)
{
    std::vector<std::vector<Tap>> taps(destinationSize);
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    for (int d = 0; d < destinationSize; ++d) {
        const double begin = d * scale;
        const double end = (d + 1) * scale;
        double total = 0;
        for (int s = static_cast<int>(std::floor(begin)); s < sourceSize && s < end; ++s) {
            const double cover = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            if (cover <= 0)
                continue;
            taps[d].push_back({s, static_cast<float>(cover)});
            total += cover;
        }
        for (Tap& tap : taps[d])
            tap.weight = static_cast<float>(tap.weight / total);
    }
    return taps;
}

Plane resample(const Plane& source, int width, int height)
{
    const auto columns = areaTaps(source.width, width);
    const auto rows = areaTaps(source.height, height);
    Plane wide{width, source.height, std::vector<float>(static_cast<std::size_t>(width) * source.height)};
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const Tap& tap : columns[x])
                sum += tap.weight * source.at(tap.index, y);
            wide.values[static_cast<std::size_t>(y) * width + x] = sum;
        }
    Plane result{width, height, std::vector<float>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const Tap& tap : rows[y])
                sum += tap.weight * wide.at(x, tap.index);
            result.values[static_cast<std::size_t>(y) * width + x] = sum;
        }
    return result;
}

struct YCbCrPlanes {
    Plane y, cb, cr;
};

YCbCrPlanes toYCbCr(const RgbImage& image)
{
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    YCbCrPlanes planes{{image.width, image.height, std::vector<float>(count)},
                       {image.width, image.height, std::vector<float>(count)},
                       {image.width, image.height, std::vector<float>(count)}};
    for (std::size_t i = 0; i < count; ++i) {
        const float r = image.rgb[3 * i], g = image.rgb[3 * i + 1], b = image.rgb[3 * i + 2];
        planes.y.values[i] = 0.299f * r + 0.587f * g + 0.114f * b;
        planes.cb.values[i] = 128.f - 0.168736f * r - 0.331264f * g + 0.5f * b;
        planes.cr.values[i] = 128.f + 0.5f * r - 0.418688f * g - 0.081312f * b;
    }
    return planes;
}

// cos((2x + 1) u π / 2N) for the frequencies the hash uses.
const std::array<std::array<float, kHashSide>, kMaxFrequency>& cosineTable()
{
    static const auto table = [] {
        std::array<std::array<float, kHashSide>, kMaxFrequency> t{};
        for (int u = 0; u < kMaxFrequency; ++u)
            for (int x = 0; x < kHashSide; ++x)
                t[u][x] = static_cast<float>(std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kHashSide)));
        return t;
    }();
    return table;
}

// The 64 lowest AC frequencies (u, v), ordered by u + v, then u.
const std::array<std::pair<int, int>, kHashBits>& hashFrequencies()
{
    static const auto list = [] {
        std::array<std::pair<int, int>, kHashBits> l{};
        int n = 0;
        for (int sum = 1; n < kHashBits; ++sum)
            for (int u = 0; u <= sum && n < kHashBits; ++u)
                l[n++] = {u, sum - u};
        return l;
    }();
    return list;
}

std::uint64_t dctHashOfPlane(const Plane& luma32, bool* flat)
{
    const auto& cosines = cosineTable();
    // Row pass: rowDct[y][u] = Σx f(x, y) cos(u, x)
    std::array<std::array<float, kMaxFrequency>, kHashSide> rowDct{};
    for (int y = 0; y < kHashSide; ++y)
        for (int u = 0; u < kMaxFrequency; ++u) {
            float sum = 0;
            for (int x = 0; x < kHashSide; ++x)
                sum += luma32.at(x, y) * cosines[u][x];
            rowDct[y][u] = sum;
        }
    std::array<float, kHashBits> coefficients{};
    float largest = 0;
    const auto& frequencies = hashFrequencies();
    for (int i = 0; i < kHashBits; ++i) {
        const auto [u, v] = frequencies[i];
        float sum = 0;
        for (int y = 0; y < kHashSide; ++y)
            sum += rowDct[y][u] * cosines[v][y];
        coefficients[i] = sum;
        largest = std::max(largest, std::abs(sum));
    }
    // A featureless image (no low-frequency pattern of even one grey level) has only rounding
    // noise here; all such images get the same hash.
    *flat = largest < kHashSide * kHashSide / 4.f;
    if (*flat)
        return 0;
    std::array<float, kHashBits> sorted = coefficients;
    std::sort(sorted.begin(), sorted.end());
    const float median = (sorted[kHashBits / 2 - 1] + sorted[kHashBits / 2]) / 2; // 32 bits above it
    std::uint64_t hash = 0;
    for (int i = 0; i < kHashBits; ++i)
        if (coefficients[i] > median)
            hash |= std::uint64_t{1} << i;
    return hash;
}

std::uint8_t toByte(float value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

ImageFingerprint fingerprintImage(const RgbImage& image)
{
    ImageFingerprint print;
    const YCbCrPlanes planes = toYCbCr(image);
    const Plane luma = resample(planes.y, kLumaSide, kLumaSide);
    print.dctHash = dctHashOfPlane(luma, &print.flat);
    double sum = 0;
    for (std::size_t i = 0; i < print.luma.size(); ++i) {
        sum += luma.values[i];
        print.luma[i] = toByte(luma.values[i]);
    }
    print.meanLuma = static_cast<float>(sum / print.luma.size());
    const Plane detail = resample(planes.y, kDetailSide, kDetailSide);
    for (std::size_t i = 0; i < print.detail.size(); ++i)
        print.detail[i] = toByte(detail.values[i]);
    const Plane cb = resample(planes.cb, kChromaSide, kChromaSide);
    const Plane cr = resample(planes.cr, kChromaSide, kChromaSide);
    for (std::size_t i = 0; i < print.cb.size(); ++i) {
        print.cb[i] = toByte(cb.values[i]);
        print.cr[i] = toByte(cr.values[i]);
    }
    return print;
}

std::uint64_t dctHashOf(std::span<const float, kLumaSide * kLumaSide> luma, bool* flat)
{
    const Plane plane{kLumaSide, kLumaSide, std::vector<float>(luma.begin(), luma.end())};
    bool ignored = false;
    return dctHashOfPlane(plane, flat ? flat : &ignored);
}

std::optional<ImageFingerprint> fingerprintJpeg(std::span<const std::uint8_t> jpeg, std::string* whyNot)
{
    const std::optional<RgbImage> image = decodeJpegThumbnail(jpeg, kDetailSide, whyNot);
    if (!image)
        return std::nullopt;
    return fingerprintImage(*image);
}

} // namespace similarity
