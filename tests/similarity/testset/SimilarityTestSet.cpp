/*
 * Generates a labeled set of artificial photos and scores reported pairs against its labels. A
 * seeded generator draws up scene descriptions, render turns each into an image, and variantJpeg
 * derives the copies that make up a family. Scenes in a group deliberately share colours or layout
 * but count as different families, which makes them distractors. Descriptions and family seeds are
 * drawn in sequence before worker threads render and encode, so changing the number or order of
 * draws changes the scenes that follow.
 */
#include "tests/similarity/testset/SimilarityTestSet.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <stdexcept>
#include <thread>

namespace simtest {
namespace {

// Small deterministic generator (the same numbers on every platform).
class Random {
public:
    // Multiplying by a large odd constant spreads neighbouring seeds across the state, and the
    // added 1 lets seed 0 start from a nonzero value.
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Returns the upper 31 bits, because the low bits of such a generator repeat after short
        // cycles. The multiplication above wraps modulo 2^64, which is well defined for unsigned
        // values.
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    // Dividing by 2^31 turns the 31-bit number into a fraction from 0 to just under 1.
    double uniform(double low, double high) { return low + (high - low) * (next() / 2147483648.0); }
    // Returns 0 to n - 1; n must be positive, since 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint64_t m_state;
};

constexpr int kPaletteSize = 6;
using Palette = std::array<QColor, kPaletteSize>;

enum class ShapeKind { Rect, Ellipse, RoundedRect, Triangle, Star, Line };

// Positions scale with width and height separately, sizes with the shorter side, so a shape keeps
// its proportions whatever the picture's aspect ratio.
struct Shape {
    ShapeKind kind;
    QPointF centre;  // relative to width and height
    QSizeF size;     // relative to the shorter side
    double rotation; // degrees
    int colour;      // palette index
    double alpha;
};

struct Text {
    QString words;
    QPointF origin; // relative
    double size;    // relative to height
    int colour;
    bool bold;
};

enum class Background { Linear, Radial, Split, Blobs };

// Holds everything render needs, down to the seed of the grain. The same description thus always
// asks for the same drawing, and a changed copy of it gives a controlled variation.
struct Scene {
    QSize size;
    Palette palette;
    Background background;
    QPointF from, to; // relative gradient / split points
    int backColour0, backColour1;
    std::vector<Shape> shapes;
    std::vector<Text> texts;
    std::vector<std::pair<QPointF, double>> blobs; // relative centre, radius
    int grain;
    std::uint32_t grainSeed;
};

const std::array<const char*, 24> kWords = {
    "Summer", "Lake",  "2019",   "Tessa",  "Market", "Berlin", "Harbour", "Sale 40%",
    "Nord",   "Alpen", "Café",   "Jazz",   "Route 66", "Oslo", "Garden", "Ticket",
    "Zoo",    "Ferry", "Winter", "Museum", "Bakery", "Rome",   "Studio 5", "Kite"};

Palette randomPalette(Random& random)
{
    Palette palette;
    const double baseHue = random.uniform(0, 360);
    for (int i = 0; i < kPaletteSize; ++i) {
        // The hue wraps around the colour circle: a base of 350 plus 100 gives 450 and ends at 90.
        const double hue = std::fmod(baseHue + random.uniform(0, 300), 360);
        palette[i] = QColor::fromHsvF(static_cast<float>(hue / 360), static_cast<float>(random.uniform(0.25, 1.0)),
                                      static_cast<float>(random.uniform(0.15, 1.0)));
    }
    return palette;
}

QString randomWords(Random& random)
{
    QString words = QString::fromUtf8(kWords[random.below(static_cast<int>(kWords.size()))]);
    if (random.below(2))
        words += QLatin1Char(' ') + QString::fromUtf8(kWords[random.below(static_cast<int>(kWords.size()))]);
    return words;
}

QSize randomSize(Random& random)
{
    static const std::array<QSize, 4> sizes = {QSize(480, 360), QSize(360, 480), QSize(420, 420), QSize(512, 288)};
    return sizes[random.below(static_cast<int>(sizes.size()))];
}

// A new scene; its palette is taken as given.
Scene randomScene(Random& random, const Palette& palette)
{
    Scene scene;
    scene.size = randomSize(random);
    scene.palette = palette;
    scene.background = static_cast<Background>(random.below(4));
    // Values in a braced list are evaluated left to right, so x is drawn before y.
    scene.from = {random.uniform(0, 1), random.uniform(0, 1)};
    scene.to = {random.uniform(0, 1), random.uniform(0, 1)};
    // Palette entries 0 and 1 belong to the background. Shapes pick from 2 to 5 and so do not take
    // a background entry, while texts may use any of the six.
    scene.backColour0 = 0;
    scene.backColour1 = 1;
    // Gives 4 to 8 shapes; the text count below gives 1 to 3.
    const int shapeCount = 4 + random.below(5);
    for (int i = 0; i < shapeCount; ++i) {
        Shape shape;
        shape.kind = static_cast<ShapeKind>(random.below(6));
        shape.centre = {random.uniform(0.05, 0.95), random.uniform(0.05, 0.95)};
        shape.size = {random.uniform(0.08, 0.45), random.uniform(0.08, 0.45)};
        shape.rotation = random.uniform(0, 90);
        shape.colour = 2 + random.below(kPaletteSize - 2);
        shape.alpha = random.uniform(0.7, 1.0);
        scene.shapes.push_back(shape);
    }
    const int textCount = 1 + random.below(3);
    for (int i = 0; i < textCount; ++i)
        scene.texts.push_back({randomWords(random), {random.uniform(0.02, 0.6), random.uniform(0.12, 0.95)},
                               random.uniform(0.06, 0.14), random.below(kPaletteSize), random.below(2) == 1});
    // Blobs are drawn from the generator just for this background, so the number of draws a scene
    // takes depends on its kind.
    if (scene.background == Background::Blobs)
        for (int i = 0; i < 12; ++i)
            scene.blobs.push_back({{random.uniform(0, 1), random.uniform(0, 1)}, random.uniform(0.05, 0.25)});
    scene.grain = 3 + random.below(6);
    scene.grainSeed = random.next();
    return scene;
}

// The same layout with other colours and other words.
Scene relayout(const Scene& base, Random& random, const Palette& palette)
{
    // Size, shapes, text positions and palette indices carry over, so the picture keeps its
    // structure while every index may now stand for another colour.
    Scene scene = base;
    scene.palette = palette;
    for (Text& text : scene.texts)
        text.words = randomWords(random);
    scene.grainSeed = random.next();
    return scene;
}

// The same backdrop and palette, the same kind of arrangement, but the things in it moved,
// resized, some replaced, and other words: a second photo of a similar scene, not a copy.
Scene rearranged(const Scene& base, Random& random)
{
    Scene scene = base;
    for (Shape& shape : scene.shapes) {
        // The centre can move up to 0.12 of the width or height and may end up outside the
        // picture, where painting is simply clipped.
        shape.centre += QPointF(random.uniform(-0.12, 0.12), random.uniform(-0.12, 0.12));
        shape.size *= random.uniform(0.8, 1.25);
        shape.rotation += random.uniform(-20, 20);
        // About one shape in three gets a newly drawn kind, which can turn out to be the old one.
        if (random.below(3) == 0)
            shape.kind = static_cast<ShapeKind>(random.below(6));
    }
    for (Text& text : scene.texts) {
        text.words = randomWords(random);
        text.origin += QPointF(random.uniform(-0.1, 0.1), random.uniform(-0.1, 0.1));
    }
    scene.grainSeed = random.next();
    return scene;
}

Palette rotated(const Palette& palette, int shift)
{
    Palette result;
    // With a shift of 2, entry 0 takes colour 2 and entry 5 takes colour 1, as 7 % 6 = 1. A shift
    // of 0 or a multiple of six would change nothing, so makeTestSet passes 1 to 5.
    for (int i = 0; i < kPaletteSize; ++i)
        result[i] = palette[(i + shift) % kPaletteSize];
    return result;
}

QPainterPath shapePath(const Shape& shape, double side)
{
    // The outline is centred on the origin because render moves and turns the painter before
    // drawing it.
    const double w = shape.size.width() * side, h = shape.size.height() * side;
    QPainterPath path;
    switch (shape.kind) {
    case ShapeKind::Rect: path.addRect(-w / 2, -h / 2, w, h); break;
    case ShapeKind::Ellipse: path.addEllipse(QPointF(0, 0), w / 2, h / 2); break;
    case ShapeKind::RoundedRect: path.addRoundedRect(-w / 2, -h / 2, w, h, w / 5, h / 5); break;
    case ShapeKind::Triangle: path.addPolygon(QPolygonF({{-w / 2, h / 2}, {w / 2, h / 2}, {0, -h / 2}})); path.closeSubpath(); break;
    case ShapeKind::Star: {
        QPolygonF star;
        // Ten points 36 degrees apart alternate between the full radius and 0.4 of it, which gives
        // five tips. Since y grows downwards, the minus sign makes the first tip point up.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 ? 0.4 : 1.0) * std::max(w, h) / 2;
            const double a = i * std::numbers::pi / 5;
            star << QPointF(r * std::sin(a), -r * std::cos(a));
        }
        path.addPolygon(star);
        path.closeSubpath();
        break;
    }
    // A line ignores the shape's height and is 3% of the shorter side thick.
    case ShapeKind::Line: path.addRect(-w / 2, -side * 0.015, w, side * 0.03); break;
    }
    return path;
}

void addGrain(QImage& image, int amount, std::uint32_t seed)
{
    Random random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // An amount of 3 gives offsets from -3 to 3. The same offset goes to red, green and
            // blue, so the grain changes brightness rather than hue, apart from clamping. The cast
            // to QRgb requires a 32-bit image.
            const int n = random.below(2 * amount + 1) - amount;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
}

QImage render(const Scene& scene)
{
    // A new QImage has undefined pixels, so each background branch begins by filling the whole
    // rectangle.
    QImage image(scene.size, QImage::Format_RGB32);
    const double w = scene.size.width(), h = scene.size.height(), side = std::min(w, h);
    const QColor c0 = scene.palette[scene.backColour0], c1 = scene.palette[scene.backColour1];
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF from(scene.from.x() * w, scene.from.y() * h), to(scene.to.x() * w, scene.to.y() * h);
    switch (scene.background) {
    case Background::Linear: {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, c0);
        gradient.setColorAt(1, c1);
        painter.fillRect(image.rect(), gradient);
        break;
    }
    case Background::Radial: {
        // This background uses just the first point, as its centre; the second point has no effect
        // here.
        QRadialGradient gradient(from, std::max(w, h) * 0.8);
        gradient.setColorAt(0, c0);
        gradient.setColorAt(1, c1);
        painter.fillRect(image.rect(), gradient);
        break;
    }
    case Background::Split: {
        painter.fillRect(image.rect(), c0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c1);
        // The dividing line runs from the left edge at from.y to the right edge at to.y, and
        // everything below it takes the second colour. The x values are not used.
        painter.drawPolygon(QPolygonF({{0, from.y()}, {w, to.y()}, {w, h}, {0, h}}));
        break;
    }
    case Background::Blobs: {
        QLinearGradient gradient(0, 0, w, h);
        gradient.setColorAt(0, c0);
        gradient.setColorAt(1, c0.darker(140));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(Qt::NoPen);
        for (const auto& [centre, radius] : scene.blobs) {
            QColor blob = c1;
            blob.setAlphaF(0.35f);
            painter.setBrush(blob);
            painter.drawEllipse(QPointF(centre.x() * w, centre.y() * h), radius * side, radius * side);
        }
        break;
    }
    }
    for (const Shape& shape : scene.shapes) {
        QColor colour = scene.palette[shape.colour];
        colour.setAlphaF(static_cast<float>(shape.alpha));
        // Saving and restoring keeps one shape's shift and rotation from adding to the next.
        // Moving before rotating turns the shape about its own centre.
        painter.save();
        painter.translate(shape.centre.x() * w, shape.centre.y() * h);
        painter.rotate(shape.rotation);
        painter.setPen(QPen(colour.darker(150), side * 0.006));
        painter.setBrush(colour);
        painter.drawPath(shapePath(shape, side));
        painter.restore();
    }
    for (const Text& text : scene.texts) {
        QFont font(QStringLiteral("DejaVu Sans"));
        // The smallest text randomScene can draw is 0.06 of a height of 288, or 17 pixels, so the
        // floor of 6 matters only for other descriptions.
        font.setPixelSize(std::max(6, static_cast<int>(text.size * h)));
        font.setBold(text.bold);
        painter.setFont(font);
        painter.setPen(scene.palette[text.colour]);
        painter.drawText(QPointF(text.origin.x() * w, text.origin.y() * h), text.words);
    }
    // Painting has to end before addGrain writes to the pixels directly. The grain comes last and
    // so covers shapes and text as well.
    painter.end();
    addGrain(image, scene.grain, scene.grainSeed);
    return image;
}

QImage decode(const std::vector<std::uint8_t>& bytes, const char* format = nullptr)
{
    // Without a format Qt detects it from the data; the PNG round trip names it explicitly.
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), format);
    if (image.isNull())
        throw std::runtime_error("test set: cannot decode a generated image");
    // The pixel loops cast scan lines to QRgb and rely on this 32-bit format.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage brighter(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Adds 10% and caps at 255: 200 becomes 220, while 240 would be 264 and becomes 255.
            // Bright areas thus lose detail instead of merely shifting.
            auto up = [](int v) { return std::min(255, static_cast<int>(std::lround(v * 1.10))); };
            line[x] = qRgb(up(qRed(p)), up(qGreen(p)), up(qBlue(p)));
        }
    }
    return image;
}

QImage cropped(const QImage& image, Random& random)
{
    const double fraction = random.uniform(0.03, 0.05);
    // The cut is the total for both sides, and left and top decide how it is divided. At 4% a
    // width of 480 loses 19 columns, and left falls between 0 and 19, so the rectangle stays
    // inside the picture and the crop is usually off centre.
    const int cutX = static_cast<int>(std::lround(image.width() * fraction));
    const int cutY = static_cast<int>(std::lround(image.height() * fraction));
    const int left = static_cast<int>(std::lround(cutX * random.uniform(0, 1)));
    const int top = static_cast<int>(std::lround(cutY * random.uniform(0, 1)));
    return image.copy(left, top, image.width() - cutX, image.height() - cutY);
}

QImage captioned(const QImage& source, Random& random)
{
    // A deep copy, so the caption does not reach the base image that later variants are made from.
    QImage image = source.copy();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(9, image.height() / 22));
    painter.setFont(font);
    const QString caption = random.below(2) ? QStringLiteral("IMG_%1").arg(1000 + random.below(9000))
                                            : QStringLiteral("%1.0%2.2023").arg(10 + random.below(18)).arg(1 + random.below(9));
    const QRect box = painter.fontMetrics().boundingRect(caption).adjusted(-4, -2, 4, 2);
    const int margin = image.height() / 40;
    // The two bits choose the corner: the low one right over left, the high one bottom over top,
    // so 0 is top left and 3 is bottom right.
    const int corner = random.below(4);
    const int x = corner % 2 ? image.width() - box.width() - margin : margin;
    const int y = corner / 2 ? image.height() - box.height() - margin : margin;
    const QRect placed(x, y, box.width(), box.height());
    // The box is a little more than half opaque, so the picture still shows through behind the
    // caption.
    painter.fillRect(placed, QColor(0, 0, 0, 140));
    painter.setPen(Qt::white);
    painter.drawText(placed, Qt::AlignCenter, caption);
    return image;
}

std::vector<std::uint8_t> pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100); // stored uncompressed: quick, and still a real PNG
    return {bytes.begin(), bytes.end()};
}

// What the duplicate finder hands the facility: the library image at the scan's target size
// (shorter side 180, aspect fill), JPEG quality 0.1.
std::vector<std::uint8_t> scanThumbnail(const std::vector<std::uint8_t>& libraryJpeg)
{
    const QImage image = decode(libraryJpeg);
    // 480 × 360 becomes 240 × 180 and 360 × 480 becomes 180 × 240. A halved 512 × 288 picture, 256
    // × 144, is enlarged to 320 × 180.
    const QImage small = image.scaled(180, 180, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return encodeJpeg(small, 0.1);
}

constexpr double kLibraryQuality = 0.92;

// Each variant starts from the same uncompressed rendering, so losses do not add up from one to
// the next. Crop and Caption alone draw from the generator; a change to the draws of whichever
// runs first alters the other.
std::vector<std::uint8_t> variantJpeg(const QImage& base, Variant variant, Random& random)
{
    switch (variant) {
    case Variant::Original: return encodeJpeg(base, kLibraryQuality);
    case Variant::Half:
        return encodeJpeg(base.scaled(base.width() / 2, base.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          kLibraryQuality);
    case Variant::Quality10: return encodeJpeg(base, 0.1);
    case Variant::Quality30: return encodeJpeg(base, 0.3);
    case Variant::Crop: return encodeJpeg(cropped(base, random), kLibraryQuality);
    case Variant::Brighter: return encodeJpeg(brighter(base), kLibraryQuality);
    case Variant::PngRoundTrip: {
        // A JPEG photo exported as PNG, later converted back to JPEG.
        const QImage fromJpeg = decode(encodeJpeg(base, kLibraryQuality));
        // The second JPEG pass works on pixels that already carry the first one's losses.
        return encodeJpeg(decode(pngBytes(fromJpeg), "PNG"), kLibraryQuality);
    }
    case Variant::Caption: return encodeJpeg(captioned(base, random), kLibraryQuality);
    }
    // Reached just for a value outside the enum. The empty result would make decode throw as soon
    // as scanThumbnail reads it.
    return {};
}

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
// TurboJPEG allocates the output buffer itself, so it has to be released with tjFree rather than
// delete.
struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

} // namespace

// These names become part of the image names and thus of the identifiers given to the facility, so
// they must stay distinct.
const char* variantName(Variant variant)
{
    switch (variant) {
    case Variant::Original: return "original";
    case Variant::Half: return "half";
    case Variant::Quality10: return "q10";
    case Variant::Quality30: return "q30";
    case Variant::Crop: return "crop";
    case Variant::Brighter: return "brighter";
    case Variant::PngRoundTrip: return "png";
    case Variant::Caption: return "caption";
    }
    return "?";
}

std::vector<std::uint8_t> encodeJpeg(const QImage& source, double quality, bool grey)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::unique_ptr<void, TjDestroy> handle(tjInitCompress());
    // A null pointer with size 0 asks tjCompress2 to allocate a buffer of the size it needs.
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    // Rounds instead of truncating, since 0.29 * 100 comes out just below 29 and would become 28.
    // The clamp keeps the result in the library's range of 1 to 100.
    const int libjpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    // Format_RGB32 is 0xffRRGGBB: bytes B, G, R, X in memory on little-endian machines.
    const int status = tjCompress2(handle.get(), image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                                   image.height(), TJPF_BGRX, &raw, &size, grey ? TJSAMP_GRAY : TJSAMP_420, libjpegQuality, 0);
    // Takes ownership before the status is checked, so the buffer is also freed when the error
    // below is thrown.
    std::unique_ptr<unsigned char, TjFree> buffer(raw);
    if (status != 0)
        throw std::runtime_error(std::string("test set: JPEG encoding failed: ") + tjGetErrorStr2(handle.get()));
    // The bytes are copied into the vector before the buffer is released at the end of the
    // function.
    return {raw, raw + size};
}

QImage randomScene(std::uint32_t seed)
{
    Random random(seed);
    // The palette comes from the same generator ahead of the scene, so the seed alone determines
    // the whole description.
    return render(randomScene(random, randomPalette(random)));
}

TestSet makeTestSet(int groups, std::uint32_t seed)
{
    // Scenes are drawn up sequentially; rendering and encoding the families runs in parallel,
    // each family with its own generator, so the set does not depend on the thread count.
    struct Family {
        Scene scene;
        int group;
        std::uint32_t seed;
    };
    Random random(seed);
    std::vector<Family> families;
    for (int group = 0; group < groups; ++group) {
        const Palette palette = randomPalette(random);
        const Scene a = randomScene(random, palette);
        const Scene sameColours = randomScene(random, palette);
        // The five scenes of a group are the base, another layout in its colours, its layout with
        // the colours swapped around, its layout in new colours, and its contents moved about.
        // Each becomes a family of its own, so a pair between any two of them is a false one.
        const Scene sameLayoutMixed = relayout(a, random, rotated(palette, 1 + random.below(kPaletteSize - 1)));
        const Scene sameLayoutOther = relayout(a, random, randomPalette(random));
        const Scene similarScene = rearranged(a, random);
        // The family's seed is drawn here, before any thread starts, so the variants do not depend
        // on which thread handles them.
        for (const Scene* scene : {&a, &sameColours, &sameLayoutMixed, &sameLayoutOther, &similarScene})
            families.push_back({*scene, group, random.next()});
    }

    TestSet set;
    set.families = static_cast<int>(families.size());
    // Sized before the threads start, so the vector does not reallocate. Each family writes to its
    // own block of slots, which is why the workers need no lock for the images.
    set.images.resize(families.size() * kVariantCount);
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        // The atomic counter hands each family to one worker. The try block is the loop body, so a
        // failed family does not stop the others; an exception leaving a helper thread would end
        // the program.
        for (std::size_t f = next++; f < families.size(); f = next++) try {
            Random variantRandom(families[f].seed);
            const QImage base = render(families[f].scene);
            for (int v = 0; v < kVariantCount; ++v) {
                LabeledImage& image = set.images[f * kVariantCount + v];
                image.variant = static_cast<Variant>(v);
                image.family = static_cast<int>(f);
                image.group = families[f].group;
                char name[64];
                // Family 3 cropped is named f03_crop. The family number and variant together keep
                // the names unique.
                std::snprintf(name, sizeof name, "f%02zu_%s", f, variantName(image.variant));
                image.name = name;
                // Variants are made in a fixed order because they share the family's generator.
                image.libraryJpeg = variantJpeg(base, image.variant, variantRandom);
                image.scanJpeg = scanThumbnail(image.libraryJpeg);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            // A later failure replaces an earlier one, so the caller sees one exception however
            // many families fail.
            failure = std::current_exception();
        }
    };
    {
        // The jthreads join when this block ends, so the failure and the images can be read
        // afterwards without a lock.
        std::vector<std::jthread> helpers;
        // Counting from 1 leaves a share for the calling thread: four hardware threads give three
        // helpers. When the number is unknown and reported as 0, the caller does all the work.
        for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
            helpers.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
    return set;
}

// Counts the true pairs from the labels, then the distinct reported pairs and those that stay
// within one family.
PairScore scorePairs(const TestSet& set, const std::vector<std::pair<std::size_t, std::size_t>>& pairs)
{
    PairScore score;
    std::vector<std::size_t> familySizes(set.families, 0);
    for (const LabeledImage& image : set.images)
        ++familySizes[image.family];
    // A family of 8 images holds 8 * 7 / 2 = 28 pairs; a family of one, or an empty one, adds 0.
    for (std::size_t n : familySizes)
        score.truePairs += n * (n - 1) / 2;
    // Putting the smaller position first merges (3, 7) with (7, 3), and an image paired with
    // itself is dropped.
    std::set<std::pair<std::size_t, std::size_t>> distinct;
    for (auto [a, b] : pairs)
        if (a != b)
            distinct.insert({std::min(a, b), std::max(a, b)});
    score.reportedPairs = distinct.size();
    // A position outside the set makes at() throw instead of reading past the images.
    for (auto [a, b] : distinct)
        if (set.images.at(a).family == set.images.at(b).family)
            ++score.correctPairs;
    return score;
}

} // namespace simtest
