// Decoding: every format, EXIF orientation, capture dates, scaled decoding, damaged input.
#include "TestImages.h"

#include "platform/graphics/Av1SequenceHeader.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/UIImage.h"

#include <QTemporaryDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ImageDecoding;

namespace {

// ---- formats ---------------------------------------------------------------------------------

struct FormatCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Format format;
    // Largest colour difference allowed in a quadrant's mean. PNG is lossless and gets 0; the
    // lossy formats need room, 12 for JPEG and 20 for WebP and HEIC.
    int tolerance;
};

class DecodeFormat : public ::testing::TestWithParam<FormatCase> {};

// A format without an encoder here gives empty bytes, which the test rejects before it decodes
// anything, so a new case cannot pass by accident.
QByteArray encodeAs(Format format, const QImage& image)
{
    switch (format) {
    case Format::JPEG: return testimg::plainJpeg(image);
    case Format::PNG: return testimg::png(image);
    case Format::WebP: return testimg::webp(image);
    case Format::HEIF: return testimg::heic(image);
    default: return {};
    }
}

TEST_P(DecodeFormat, ProbesAndDecodesUprightPixelsFromDataAndFile)
{
    const FormatCase c = GetParam();
    if (c.format == Format::HEIF && !testimg::canEncodeHeic())
        GTEST_SKIP() << "libheif has no HEVC encoder here, so no HEIC test file can be made";
    const QImage source = testimg::quadrants(64, 48);
    const QByteArray bytes = encodeAs(c.format, source);
    ASSERT_FALSE(bytes.isEmpty());

    QString error;
    // Probing is checked before decoding, because it reports format, size and orientation on its
    // own. For an unturned picture the stored and the upright size are the same.
    const Info info = probeData(bytes, &error);
    ASSERT_TRUE(info.isValid()) << error.toStdString();
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.storedSize, QSize(64, 48));
    EXPECT_EQ(info.uprightSize(), QSize(64, 48));
    EXPECT_EQ(info.orientation, 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.bin"));   // the name says nothing
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes; probeFile() opens the path by itself and could otherwise
    // see a short file.
    file.close();
    const Info fromFile = probeFile(path, &error);
    EXPECT_EQ(fromFile.format, c.format);
    EXPECT_EQ(fromFile.storedSize, QSize(64, 48));

    // Both ways in, from memory and from a file, must give the same result, so they share one set
    // of checks.
    for (const QImage& image : {decodeData(bytes, {}, &error), decodeFile(path, {}, &error)}) {
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        ASSERT_EQ(image.size(), QSize(64, 48));
        // A picture without transparency comes out as RGB32; the transparency test below expects
        // the premultiplied format instead.
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // The 64 x 48 picture has quadrants of 32 x 24, and these are their centres, in the order
        // top left, top right, bottom left, bottom right. Sampling there keeps away from the
        // edges, where lossy formats mix neighbouring colours.
        const QPoint centres[] = {{16, 12}, {48, 12}, {16, 36}, {48, 36}};
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(testimg::colorNear(testimg::meanColor(image, centres[q].x(), centres[q].y()),
                                           testimg::quadrantColor(q), c.tolerance))
                << c.name << " quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat,
                         ::testing::Values(FormatCase{"JPEG", Format::JPEG, 12}, FormatCase{"PNG", Format::PNG, 0},
                                           FormatCase{"WebP", Format::WebP, 20}, FormatCase{"HEIC", Format::HEIF, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterized tests are registered as Formats/DecodeFormat, so this plain test can use the
// same suite name without mixing fixtures.
TEST(DecodeFormat, PngTransparencyIsKeptPremultiplied)
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(qRgba(200, 100, 50, 128));
    const QByteArray bytes = testimg::png(image);
    const Info info = probeData(bytes);
    EXPECT_TRUE(info.hasAlpha);
    const QImage decoded = decodeData(bytes);
    ASSERT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(decoded.pixel(5, 5)), 128);
    // Premultiplying rounds: 200 * 128 / 255 is stored as 100, and turning that back gives 100 *
    // 255 / 128, about 199. An exact comparison with 200 would fail, hence the margin of 2.
    EXPECT_NEAR(qRed(qUnpremultiply(decoded.pixel(5, 5))), 200, 2);
}

// ---- EXIF orientation ------------------------------------------------------------------------

enum class Container { JPEG, PNG, WebP, HEIC };

// `orientation` is the EXIF value, 1 to 8; from 5 on, the stored picture has width and height
// swapped.
struct OrientationCase {
    Container container;
    int orientation;
};

class Orientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(Orientation, DecodedPixelsAndSizeAreUpright)
{
    const auto [container, o] = GetParam();
    // The sides differ and so do the four colours, so a missed quarter turn shows in the size and
    // a wrong turn or mirroring in the quadrants.
    const QImage upright = testimg::quadrants(64, 32);
    QByteArray bytes;
    switch (container) {
    case Container::JPEG:
        // storedFor() gives the pixels as a camera would store them for this orientation, and the
        // EXIF block carries the value that turns them back. Decoding must undo exactly what was
        // done here.
        bytes = testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, o)), testimg::exifBlock(o));
        break;
    case Container::PNG:
        bytes = testimg::pngWithExif(testimg::png(testimg::storedFor(upright, o)), testimg::exifBlock(o));
        break;
    case Container::WebP: {
        const QImage stored = testimg::storedFor(upright, o);
        // The size passed along is that of the stored pixels. For orientations 5 and 8 it is 32 x
        // 64, not the upright 64 x 32.
        bytes = testimg::webpWithExif(testimg::webp(stored), stored.size(), testimg::exifBlock(o));
        break;
    }
    case Container::HEIC:
        if (!testimg::canEncodeHeic())
            GTEST_SKIP() << "libheif has no HEVC encoder here, so no HEIC test file can be made";
        bytes = testimg::heic(testimg::storedFor(upright, o), o);
        break;
    }
    QString error;
    const Info info = probeData(bytes, &error);
    ASSERT_TRUE(info.isValid()) << error.toStdString();
    EXPECT_EQ(info.uprightSize(), QSize(64, 32));
    // HEIC is left out because its rotation belongs to the container: the probed size is already
    // turned, as the HEIC size test further down shows. The upright size above holds for every
    // container.
    if (container != Container::HEIC) {
        EXPECT_EQ(info.orientation, o);
    }

    const QImage decoded = decodeData(bytes, {}, &error);
    ASSERT_EQ(decoded.size(), QSize(64, 32)) << error.toStdString();
    const QPoint centres[] = {{16, 8}, {48, 8}, {16, 24}, {48, 24}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(testimg::colorNear(testimg::meanColor(decoded, centres[q].x(), centres[q].y()),
                                       testimg::quadrantColor(q), 25))
            << "orientation " << o << " quadrant " << q;

    // The image handle reports the same upright size, and its scaled decoding is upright too.
    const UIImagePtr image = UIImage::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSizeF(64, 32));
    // Fitting 64 x 32 into 32 x 32 is limited by the width, so both sides are halved to 32 x 16. A
    // decoder that scaled before minding the orientation could return 16 x 32.
    const QImage half = image->qImage(Request{QSize(32, 32), Scaling::Fit});
    ASSERT_EQ(half.size(), QSize(32, 16));
    // (24, 4) is the centre of the top right quadrant in the 32 x 16 picture. The patch is small
    // because a quadrant is only 16 x 8 here.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(half, 24, 4, 3, 3), testimg::quadrantColor(1), 30));
}

// JPEG goes through all eight orientations. The other containers get a sample that holds at least
// one quarter turn and one mirrored case each, since reading the value differs by container.
std::vector<OrientationCase> orientationCases()
{
    std::vector<OrientationCase> cases;
    for (int o = 1; o <= 8; ++o)
        cases.push_back({Container::JPEG, o});
    for (int o : {3, 6, 7})
        cases.push_back({Container::PNG, o});
    for (int o : {5, 8})
        cases.push_back({Container::WebP, o});
    for (int o : {6, 2})
        cases.push_back({Container::HEIC, o});
    return cases;
}

std::string orientationName(const ::testing::TestParamInfo<OrientationCase>& info)
{
    // Indexed by the number of the Container value, so the order must follow the enum. {PNG, 6}
    // becomes "PNG_6"; each pair may appear only once, as test names must differ.
    static const char* names[] = {"JPEG", "PNG", "WebP", "HEIC"};
    return std::string(names[int(info.param.container)]) + "_" + std::to_string(info.param.orientation);
}

INSTANTIATE_TEST_SUITE_P(Exif, Orientation, ::testing::ValuesIn(orientationCases()), orientationName);

TEST(Orientation, OutOfRangeValueMeansNoRotation)
{
    // EXIF defines 1 to 8, so 9 must be read as 1. A wrongly applied quarter turn would show as 20
    // x 40.
    const QByteArray bytes = testimg::withExif(testimg::plainJpeg(testimg::quadrants(40, 20)), testimg::exifBlock(9));
    const Info info = probeData(bytes);
    EXPECT_EQ(info.orientation, 1);
    EXPECT_EQ(decodeData(bytes).size(), QSize(40, 20));
}

// ---- capture date ----------------------------------------------------------------------------

TEST(CaptureDate, ReadsDateTimeOriginalWithAndWithoutOffset)
{
    const QByteArray jpeg = testimg::plainJpeg(testimg::quadrants(16, 16));

    const Info local = probeData(testimg::withExif(jpeg, testimg::exifBlock(1, QStringLiteral("2021:06:05 14:30:09"))));
    ASSERT_TRUE(local.captureDate.isValid());
    EXPECT_EQ(local.captureDate.date(), QDate(2021, 6, 5));
    EXPECT_EQ(local.captureDate.time(), QTime(14, 30, 9));
    // Without an offset the text is a wall-clock time, so date and time are compared as they
    // stand. The test then gives the same result in any time zone.
    EXPECT_EQ(local.captureDate.timeSpec(), Qt::LocalTime);

    const Info zoned = probeData(testimg::withExif(
        jpeg, testimg::exifBlock(6, QStringLiteral("2019:12:31 23:00:00"), QStringLiteral("+02:00"))));
    // 23:00 at +02:00 is 21:00 UTC. Comparing in UTC checks that the offset was used and with the
    // right sign.
    EXPECT_EQ(zoned.captureDate.toUTC(), QDateTime(QDate(2019, 12, 31), QTime(21, 0), QTimeZone::utc()));
    // Date and orientation come from the same block, and reading one must not lose the other.
    EXPECT_EQ(zoned.orientation, 6);

    EXPECT_FALSE(probeData(jpeg).captureDate.isValid());
    // Month 0 and day 0 are no calendar date, so the result must be an invalid date and not some
    // default.
    EXPECT_FALSE(probeData(testimg::withExif(jpeg, testimg::exifBlock(1, QStringLiteral("0000:00:00 00:00:00"))))
                     .captureDate.isValid());
}

TEST(CaptureDate, ReadsTheExifItemOfHeic)
{
    if (!testimg::canEncodeHeic())
        GTEST_SKIP() << "libheif has no HEVC encoder here, so no HEIC test file can be made";
    // The EXIF item is handed to the encoder, as it is an item of its own inside a HEIC. 04:05:06
    // at -05:00 is 09:05:06 UTC, the value expected below from memory and from the file.
    const QByteArray bytes = testimg::heic(testimg::photoLike(320, 240), 1,
                                           testimg::exifBlock(1, QStringLiteral("2022:02:03 04:05:06"), QStringLiteral("-05:00")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.heic"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QDateTime expected(QDate(2022, 2, 3), QTime(9, 5, 6), QTimeZone::utc());
    EXPECT_EQ(probeData(bytes).captureDate.toUTC(), expected);
    EXPECT_EQ(probeFile(path).captureDate.toUTC(), expected);
    EXPECT_EQ(probeFile(path).storedSize, QSize(320, 240));
}

// ---- scaled decoding -------------------------------------------------------------------------

TEST(ScaledDecoding, PicksTheSmallestDctScaleThatIsLargeEnough)
{
    // `expected` is the smallest of full size, 1/2, 1/4 and 1/8 with both sides at least as large
    // as `minimum`. For 4001 x 2999, 1/8 gives 500.125 x 374.875, rounded up to 501 x 375, which
    // covers 500 x 374.
    struct Case { QSize stored, minimum, expected; };
    const Case cases[] = {
        {{4000, 3000}, {2000, 1500}, {2000, 1500}},   // 1/2
        {{4000, 3000}, {1000, 750}, {1000, 750}},     // 1/4
        {{4000, 3000}, {1001, 750}, {2000, 1500}},    // 1/4 is one pixel short
        {{4000, 3000}, {300, 300}, {500, 375}},       // 1/8
        {{4000, 3000}, {100, 100}, {500, 375}},       // nothing below 1/8
        {{4000, 3000}, {4000, 3000}, {4000, 3000}},   // full size
        {{4001, 2999}, {500, 374}, {501, 375}},       // scaled sizes round up
        {{4000, 3000}, {}, {4000, 3000}},             // no minimum: full size
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphics_detail::jpegScaledSize(c.stored, c.minimum), c.expected)
            << c.stored.width() << "x" << c.stored.height() << " min " << c.minimum.width() << "x" << c.minimum.height();
}

TEST(ScaledDecoding, ResultSizesFollowTheRequest)
{
    // Fit keeps the picture inside the target, Fill makes it cover the target, and Exact ignores
    // the proportions. Filling 200 x 200 from 1600 x 1200 needs the larger factor, 200 / 1200, so
    // the width is 266.7, rounded to 267. Fitting into 300 x 100 takes the smaller factor, 100 /
    // 1200, and gives 133 x 100.
    struct Case { QSize target; Scaling scaling; QSize expected; };
    const Case cases[] = {
        {{200, 200}, Scaling::Fit, {200, 150}},
        {{200, 200}, Scaling::Fill, {267, 200}},
        {{300, 100}, Scaling::Fit, {133, 100}},
        {{3000, 3000}, Scaling::Fit, {1600, 1200}},    // never enlarged
        {{1600, 1200}, Scaling::Fill, {1600, 1200}},
        {{100, 100}, Scaling::Exact, {100, 100}},
        {{}, Scaling::Fit, {1600, 1200}},
    };
    const QByteArray bytes = testimg::plainJpeg(testimg::photoLike(1600, 1200), 90);
    const QImage full = decodeData(bytes);
    ASSERT_EQ(full.size(), QSize(1600, 1200));
    for (const Case& c : cases) {
        const Request request{c.target, c.scaling};
        // The size is worked out without decoding here, and the decoded picture must then have
        // just that size, so callers can rely on resultSize() beforehand.
        EXPECT_EQ(resultSize(QSize(1600, 1200), request), c.expected);
        const QImage scaled = decodeData(bytes, request);
        ASSERT_EQ(scaled.size(), c.expected);
        // The DCT shortcut gives the same picture as decoding fully and resampling.
        const QImage reference = full.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Two ways of scaling do not agree bit for bit, so the pictures are compared by
        // signal-to-noise ratio, in which higher means closer.
        EXPECT_GT(testimg::psnr(scaled, reference), 30.0) << c.expected.width() << "x" << c.expected.height();
    }
}

// Cover takes a JPEG's DCT scaling as it comes (the smallest that covers the Fill size); other
// formats and orientations as Fill would.
TEST(ScaledDecoding, CoverKeepsTheDctScalingOfAJpeg)
{
    // For 1024 x 748 and a 64 x 64 target the Fill size is 88 x 64. At 1/8 the JPEG is 128 x 94,
    // which covers it and is kept. For 96 x 96 the Fill size is 131 x 96, wider than 128, so 1/4
    // is taken: 256 x 187.
    struct Case { const char* name; QByteArray bytes; QSize target; QSize expected; };
    const QImage photo = testimg::photoLike(1024, 748);
    const QImage upright = testimg::photoLike(748, 1024);
    const Case cases[] = {
        {"1/8 covers", testimg::plainJpeg(photo, 90), {64, 64}, {128, 94}},
        {"1/8 too small, 1/4", testimg::plainJpeg(photo, 90), {96, 96}, {256, 187}},
        {"already within", testimg::plainJpeg(photo, 90), {2000, 2000}, {1024, 748}},
        {"turned by EXIF", testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, 6)), testimg::exifBlock(6)), {64, 64}, {94, 128}},
        {"PNG: the Fill size", testimg::png(photo), {64, 64}, {88, 64}},
    };
    for (const Case& c : cases) {
        const QImage image = decodeData(c.bytes, Request{c.target, Scaling::Cover});
        EXPECT_EQ(image.size(), c.expected) << c.name;
        // The full decode is scaled to the size that came out, so this compares the content only;
        // the size itself was checked above.
        const QImage reference = decodeData(c.bytes).scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(testimg::psnr(image, reference), 25.0) << c.name;
    }
}

TEST(ScaledDecoding, TargetIsUprightForRotatedPhotos)
{
    const QImage upright = testimg::quadrants(800, 400);
    const QByteArray bytes = testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, 6)), testimg::exifBlock(6));
    // The stored pixels are 400 x 800. Fitting the target to those would give 50 x 100, so 100 x
    // 50 shows that the box applies to the turned picture.
    const QImage thumb = decodeData(bytes, Request{QSize(100, 100), Scaling::Fit});
    ASSERT_EQ(thumb.size(), QSize(100, 50));
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(thumb, 75, 12, 3, 3), testimg::quadrantColor(1), 25));
}

// ---- damaged input ---------------------------------------------------------------------------

QByteArray withSofSize(QByteArray jpeg, int width, int height)
{
    for (int i = 2; i + 8 < jpeg.size(); ++i) {
        // Finds the frame header of a baseline (C0) or progressive (C2) JPEG. After the two marker
        // bytes come two of length and one of precision, so the height is at 5 and 6 and the width
        // at 7 and 8, high byte first. 60000 is written as EA 60.
        if (quint8(jpeg[i]) == 0xFF && (quint8(jpeg[i + 1]) == 0xC0 || quint8(jpeg[i + 1]) == 0xC2)) {
            jpeg[i + 5] = char(height >> 8), jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8), jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    // Without a frame header the result is empty.
    return {};
}

// Rewrites every 'ispe' (declared image size) box of a HEIC, leaving the coded stream as it was.
QByteArray withIspeSize(QByteArray heic, int width, int height)
{
    // Writes a 32-bit number with the high byte first, as box fields are stored: 480 becomes 00 00
    // 01 E0.
    const auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            heic[at + i] = char(v >> (24 - 8 * i));
    };
    // Looks for the type name in the raw bytes instead of walking the boxes. The new values are as
    // long as the old ones, so no box length or offset has to change.
    for (qsizetype at = heic.indexOf("ispe"); at >= 0 && at + 12 <= heic.size(); at = heic.indexOf("ispe", at + 4)) {
        put32(at + 8, quint32(width));    // after the type and the version/flags word
        put32(at + 12, quint32(height));
    }
    return heic;
}

// The SPS NAL unit in a HEIC's 'hvcC' record.
QByteArray hvcCSps(const QByteArray& heic)
{
    // Skips the four letters of the type and the 22 bytes of fixed fields before the number of
    // arrays. The record must be present, since a failed search is not noticed.
    qsizetype at = heic.indexOf("hvcC") + 4 + 22;
    const int arrays = quint8(heic[at++]);
    for (int a = 0; a < arrays; ++a) {
        // The low six bits hold the NAL unit type; the bits above them are flags. The two bytes
        // that follow count the units in this array.
        const int type = quint8(heic[at]) & 0x3F;
        const int units = quint8(heic[at + 1]) << 8 | quint8(heic[at + 2]);
        at += 3;
        for (int u = 0; u < units; ++u) {
            const int length = quint8(heic[at]) << 8 | quint8(heic[at + 1]);
            // 33 is the sequence parameter set, the unit that holds the coded picture size. It is
            // returned without its two length bytes.
            if (type == 33)
                return heic.mid(at + 2, length);
            at += 2 + length;
        }
    }
    return {};
}

// `heic` with the start of its image data overwritten by `sps` as a NAL unit of its own, the rest
// of the first NAL unit left behind a length of its own, so every length still adds up.
QByteArray withSpsInData(QByteArray heic, const QByteArray& sps)
{
    // The media data starts right after the type name, and its first four bytes are taken as the
    // length of the first NAL unit.
    const qsizetype data = heic.indexOf("mdat") + 4;
    const auto length = [&](qsizetype at) {
        return qsizetype(quint8(heic[at]) << 24 | quint8(heic[at + 1]) << 16 | quint8(heic[at + 2]) << 8
                         | quint8(heic[at + 3]));
    };
    const auto put32 = [&](qsizetype at, qsizetype v) {
        for (int i = 0; i < 4; ++i)
            heic[at + i] = char(v >> (24 - 8 * i));
    };
    const qsizetype first = length(data);
    // One unit of L bytes becomes two, of S and L - S - 4 bytes, each behind its own four-byte
    // length. With L = 1000 and S = 40 that is 4 + 40 + 4 + 956 = 1004 bytes, as many as before.
    // The first unit must therefore be at least S + 4 bytes long.
    put32(data, sps.size());
    heic.replace(data + 4, sps.size(), sps);
    put32(data + 4 + sps.size(), first - sps.size() - 4);
    return heic;
}

struct DamagedCase {
    const char* name;
    // A function and not the bytes, so a picture is encoded only when its test runs and not while
    // the list of cases is built.
    std::function<QByteArray()> make;
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, GivesNoImageAndAReason)
{
    const QByteArray bytes = GetParam().make();
    QTemporaryDir dir;
    // Every input gets a .jpg name, the PNG, WebP and HEIC ones too, so a refusal has to come from
    // the content.
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QString error;
    EXPECT_TRUE(decodeData(bytes, {}, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    // The file is decoded with a small target, so the scaled path has to refuse the input as well
    // as the full one above. `error` was cleared to make sure this call gives its own reason.
    EXPECT_TRUE(decodeFile(path, Request{QSize(64, 64)}, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(verifyData(bytes));
    // The image class reports failure as a null pointer, so a caller never holds an image that
    // cannot be decoded.
    EXPECT_EQ(UIImage::imageWithData(bytes), nullptr);
    EXPECT_EQ(UIImage::imageWithContentsOfFile(path), nullptr);
}

std::vector<DamagedCase> damagedCases()
{
    // The cases below capture this helper by value, because they are called after this function
    // has returned.
    const auto jpeg = [] { return testimg::plainJpeg(testimg::photoLike(320, 240), 90); };
    // The garbage case passes its length, 4 + 23 = 27, because it contains a zero byte at which a
    // plain C string would end.
    return {
        {"ZeroBytes", [] { return QByteArray(); }},
        {"TextNamedJpg", [] { return QByteArray("this is a text file, not a photo\n"); }},
        {"JpegTruncatedHalfway", [=] { const QByteArray b = jpeg(); return b.left(b.size() / 2); }},
        {"JpegHeaderOnly", [=] { return jpeg().left(700); }},
        {"JpegClaiming60000Square", [=] { return withSofSize(jpeg(), 60000, 60000); }},
        {"JpegSoiThenGarbage", [] { return QByteArray("\xFF\xD8\xFF\x00garbage garbage garbage", 27); }},
        {"PngTruncated", [] { const QByteArray b = testimg::png(testimg::photoLike(200, 150)); return b.left(b.size() / 2); }},
        {"PngHeaderOnly", [] { return testimg::png(testimg::photoLike(50, 50)).left(40); }},
        {"WebpTruncated", [] { const QByteArray b = testimg::webp(testimg::photoLike(200, 150)); return b.left(b.size() / 2); }},
        {"HeicTruncated", [] {
             // A machine without the encoder gets text here, which must be refused as well, so the
             // case still passes without a skip.
             if (!testimg::canEncodeHeic())
                 return QByteArray("no HEIC encoder: stands in as text");
             const QByteArray b = testimg::heic(testimg::photoLike(128, 96));
             return b.left(b.size() / 2);
         }},
        // A few changed bytes make the container declare a small picture while the HEVC stream
        // codes a large one; decoding would cost the large picture's time and memory.
        {"HeicCodedLargerThanDeclared", [] {
             if (!testimg::canEncodeHeic())
                 return QByteArray("no HEIC encoder: stands in as text");
             // The stream codes 1024 x 768 while the container now says 64 x 48. A check of the
             // declared size alone would let it through.
             return withIspeSize(testimg::heic(testimg::photoLike(1024, 768)), 64, 48);
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, Damaged, ::testing::ValuesIn(damagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Damaged, SixtyThousandSquareHeaderIsRefusedByProbeWithTheLimit)
{
    const QByteArray bytes = withSofSize(testimg::plainJpeg(testimg::quadrants(32, 32)), 60000, 60000);
    QString error;
    // 60000 x 60000 is 3600 megapixels. The limit must already apply while probing, before memory
    // for the pixels is asked for.
    EXPECT_FALSE(probeData(bytes, &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("200-megapixel"))) << error.toStdString();
}

TEST(Damaged, HeicIsCheckedAgainstTheSizeItsStreamCodes)
{
    if (!testimg::canEncodeHeic())
        GTEST_SKIP() << "libheif has no HEVC encoder here, so no HEIC test file can be made";
    // Odd sizes are coded rounded up to whole coding blocks, and a declared size a little off
    // the coded one is not refused. libheif declares a rotated image's size after the rotation.
    for (const auto& [size, orientation] : {std::pair{QSize(101, 75), 1}, std::pair{QSize(640, 480), 1},
                                            std::pair{QSize(640, 480), 6}, std::pair{QSize(640, 480), 3}}) {
        QString error;
        const QByteArray heic = testimg::heic(testimg::photoLike(size.width(), size.height()), orientation);
        // Orientations from 5 on swap the sides: 640 x 480 with orientation 6 is probed and
        // decoded as 480 x 640.
        const QSize upright = orientation >= 5 ? size.transposed() : size;
        EXPECT_EQ(probeData(heic, &error).storedSize, upright) << error.toStdString();
        EXPECT_EQ(decodeData(heic, {}, &error).size(), upright) << error.toStdString();
        if (orientation == 1) {
            const QSize wider(size.width() + 60, size.height());
            // Probing reports the declared size and not the coded one: the 101 x 75 picture gives
            // 161 x 75.
            EXPECT_EQ(probeData(withIspeSize(heic, wider.width(), wider.height()), &error).storedSize, wider);
        }
    }
    // A larger picture coded in the configuration record or in the image data.
    const QByteArray small = testimg::heic(testimg::photoLike(640, 480));
    const QByteArray largeSps = hvcCSps(testimg::heic(testimg::photoLike(1280, 960)));
    ASSERT_FALSE(largeSps.isEmpty());
    const QByteArray own = hvcCSps(small);
    // The control for the case below. Splicing in the picture's own parameter set changes the data
    // but not the coded size, so it must still pass; the refusal with the larger set is then due
    // to its size and not to the splice.
    EXPECT_TRUE(probeData(withSpsInData(small, own)).isValid());
    for (const auto& [bytes, message] :
         {std::pair{withIspeSize(small, 320, 480), "codes a 640 x 480 picture but declares 320 x 480"},
          std::pair{withSpsInData(small, largeSps), "codes a 1280 x 960 picture but declares 640 x 480"}}) {
        QString error;
        EXPECT_FALSE(probeData(bytes, &error).isValid());
        // The message names both sizes, which shows that the check compared them and that the file
        // was not refused for another reason.
        EXPECT_TRUE(error.contains(QLatin1String(message))) << error.toStdString();
    }
}

// Sequence header OBUs as AV1 encoders write them, each with the largest frame it allows.
TEST(Damaged, Av1SequenceHeadersGiveTheirLargestFrame)
{
    const struct {
        const char* encoder;
        const char* obuHex;
        QSize size;
    } cases[] = {
        {"libaom through libheif, a still picture's reduced header", "0a0a192627fefb0408081a10", QSize(640, 480)},
        {"libaom, 4:4:4 video", "0a0e2000002d4cffb3ccaf92021a0040", QSize(1280, 720)},
        {"libaom, timing info and a decoder model",
         "0a1e040000000400000065780000000a53000021afc8afc85eabbfc3732be401", QSize(1920, 1080)},
        {"rav1e", "0a0e200000faa67fd9e210ad02020250", QSize(1280, 720)},
        {"rav1e, 12 megapixels", "0a0f000000faefe7eedc42159020202140", QSize(4000, 3000)},
        {"SVT-AV1", "0a0b0000002d4cffb3cfbf9004", QSize(1280, 720)},
    };
    for (const auto& c : cases) {
        const QByteArray obu = QByteArray::fromHex(c.obuHex);
        const auto header = graphics_detail::av1ObuHeader(obu);
        ASSERT_TRUE(header) << c.encoder;
        EXPECT_EQ(header->type, graphics_detail::kAv1SequenceHeaderObu) << c.encoder;
        // The size field must be present and cover the rest of the bytes exactly. The first row
        // has 12 bytes: a header of 2, and a payload size of 0a, which is 10. A header without a
        // size counts as 0 and fails.
        ASSERT_EQ(header->payloadSize.value_or(0), quint64(obu.size() - header->headerSize)) << c.encoder;
        EXPECT_EQ(graphics_detail::av1SequenceHeaderMaxFrameSize(obu.mid(header->headerSize)), c.size) << c.encoder;
        // Cut short, it gives no size rather than a wrong one.
        EXPECT_EQ(graphics_detail::av1SequenceHeaderMaxFrameSize(obu.mid(header->headerSize, 3)), std::nullopt)
            << c.encoder;
    }
}

TEST(Damaged, AvifIsCheckedAgainstTheSizeItsStreamCodes)
{
    if (!testimg::canEncodeAvif())
        GTEST_SKIP() << "libheif has no AV1 encoder here, so no AVIF test file can be made";
    for (const auto& [size, orientation] : {std::pair{QSize(101, 75), 1}, std::pair{QSize(640, 480), 6}}) {
        QString error;
        const QByteArray avif = testimg::avif(testimg::photoLike(size.width(), size.height()), orientation);
        // As for HEIC, the probed size is the one after rotation, so orientation 6 expects 480 x
        // 640.
        const QSize upright = orientation >= 5 ? size.transposed() : size;
        EXPECT_EQ(probeData(avif, &error).storedSize, upright) << error.toStdString();
        EXPECT_EQ(decodeData(avif, {}, &error).size(), upright) << error.toStdString();
    }
    // libheif writes the sequence header into the image data only (none in the 'av1C' record).
    const QByteArray avif = testimg::avif(testimg::photoLike(640, 480));
    QString error;
    EXPECT_FALSE(probeData(withIspeSize(avif, 320, 240), &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("codes a 640 x 480 picture but declares 320 x 240"))) << error.toStdString();
}

// A progressive JPEG whose first scan is repeated `copies` more times. Each repeat is decoded
// over the whole picture again, so a small file can cost minutes.
QByteArray withRepeatedFirstScan(const QByteArray& jpeg, int copies)
{
    // FF DA starts a scan. The input must contain one, as a failed search is not handled.
    const qsizetype start = jpeg.indexOf("\xFF\xDA");
    qsizetype end = start + 2;
    // Walks to the next real marker. Inside a scan FF 00 stands for a data byte FF, and FF D0 to
    // FF D7 are restart markers that belong to the scan, so neither ends it. The mask F8 maps all
    // eight restart markers to D0.
    while (end + 1 < jpeg.size()
           && !(quint8(jpeg[end]) == 0xFF && quint8(jpeg[end + 1]) != 0 && (quint8(jpeg[end + 1]) & 0xF8) != 0xD0))
        ++end;
    const QByteArray scan = jpeg.mid(start, end - start);
    // The original scan is part of the left piece, so 20 copies make 21 scans in a row. The later
    // scans follow unchanged.
    return jpeg.left(end) + scan.repeated(copies) + jpeg.mid(end);
}

TEST(Damaged, ProgressiveJpegWithEndlessScansIsRefused)
{
    const QByteArray progressive = testimg::plainJpeg(testimg::photoLike(64, 48), 90, true);
    EXPECT_EQ(decodeData(progressive).size(), QSize(64, 48));
    // Twenty repeats must still decode, so a limit set too low fails here and one set too high
    // fails below. The exact limit is left open between the two.
    EXPECT_EQ(decodeData(withRepeatedFirstScan(progressive, 20)).size(), QSize(64, 48));
    QString error;
    EXPECT_TRUE(decodeData(withRepeatedFirstScan(progressive, 1000), {}, &error).isNull());
    EXPECT_TRUE(error.contains(QLatin1String("scans"))) << error.toStdString();
}

TEST(Damaged, HeicGridIsCheckedAgainstTheSizeItDeclares)
{
    if (!testimg::canEncodeHeic())
        GTEST_SKIP() << "libheif has no HEVC encoder here, so no HEIC test file can be made";
    // A sound 2 x 2 grid of one tile decodes to the tile four times, every time (libheif decoding
    // tiles on several threads at once misplaced rows in most decodes).
    const QImage tile = testimg::quadrants(64, 48);
    // Two by two tiles of 64 x 48 make 128 x 96. The first size is what the container declares,
    // the second what the grid data asks for; here they agree.
    const QByteArray grid = testimg::heicGrid(tile, 2, 2, QSize(128, 96), QSize(128, 96));
    for (int round = 0; round < 10; ++round) {
        const QImage image = decodeData(grid);
        ASSERT_EQ(image.size(), QSize(128, 96));
        // Each cell must show all four colours of the tile. Quadrant 3 of the cell at (64, 48) is
        // sampled at (64 + 48, 48 + 36) = (112, 84), so a tile or row in the wrong place gives a
        // wrong colour.
        for (const QPoint cell : {QPoint(0, 0), QPoint(64, 0), QPoint(0, 48), QPoint(64, 48)})
            for (int q = 0; q < 4; ++q)
                ASSERT_TRUE(testimg::colorNear(
                    testimg::meanColor(image, cell.x() + 16 + 32 * (q % 2), cell.y() + 12 + 24 * (q / 2)),
                    testimg::quadrantColor(q), 40))
                    << "round " << round << ", cell " << cell.x() << "," << cell.y() << ", quadrant " << q;
    }
    // Grid data asking for a larger output than the grid declares.
    QString error;
    EXPECT_FALSE(probeData(testimg::heicGrid(tile, 2, 2, QSize(128, 96), QSize(30000, 30000)), &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String("30000 x 30000 grid but declares 128 x 96"))) << error.toStdString();
}

// Inputs the fuzzer found (fuzz/fuzz_image_decode), kept as found except where said.
QByteArray finding(const char* name)
{
    // A file that cannot be read gives empty bytes. Callers must check for that first, since empty
    // input is refused too and the test would pass without its data.
    QFile file(QStringLiteral(TESSARIN_FINDINGS_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Damaged, FuzzFindingsAreRefused)
{
    struct Finding {
        const char* file;
        const char* why;
        // `why` only appears in failure messages; `error` is the part of the refusal text that
        // must match.
        const char* error;
    };
    const Finding findings[] = {
        // A tile of a rotated HEIC turned into an overlay with a 15710 x 15109 canvas: seconds
        // and 700 MB to decode each.
        {"heic-grid-timeout-23cbda2f.heic", "timeout", "15710 x 15109 overlay but declares 64 x 64"},
        {"heic-slow-6408c5c6.heic", "slow", "15710 x 15109 overlay but declares 64 x 64"},
        {"heic-slow-a6ac2c6a.heic", "slow", "15710 x 15109 overlay but declares 64 x 64"},
        {"heic-overlay-canvas.heic", "the first with its grid size mended", "overlay but declares"},
        // libheif reading nothing into no buffer: a null pointer to memcpy (undefined behaviour).
        {"heic-empty-read-a9dd67f5.heic", "sanitizer report", "has no compressed data"},
    };
    for (const Finding& f : findings) {
        const QByteArray bytes = finding(f.file);
        ASSERT_FALSE(bytes.isEmpty()) << f.file;
        QString error;
        // The refusal must come from probing, which spares the cost of decoding. The decode below,
        // with a small target, must not get around it.
        EXPECT_FALSE(probeData(bytes, &error).isValid()) << f.file << " (" << f.why << ")";
        EXPECT_TRUE(error.contains(QLatin1String(f.error))) << f.file << ": " << error.toStdString();
        EXPECT_TRUE(decodeData(bytes, {QSize(48, 48), Scaling::Fit}).isNull()) << f.file;
    }
}

// An AVIF whose AV1 data dav1d refuses once decoding starts. (libheif 1.15 then keeps the data
// buffer it made for dav1d: a third-party leak the sanitizer runs suppress, see
// scripts/lsan-suppressions.txt.)
TEST(Damaged, AvifWhoseAv1DataIsRefusedGivesNoImage)
{
    const QByteArray bytes = finding("avif-dav1d-refuses-8b78a228.avif");
    ASSERT_FALSE(bytes.isEmpty());
    // Once scaled and once at full size, as both paths have to pass on the decoder's refusal with
    // a reason.
    for (const Request& request : {Request{QSize(48, 48), Scaling::Fit}, Request{}}) {
        QString error;
        EXPECT_TRUE(decodeData(bytes, request, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Damaged, CorruptEntropyDataNeverCrashes)
{
    QByteArray bytes = testimg::plainJpeg(testimg::photoLike(256, 256), 90);
    // Starts a third of the way in and stops short of the end, changing one byte in 37. XOR with a
    // value other than zero alters each byte it touches.
    for (int i = bytes.size() / 3; i < bytes.size() - 10; i += 37)
        bytes[i] = char(bytes[i] ^ 0x5A);
    const QImage image = decodeData(bytes);
    // Damaged picture data may still decode to something, so both outcomes are accepted. What is
    // ruled out is a crash or a picture of another size.
    EXPECT_TRUE(image.isNull() || image.size() == QSize(256, 256));
}

TEST(Damaged, MissingFileIsAnErrorNotACrash)
{
    QString error;
    EXPECT_FALSE(probeFile(QStringLiteral("/nonexistent/dir/x.jpg"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(decodeFile(QStringLiteral("/nonexistent/dir/x.jpg")).isNull());
}

TEST(Damaged, WholeJpegWithTrailingDataStillVerifies)
{
    // Files with data appended after the image (motion photos, camera trailers) are whole.
    const QByteArray bytes = testimg::plainJpeg(testimg::photoLike(64, 64)) + QByteArray(5000, 'x');
    // Verification must stop at the end of the image and ignore the 5000 bytes after it, while a
    // file cut short still fails in the cases above.
    EXPECT_TRUE(verifyData(bytes));
    EXPECT_EQ(decodeData(bytes).size(), QSize(64, 64));
}

} // namespace
