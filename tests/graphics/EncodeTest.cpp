// JPEG encoding: quality mapping, chroma sampling, Huffman optimisation, baked orientation,
// the per-image cache.
#include "TestImages.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

#include <turbojpeg.h>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A subsamp of -1 marks a header that could not be read; TurboJPEG's TJSAMP values start at 0, so
// no expected sampling matches it.
struct JpegFacts {
    int width = 0, height = 0, subsamp = -1;
};

JpegFacts readHeader(const QByteArray& jpeg)
{
    JpegFacts facts;
    tjhandle tj = tjInitDecompress();
    int colorspace = 0;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.constData()), jpeg.size(), &facts.width,
                            &facts.height, &facts.subsamp, &colorspace) != 0)
        facts.subsamp = -1;
    tjDestroy(tj);
    return facts;
}

// The markers of a JPEG up to the first scan.
std::vector<int> markers(const QByteArray& jpeg)
{
    std::vector<int> found;
    // Parsing starts behind the two-byte SOI marker, which has no length field.
    int pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        const int marker = quint8(jpeg[pos + 1]);
        found.push_back(marker);
        // Entropy-coded data follows the SOS header and is not laid out in segments, so the walk
        // has to end here.
        if (marker == 0xDA)
            break;
        // The stored length counts its own two bytes but not the two marker bytes: a segment with
        // length 67 moves pos by 69.
        pos += 2 + ((quint8(jpeg[pos + 2]) << 8) | quint8(jpeg[pos + 3]));
    }
    return found;
}

// The first value (DC, table 0) of the first quantisation table.
int firstLumaQuantiser(const QByteArray& jpeg)
{
    int pos = 2;
    while (pos + 5 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        // Behind the DQT marker come two length bytes and one byte for precision and table number,
        // which puts the first 8-bit value at pos + 5.
        if (quint8(jpeg[pos + 1]) == 0xDB)
            return quint8(jpeg[pos + 5]);
        pos += 2 + ((quint8(jpeg[pos + 2]) << 8) | quint8(jpeg[pos + 3]));
    }
    return -1;
}

// libjpeg's scaling of the standard luminance DC quantiser (16) for quality q.
int expectedLumaQuantiser(int q)
{
    // For q 25 the scale is 200 and the result (3200 + 50) / 100 = 32; for q 90 it is 20 and gives
    // 3. At q 100 the scale is 0, and the clamp lifts the result to 1. q must not be 0.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    return std::clamp((16 * scale + 50) / 100, 1, 255);
}

TEST(JpegQuality, MapsCompressionQualityToLibjpegScale)
{
    struct Case { double q; int expected; };
    // The cases pin rounding to the nearest step (0.894 gives 89, 0.896 gives 90) and the limits 1
    // and 100. NaN and values that round to 0, such as 0.004, must give 1.
    const Case cases[] = {{0.25, 25}, {0.1, 10}, {1.0, 100}, {0.5, 50}, {0.0, 1}, {-0.3, 1}, {1.7, 100},
                          {0.004, 1}, {0.016, 2}, {0.894, 89}, {0.896, 90}, {std::nan(""), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(UIImage::jpegQuality(c.q), c.expected) << c.q;
}

class JpegEncoding : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees encodings that another one
    // left cached on this image.
    UIImagePtr photo = UIImage::imageWithQImage(testimg::photoLike(320, 240, 7));
};

TEST_F(JpegEncoding, QualityAndChromaSamplingReachTheFile)
{
    struct Case { double q; int quality; int subsamp; };
    // 0.89 and 0.9 sit on either side of the switch from 4:2:0 to 4:4:4.
    const Case cases[] = {{0.1, 10, TJSAMP_420}, {0.25, 25, TJSAMP_420}, {0.89, 89, TJSAMP_420},
                          {0.9, 90, TJSAMP_444}, {1.0, 100, TJSAMP_444}};
    for (const Case& c : cases) {
        const QByteArray jpeg = UIImageJPEGRepresentation(photo, c.q);
        ASSERT_FALSE(jpeg.isEmpty());
        const JpegFacts facts = readHeader(jpeg);
        EXPECT_EQ(facts.width, 320);
        EXPECT_EQ(facts.height, 240);
        EXPECT_EQ(facts.subsamp, c.subsamp) << c.q;
        // The DC quantiser shows which quality reached the encoder: 10, 25, 89, 90 and 100 give
        // 80, 32, 4, 3 and 1, so even the neighbours 89 and 90 are told apart.
        EXPECT_EQ(firstLumaQuantiser(jpeg), expectedLumaQuantiser(c.quality)) << c.q;
        const std::vector<int> m = markers(jpeg);
        EXPECT_NE(std::find(m.begin(), m.end(), 0xC0), m.end()) << "baseline frame expected";
        EXPECT_EQ(std::find(m.begin(), m.end(), 0xC2), m.end()) << "no progressive frame";
    }
}

TEST_F(JpegEncoding, HuffmanTablesAreOptimised)
{
    // Same quantisation and sampling with the standard tables (TurboJPEG's default) is larger.
    const QImage pixels = photo->qImage();
    // One quality for each chroma sampling, so the reference call below must choose its sampling
    // by the same limit of 90.
    for (const int quality : {25, 95}) {
        const QByteArray ours = photo->jpegData(quality);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(),
                              TJPF_BGRX, &out, &size, quality >= 90 ? TJSAMP_444 : TJSAMP_420, quality, 0),
                  0);
        // TurboJPEG allocated this buffer itself, because out was passed in as null, so its own
        // tjFree has to release it.
        tjFree(out);
        tjDestroy(tj);
        EXPECT_LT(ours.size(), qsizetype(size)) << quality;
    }
}

TEST_F(JpegEncoding, RoundTripKeepsThePicture)
{
    const QByteArray jpeg = UIImageJPEGRepresentation(photo, 0.9);
    const QImage back = ImageDecoding::decodeData(jpeg);
    // 33 dB allows a mean squared error of about 33 per channel, 22 dB about 410. psnr returns 0
    // when the sizes differ, so a picture of the wrong size fails here as well.
    EXPECT_GT(testimg::psnr(back, photo->qImage()), 33.0);
    const QByteArray low = UIImageJPEGRepresentation(photo, 0.1);
    EXPECT_LT(low.size(), jpeg.size());
    EXPECT_GT(testimg::psnr(ImageDecoding::decodeData(low), photo->qImage()), 22.0);
}

TEST_F(JpegEncoding, SameImageAndQualityGiveTheSameBytesAgain)
{
    const QByteArray first = UIImageJPEGRepresentation(photo, 1.0);
    const QByteArray again = UIImageJPEGRepresentation(photo, 1.0);
    // Comparing constData() compares addresses: QByteArray shares its buffer between copies, and
    // both results are still alive, so equal pointers mean one buffer.
    EXPECT_EQ(first.constData(), again.constData()) << "handed out from the cache, not re-encoded";
    // Qualities that map to the same libjpeg quality share the encoding.
    EXPECT_EQ(UIImageJPEGRepresentation(photo, 0.25).constData(), UIImageJPEGRepresentation(photo, 0.2501).constData());
    EXPECT_NE(UIImageJPEGRepresentation(photo, 0.1), first);
    // Another image with equal pixels has its own cache but the encoder is deterministic.
    const UIImagePtr twin = UIImage::imageWithQImage(photo->qImage().copy());
    // The different address shows that the twin was encoded separately, and the equal contents
    // that both runs wrote the same bytes.
    const QByteArray twinBytes = UIImageJPEGRepresentation(twin, 1.0);
    EXPECT_NE(twinBytes.constData(), first.constData());
    EXPECT_EQ(twinBytes, first);
}

TEST_F(JpegEncoding, ConcurrentRequestsAgree)
{
    const UIImagePtr image = UIImage::imageWithData(testimg::plainJpeg(testimg::photoLike(400, 300, 3)));
    ASSERT_TRUE(image);
    // The vector gets its full size before the threads start, so each thread writes only its own
    // element and nothing is reallocated meanwhile.
    std::vector<QByteArray> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = UIImageJPEGRepresentation(image, 0.25); });
    for (auto& t : threads)
        t.join();
    // The racing calls only have to agree on the bytes; a shared buffer is asked for below, once
    // all threads have been joined.
    for (const QByteArray& r : results) {
        EXPECT_FALSE(r.isEmpty());
        EXPECT_EQ(r, results[0]);
    }
    EXPECT_EQ(UIImageJPEGRepresentation(image, 0.25).constData(), UIImageJPEGRepresentation(image, 0.25).constData());
}

TEST_F(JpegEncoding, OrientationIsBakedInAndNoExifIsWritten)
{
    // Orientation 8 stores this picture as 40 x 80, so a result of 80 x 40 can only come from
    // turning the pixels.
    const QImage upright = testimg::quadrants(80, 40);
    const QByteArray source = testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, 8)),
                                                testimg::exifBlock(8, QStringLiteral("2020:01:02 03:04:05")));
    const UIImagePtr image = UIImage::imageWithData(source);
    ASSERT_TRUE(image);
    const QByteArray jpeg = UIImageJPEGRepresentation(image, 0.95);
    const JpegFacts facts = readHeader(jpeg);
    EXPECT_EQ(facts.width, 80);
    EXPECT_EQ(facts.height, 40);
    const std::vector<int> m = markers(jpeg);
    EXPECT_EQ(std::find(m.begin(), m.end(), 0xE1), m.end()) << "no APP1/EXIF segment";
    const QImage back = ImageDecoding::decodeData(jpeg);
    // (60, 10) lies in the top-right quadrant and (20, 30) in the bottom-left one. A half turn
    // would swap the two colours.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(back, 60, 10), testimg::quadrantColor(1), 20));
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(back, 20, 30), testimg::quadrantColor(2), 20));
}

TEST_F(JpegEncoding, GrayAndTransparentImagesEncode)
{
    QImage gray(64, 64, QImage::Format_Grayscale8);
    gray.fill(100);
    EXPECT_EQ(readHeader(UIImageJPEGRepresentation(UIImage::imageWithQImage(gray), 0.5)).subsamp, TJSAMP_GRAY);

    QImage clear(64, 64, QImage::Format_ARGB32);
    // Qt::transparent is black with alpha 0, and JPEG has no alpha, so black is what should
    // remain.
    clear.fill(Qt::transparent);
    const QByteArray jpeg = UIImageJPEGRepresentation(UIImage::imageWithQImage(clear), 0.5);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(ImageDecoding::decodeData(jpeg), 32, 32), Qt::black, 3));
}

TEST_F(JpegEncoding, NothingToEncodeGivesEmptyData)
{
    EXPECT_TRUE(UIImageJPEGRepresentation(nullptr, 0.5).isEmpty());
    EXPECT_TRUE(UIImageJPEGRepresentation(UIImage::emptyImage(), 0.5).isEmpty());
    // A lazily decoded image whose data fails at draw time.
    const UIImagePtr broken = UIImage::imageWithDecoder(QSizeF(10, 10), [] { return QImage(); });
    // The image claims 10 x 10 points, so its size does not give the failure away; only the null
    // result of the decoder does.
    EXPECT_TRUE(UIImageJPEGRepresentation(broken, 0.5).isEmpty());
    EXPECT_TRUE(UIImagePNGRepresentation(broken).isEmpty());
}

TEST_F(JpegEncoding, PngRepresentationIsLossless)
{
    const QByteArray png = UIImagePNGRepresentation(photo);
    EXPECT_EQ(ImageDecoding::probeData(png).format, ImageDecoding::Format::PNG);
    // QImage's == is false for different formats, so the expected side is brought to RGB32 first.
    EXPECT_EQ(ImageDecoding::decodeData(png), photo->qImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace
