#include "platform/similarity/ImageFingerprint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

constexpr int kRowLanes = 16; // the frequencies of the row pass, padded for vector steps

double cosineOf(int u, int x) { return std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kHashSide)); }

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

// The cosines cos((2x + 1) u π / 2N) in the order the two passes read them: for each x the row
// pass's frequencies side by side, for each y each hash bit's vertical frequency.
struct DctTables {
    std::array<std::array<float, kRowLanes>, kHashSide> row{};
    std::array<std::array<float, kHashBits>, kHashSide> column{};
    std::array<int, kHashBits> rowFrequency{};
};

const DctTables& dctTables()
{
    static const DctTables tables = [] {
        DctTables t;
        for (int x = 0; x < kHashSide; ++x)
            for (int u = 0; u < kMaxFrequency; ++u)
                t.row[x][u] = static_cast<float>(cosineOf(u, x));
        const auto& frequencies = hashFrequencies();
        for (int i = 0; i < kHashBits; ++i) {
            t.rowFrequency[i] = frequencies[i].first;
            for (int y = 0; y < kHashSide; ++y)
                t.column[y][i] = static_cast<float>(cosineOf(frequencies[i].second, y));
        }
        return t;
    }();
    return tables;
}

// Four floats added or multiplied lane by lane (GCC and Clang vector extension; plain IEEE float
// arithmetic per lane, on any processor).
typedef float Lanes __attribute__((vector_size(16)));

Lanes lanesAt(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Each sum runs over x (then y) in order, as a plain double loop would: the frequencies side by
// side only let four of them go in one vector step.
std::uint64_t dctHashOfPlane(const float* luma32, bool* flat)
{
    const DctTables& tables = dctTables();
    // Row pass: rowDct[y][u] = Σx f(x, y) cos(u, x)
    std::array<std::array<float, kRowLanes>, kHashSide> rowDct{};
    for (int y = 0; y < kHashSide; ++y) {
        const float* row = luma32 + y * kHashSide;
        Lanes sums[kRowLanes / 4] = {};
        for (int x = 0; x < kHashSide; ++x) {
            const Lanes value = Lanes{} + row[x];
            for (int k = 0; k < kRowLanes / 4; ++k)
                sums[k] += value * lanesAt(tables.row[x].data() + 4 * k);
        }
        std::memcpy(rowDct[y].data(), sums, sizeof sums);
    }
    // Column pass: coefficient i = Σy rowDct[y][u_i] cos(v_i, y)
    Lanes sums[kHashBits / 4] = {};
    for (int y = 0; y < kHashSide; ++y) {
        alignas(16) float atU[kHashBits];
        for (int i = 0; i < kHashBits; ++i)
            atU[i] = rowDct[y][tables.rowFrequency[i]];
        for (int k = 0; k < kHashBits / 4; ++k)
            sums[k] += lanesAt(atU + 4 * k) * lanesAt(tables.column[y].data() + 4 * k);
    }
    float coefficients[kHashBits];
    std::memcpy(coefficients, sums, sizeof sums);
    float largest = 0;
    for (float c : coefficients)
        largest = std::max(largest, std::abs(c));
    // A featureless image (no low-frequency pattern of even one grey level) has only rounding
    // noise here; all such images get the same hash.
    *flat = largest < kHashSide * kHashSide / 4.f;
    if (*flat)
        return 0;
    std::array<float, kHashBits> order;
    std::copy(coefficients, coefficients + kHashBits, order.begin());
    std::nth_element(order.begin(), order.begin() + kHashBits / 2, order.end());
    const float upper = order[kHashBits / 2], lower = *std::max_element(order.begin(), order.begin() + kHashBits / 2);
    const float median = (lower + upper) / 2; // 32 bits above it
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
    print.dctHash = dctHashOfPlane(luma.values.data(), &print.flat);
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
    bool ignored = false;
    return dctHashOfPlane(luma.data(), flat ? flat : &ignored);
}

std::optional<ImageFingerprint> fingerprintJpeg(std::span<const std::uint8_t> jpeg, std::string* whyNot)
{
    const std::optional<RgbImage> image = decodeJpegThumbnail(jpeg, kDetailSide, whyNot);
    if (!image)
        return std::nullopt;
    return fingerprintImage(*image);
}

} // namespace similarity
