// The compression run behind the photo compression screen: one record per photo, in order, with
// the quality-0.25 JPEG's length; photos that cannot be encoded are left out without ending the
// run.
#include "photo/PhotoCompression.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace {

// Draws synthetic photos, runs them through the compression and checks the records that come back.
// The drawn pixels are kept beside the image made from them, so a result can be compared with its
// source both byte for byte against a fresh encoding and by signal-to-noise ratio. Further tests
// feed in images that yield no JPEG, and records whose entries are missing or of the wrong type.
QImage drawnPhoto(int width, int height, QColor tint)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, QColor(240, 230, 200));
    p.fillRect(image.rect(), gradient);
    p.setBrush(QColor(30, 60, 30));
    p.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 3));
    // Scattered 3 x 3 squares add the fine detail that lossy encoding damages; a plain gradient
    // would survive almost unchanged. The remainder by height keeps their top edge inside the
    // image.
    for (int x = 0; x < width; x += 7)
        p.fillRect(x, (x * 13) % height, 3, 3, QColor((x * 31) % 255, 90, 160));
    return image;
}

// Peak signal-to-noise ratio in decibels, from the mean squared error over the three colour
// channels. An error of 16 in every channel gives a mean of 256 and about 24 dB. The loops take
// their bounds from the first image, so the second must be at least as large.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]), db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical images have no error and would divide by zero; 99 stands in as a value above the
    // limits used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Photo {
    QImage pixels;
    UIImagePtr image;
};

Photo photo(int width, int height, QColor tint)
{
    QImage pixels = drawnPhoto(width, height, tint);
    return {pixels, UIImage::imageWithQImage(pixels)};
}

TEST(PhotoCompression, OneRecordPerPhotoInOrderWithTheQuarterQualityLength)
{
    // marked in the order C, A, B
    const Photo c = photo(320, 240, QColor(200, 40, 40));
    const Photo a = photo(200, 300, QColor(40, 200, 40));
    const Photo b = photo(256, 256, QColor(40, 40, 200));
    const std::vector<CompressedPhotoRecord> records = compressPhotos({c.image, a.image, b.image});

    ASSERT_EQ(records.size(), 3u);
    // Same order as the argument list above. The three sizes differ, so a swapped record fails the
    // size check.
    const Photo* expected[] = {&c, &a, &b};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const UIImagePtr compressed = compressedPhotoImage(records[i]);
        ASSERT_TRUE(compressed);
        EXPECT_NE(compressed, expected[i]->image);
        EXPECT_EQ(compressed->pixelSize(), expected[i]->pixels.size());

        // The comparison of bytes relies on the encoder giving the same output for the same image
        // and quality.
        const QByteArray quarter = UIImageJPEGRepresentation(expected[i]->image, 0.25);
        EXPECT_EQ(compressedPhotoSize(records[i]), quarter.size());
        EXPECT_EQ(compressed->sourceData(), quarter);   // the image is that very JPEG, decoded
        EXPECT_LT(quarter.size(), UIImageJPEGRepresentation(expected[i]->image, 1.0).size());

        // Below 24 dB the picture would be too damaged or the wrong one; identical pixels give 99
        // and fail the upper limit.
        const double quality = psnr(compressed->qImage(), expected[i]->pixels);
        EXPECT_GT(quality, 24.0);
        EXPECT_LT(quality, 45.0);   // really re-encoded, not the original pixels
    }
}

TEST(PhotoCompression, PhotosThatCannotBeEncodedAreLeftOut)
{
    const Photo first = photo(120, 90, QColor(10, 100, 200));
    const Photo last = photo(90, 120, QColor(200, 100, 10));
    // It claims a size of 4000 x 3000 but decodes to a null image, so a check of the size alone
    // would not detect it.
    const UIImagePtr undecodable = UIImage::imageWithDecoder(QSizeF(4000, 3000), [] { return QImage(); });
    // Only the first 200 bytes of a JPEG are kept, so the data begins correctly and then breaks
    // off.
    const UIImagePtr truncated = UIImage::imageWithData(UIImageJPEGRepresentation(first.image, 0.9).left(200));

    const std::vector<CompressedPhotoRecord> records
        = compressPhotos({nullptr, first.image, undecodable, UIImage::emptyImage(), truncated, last.image});

    // Six inputs go in and two can be encoded. Their mirrored sizes, 120 x 90 and 90 x 120, show
    // which ones remained and that their order held.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(compressedPhotoImage(records[0])->pixelSize(), QSize(120, 90));
    EXPECT_EQ(compressedPhotoImage(records[1])->pixelSize(), QSize(90, 120));
}

TEST(PhotoCompression, NothingToCompressGivesNoRecords)
{
    EXPECT_TRUE(compressPhotos({}).empty());
    EXPECT_TRUE(compressPhotos({UIImage::emptyImage()}).empty());
}

TEST(CompressedPhotoRecord, ReadsItsTwoEntriesAndToleratesOthers)
{
    const Photo p = photo(16, 16, Qt::gray);
    // 1234 is unrelated to the image, which shows that the size is read back as stored and not
    // measured again.
    const CompressedPhotoRecord record = makeCompressedPhotoRecord(p.image, 1234);
    EXPECT_EQ(compressedPhotoImage(record), p.image);
    EXPECT_EQ(compressedPhotoSize(record), 1234);

    // Both keys exist but hold other types. The text "12" is not converted to a number: the size
    // reads as 0, the same as for a missing entry.
    const CompressedPhotoRecord wrongTypes {{QStringLiteral("image"), std::any(42)}, {QStringLiteral("compSize"), std::any(QStringLiteral("12"))}};
    EXPECT_EQ(compressedPhotoImage(wrongTypes), nullptr);
    EXPECT_EQ(compressedPhotoSize(wrongTypes), 0);
    EXPECT_EQ(compressedPhotoImage({}), nullptr);
    EXPECT_EQ(compressedPhotoSize({}), 0);
}

} // namespace
