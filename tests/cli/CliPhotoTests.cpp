// compress-photos and resize-photo run as a user runs them, on photos the tests make: what the
// files hold (size, orientation, JPEG quality, transparency), the lines and exit status for bad
// input, and that nothing is ever replaced without --force.
#include "CliRun.h"
#include "TestImages.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The first value of the first quantisation table (the luminance DC quantiser).
int firstLumaQuantiser(const QByteArray& jpeg)
{
    // Skips the two bytes of the start-of-image marker, which has no length field.
    int pos = 2;
    while (pos + 5 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        // 0xDB marks a quantisation table segment. Two marker bytes, two length bytes and one byte
        // for precision and table number come before the first value, hence the offset of 5. This
        // reads a single byte, so it holds for tables with 8-bit values.
        if (quint8(jpeg[pos + 1]) == 0xDB)
            return quint8(jpeg[pos + 5]);
        // The length is stored high byte first and counts its own two bytes but not the marker,
        // hence the extra 2. A length of 0x0043 is 67, so the next marker is 69 bytes further on.
        pos += 2 + ((quint8(jpeg[pos + 2]) << 8) | quint8(jpeg[pos + 3]));
    }
    // No table was found. -1 can never equal an expected quantiser, which is at least 1.
    return -1;
}

// libjpeg's scaling of the standard luminance DC quantiser (16) for quality q (1..100).
int expectedLumaQuantiser(int q)
{
    // For q = 25 the scale is 5000 / 25 = 200 and the result (16 * 200 + 50) / 100 = 32. For q =
    // 90 the scale is 200 - 180 = 20 and the result is 3. Both divisions drop the remainder, and
    // the 50 makes the second one round to nearest.
    const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
    return std::clamp((16 * scale + 50) / 100, 1, 255);
}

// A JPEG whose stored pixels are `upright` turned for EXIF orientation 6, with that tag.
QByteArray sidewaysJpeg(const QImage& upright)
{
    // The turned pixels and the tag must use the same orientation number. Only then does a reader
    // that applies the tag get the upright picture back.
    return testimg::withExif(testimg::plainJpeg(testimg::storedFor(upright, 6)), testimg::exifBlock(6));
}

// Tells a picture that is the right way up from one that is turned or mirrored, by the colour in
// the middle of each quarter.
void expectQuadrantsUpright(const QImage& image)
{
    // This leaves only the helper, not the test that called it, so the caller goes on after a
    // failure here.
    ASSERT_FALSE(image.isNull());
    const int w = image.width(), h = image.height();
    // The order is top left, top right, bottom left, bottom right and has to match the numbering
    // of quadrantColor(). The centres lie far from the colour edges, where JPEG and scaling blur
    // the values.
    const QPoint centres[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(testimg::colorNear(testimg::meanColor(image, centres[q].x(), centres[q].y()), testimg::quadrantColor(q), 40))
            << "quadrant " << q;
}

// The input is stored on its side with an orientation tag, so the test sees whether the tag was
// applied to the pixels and then dropped, and not just copied along.
TEST(CliCompressPhotos, WritesUprightJpegsAtTheAskedQualityAsTheAppEncodesThem)
{
    const QString folder = freshFolder();
    const QImage upright = testimg::quadrants(320, 240);
    const QByteArray source = sidewaysJpeg(upright);
    ASSERT_TRUE(writeFile(folder + "/in/turned.jpeg", source));

    struct Case {
        QStringList quality;   // the option as typed, empty: the default
        // The option's fraction times 100. It serves as the expected JPEG quality, as part of the
        // output folder's name and, divided by 100 again, as the quality for the direct encoding
        // at the end.
        int libjpegQuality;
    };
    const Case cases[] = {{{}, 25}, {{"--quality", "0.5"}, 50}, {{"--quality=0.9"}, 90}, {{"--quality", "0.1"}, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libjpegQuality);
        // One folder per quality: the output name is the same each time, and a second run into the
        // same folder would be refused without --force.
        const QString out = folder + QStringLiteral("/out%1").arg(c.libjpegQuality);
        const CliResult result = runCli(QStringList {"compress-photos"} + c.quality + QStringList {"-o", out, folder + "/in/turned.jpeg"});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        EXPECT_EQ(result.err, QString()) << "nothing on a standard error that is not a terminal";
        // The input ends in .jpeg and the output in .jpg, as the name is built from the base name
        // with a fixed ending.
        const QByteArray jpeg = readFile(out + "/turned.jpg");
        ASSERT_FALSE(jpeg.isEmpty());

        const ImageDecoding::Info info = ImageDecoding::probeData(jpeg);
        EXPECT_EQ(info.format, ImageDecoding::Format::JPEG);
        // The input is stored as 240 x 320, so this size is only right if the pixels themselves
        // were turned.
        EXPECT_EQ(info.storedSize, QSize(320, 240)) << "stored upright";
        EXPECT_EQ(info.orientation, 1) << "no orientation left to apply";
        EXPECT_EQ(firstLumaQuantiser(jpeg), expectedLumaQuantiser(c.libjpegQuality));
        expectQuadrantsUpright(ImageDecoding::decodeData(jpeg));
        // The same bytes the photo compression tool makes of the same photo.
        EXPECT_EQ(jpeg, UIImageJPEGRepresentation(UIImage::imageWithData(source), c.libjpegQuality / 100.0));
    }
}

TEST(CliCompressPhotos, BadFilesGetALineEachAndTheOthersAreDone)
{
    const QString folder = freshFolder();
    const QString in = folder + "/in";
    const QByteArray good = testimg::plainJpeg(testimg::photoLike(200, 150, 3));
    ASSERT_TRUE(writeFile(in + "/good1.jpg", good));
    ASSERT_TRUE(writeFile(in + "/good2.png", testimg::png(testimg::photoLike(120, 90, 4))));
    ASSERT_TRUE(writeFile(in + "/good3.webp", testimg::webp(testimg::photoLike(64, 48, 5))));
    // The first half of a valid JPEG: it begins like a photo, so the fault shows only when the
    // image data runs out.
    ASSERT_TRUE(writeFile(in + "/damaged.jpg", good.left(good.size() / 2)));
    ASSERT_TRUE(writeFile(in + "/empty.jpg", {}));
    ASSERT_TRUE(writeFile(in + "/notes.jpg", "these are my holiday notes, not a photo\n"));
    ASSERT_TRUE(QDir().mkpath(in + "/folder.jpg"));

    // The order must match the reasons listed below, which are looked up by the same index.
    // missing.jpg is named here but never created.
    const QStringList bad = {in + "/damaged.jpg", in + "/empty.jpg", in + "/notes.jpg", in + "/folder.jpg", in + "/missing.jpg"};
    const QStringList goodFiles = {in + "/good1.jpg", in + "/good2.png", in + "/good3.webp"};
    // One job and three jobs must give the same result. Lines are looked up by path and not by
    // position, so the order in which jobs finish does not matter.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const QString out = folder + "/out" + jobs;
        // The bad files come first, so a run that gave up at the first failure would write none of
        // the good ones.
        const CliResult result = runCli(QStringList {"compress-photos", "-j", jobs, "-o", out} + bad + goodFiles);
        EXPECT_EQ(result.exitCode, 1) << qPrintable(result.err);
        // One line break per bad file and no more, so the good files add nothing to standard
        // error.
        EXPECT_EQ(result.err.count(QLatin1Char('\n')), bad.size()) << qPrintable(result.err);
        const char* reasons[] = {"damaged", "empty", "not a photo", "folder", "no such file"};
        for (int i = 0; i < bad.size(); ++i) {
            const QStringList lines = result.errorLinesFor(bad[i]);
            ASSERT_EQ(lines.size(), 1) << qPrintable(bad[i]) << "\n" << qPrintable(result.err);
            EXPECT_TRUE(lines.front().contains(QString::fromUtf8(reasons[i]))) << qPrintable(lines.front());
        }
        // The PNG and the WebP come out with a .jpg name. The exact list also shows that no bad
        // file left a partial output behind.
        EXPECT_EQ(entriesOf(out), (QStringList {"good1.jpg", "good2.jpg", "good3.jpg"}));
        for (const QString& name : entriesOf(out))
            EXPECT_EQ(ImageDecoding::probeFile(out + "/" + name).format, ImageDecoding::Format::JPEG) << qPrintable(name);
    }
}

TEST(CliCompressPhotos, NeverReplacesAFileWithoutForce)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/a/photo.jpg", testimg::plainJpeg(testimg::photoLike(100, 80, 1))));
    ASSERT_TRUE(writeFile(folder + "/b/photo.png", testimg::png(testimg::photoLike(100, 80, 2))));
    // The existing file holds plain text, so any change to it is easy to see.
    ASSERT_TRUE(writeFile(folder + "/out/photo.jpg", "keep me"));

    CliResult result = runCli({"compress-photos", "-o", folder + "/out", folder + "/a/photo.jpg"});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.errorLinesFor(folder + "/a/photo.jpg").size(), 1) << qPrintable(result.err);
    EXPECT_TRUE(result.err.contains("--force"));
    EXPECT_EQ(readFile(folder + "/out/photo.jpg"), QByteArray("keep me"));
    // Nothing else may be in the folder, neither a temporary file nor the photo under another
    // name.
    EXPECT_EQ(entriesOf(folder + "/out"), QStringList {"photo.jpg"});

    // Two photos of one name in one run: the first is written, the second is refused.
    result = runCli({"compress-photos", "--force", "-o", folder + "/out", folder + "/a/photo.jpg", folder + "/b/photo.png"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errorLinesFor(folder + "/a/photo.jpg").size(), 0) << qPrintable(result.err);
    // --force covers files that were there before the run, not one that the same run has just
    // written.
    EXPECT_EQ(result.errorLinesFor(folder + "/b/photo.png").size(), 1) << qPrintable(result.err);
    const QImage written = ImageDecoding::decodeFile(folder + "/out/photo.jpg");
    ASSERT_FALSE(written.isNull()) << "--force replaced the old file with the first photo";
    // JPEG loses detail, so the pixels are compared by signal-to-noise ratio and not for equality.
    // The reference is the photo from folder a, which shows which of the two inputs was kept.
    EXPECT_GT(testimg::psnr(written, testimg::photoLike(100, 80, 1)), 20.0);
    EXPECT_EQ(entriesOf(folder + "/out"), QStringList {"photo.jpg"});

    // An output folder that is a file is a wrong command line.
    ASSERT_TRUE(writeFile(folder + "/plain", "x"));
    result = runCli({"compress-photos", "-o", folder + "/plain", folder + "/a/photo.jpg"});
    // Status 2 stands for a command that cannot be run as given, status 1 for a run in which a
    // file failed.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(readFile(folder + "/plain"), QByteArray("x"));
}

TEST(CliResizePhoto, SizesAreKeptInProportionUnlessBothAreGiven)
{
    const QString folder = freshFolder();
    const QImage upright = testimg::quadrants(800, 600);
    ASSERT_TRUE(writeFile(folder + "/plain.jpg", testimg::plainJpeg(upright)));
    ASSERT_TRUE(writeFile(folder + "/turned.jpg", sidewaysJpeg(upright)));   // stored 600 x 800

    struct Case {
        const char* input;
        QStringList size;
        const char* output;
        QSize expected;
    };
    // The source is 800 x 600, so width 200 gives 600 * 200 / 800 = 150. For the turned photo,
    // width 400 gives 300. Measured on the stored 600 x 800 it would give 533. The ending .JPEG
    // checks that capitals are accepted.
    const Case cases[] = {
        {"plain.jpg", {"--width", "200"}, "w.jpg", {200, 150}},
        {"plain.jpg", {"--height", "300"}, "h.png", {400, 300}},
        {"plain.jpg", {"--size", "100x100"}, "s.jpg", {100, 100}},
        {"plain.jpg", {"--width", "50", "--height", "80"}, "wh.JPEG", {50, 80}},
        {"plain.jpg", {"--width", "1600"}, "up.png", {1600, 1200}},
        {"turned.jpg", {"--width", "400"}, "t.jpg", {400, 300}},   // the upright width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const QString out = folder + "/" + c.output;
        const CliResult result = runCli(QStringList {"resize-photo"} + c.size + QStringList {"-o", out, folder + "/" + c.input});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const ImageDecoding::Info info = ImageDecoding::probeFile(out);
        EXPECT_EQ(info.format, QString::fromUtf8(c.output).endsWith(".png") ? ImageDecoding::Format::PNG : ImageDecoding::Format::JPEG);
        EXPECT_EQ(info.uprightSize(), c.expected);
        EXPECT_EQ(info.orientation, 1);
        const QImage pixels = ImageDecoding::decodeFile(out);
        expectQuadrantsUpright(pixels);
        // This matters for the PNG rows, as JPEG cannot hold transparency anyway.
        EXPECT_FALSE(pixels.hasAlphaChannel()) << "an opaque photo stays opaque";
    }
}

TEST(CliResizePhoto, TransparencyIsKeptInPng)
{
    const QString folder = freshFolder();
    QImage source(300, 200, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the whole picture is cleared before the right half is
    // painted.
    source.fill(Qt::transparent);
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x)
            source.setPixelColor(x, y, QColor(20, 200, 40, 255));
    ASSERT_TRUE(writeFile(folder + "/half.png", testimg::png(source)));

    const CliResult result = runCli({"resize-photo", "--width", "150", "-o", folder + "/small.png", folder + "/half.png"});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const QImage small = ImageDecoding::decodeFile(folder + "/small.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(small.size(), QSize(150, 100));
    ASSERT_TRUE(small.hasAlphaChannel());
    // The edge between the halves moves from x = 150 to x = 75. The samples at 20 and 130 are far
    // enough from it not to meet pixels blended by the scaling.
    EXPECT_EQ(qAlpha(small.pixel(20, 50)), 0);
    EXPECT_EQ(qAlpha(small.pixel(130, 50)), 255);
    EXPECT_TRUE(testimg::colorNear(small.pixelColor(130, 50), QColor(20, 200, 40), 6));
}

TEST(CliResizePhoto, BadInputAndTakenOutputs)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/photo.jpg", testimg::plainJpeg(testimg::photoLike(400, 300, 9))));
    ASSERT_TRUE(writeFile(folder + "/notes.jpg", "not a photo"));
    ASSERT_TRUE(writeFile(folder + "/taken.png", "keep me"));

    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        // For a taken output this is the input photo, because the failure belongs to that photo.
        // For an unknown output format it is the output path itself.
        QString named;       // the path the error line names
        const char* reason;
    };
    // The photo is 400 x 300, so a width of 30000 asks for 30000 x 22500 pixels. The unsupported
    // ending gives status 2, since it can be told from the command line alone, while the other
    // rows give 1.
    const Case cases[] = {
        {"text named .jpg", {"--width", "10", "-o", folder + "/a.png", folder + "/notes.jpg"}, 1, folder + "/notes.jpg", "not a photo"},
        {"missing", {"--width", "10", "-o", folder + "/a.png", folder + "/gone.jpg"}, 1, folder + "/gone.jpg", "no such file"},
        {"a folder", {"--width", "10", "-o", folder + "/a.png", folder}, 1, folder, "folder"},
        {"taken output", {"--width", "10", "-o", folder + "/taken.png", folder + "/photo.jpg"}, 1, folder + "/photo.jpg", "--force"},
        {"side too large", {"--width", "30000", "-o", folder + "/a.png", folder + "/photo.jpg"}, 1, folder + "/photo.jpg", "above"},
        {"unknown format", {"--width", "10", "-o", folder + "/a.gif", folder + "/photo.jpg"}, 2, folder + "/a.gif", ".png, .jpg or .jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCli(QStringList {"resize-photo"} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << qPrintable(result.err);
        const QStringList lines = result.errorLinesFor(c.named);
        ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
        EXPECT_TRUE(lines.front().contains(QString::fromUtf8(c.reason))) << qPrintable(lines.front());
    }
    EXPECT_EQ(readFile(folder + "/taken.png"), QByteArray("keep me"));
    // Neither a.png nor a.gif may exist after the failed runs. The loop uses a.png in several
    // rows, so a leftover would also disturb the rows after it.
    EXPECT_EQ(entriesOf(folder), (QStringList {"notes.jpg", "photo.jpg", "taken.png"}));

    // The same target that was refused above is replaced once --force is given. Width 40 of 400 x
    // 300 gives 40 x 30.
    const CliResult forced = runCli({"resize-photo", "--force", "--width", "40", "-o", folder + "/taken.png", folder + "/photo.jpg"});
    EXPECT_EQ(forced.exitCode, 0) << qPrintable(forced.err);
    EXPECT_EQ(ImageDecoding::probeFile(folder + "/taken.png").uprightSize(), QSize(40, 30));
}

TEST(CliCommandLine, UsageErrorsExitWithTwoHelpAndVersionWithZero)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* stdoutPart;   // empty: nothing on standard output
    };
    // The version row joins two string literals at compile time, so TESSARIN_VERSION has to be a
    // string literal and not a number.
    const Case cases[] = {
        {{}, 2, ""},
        {{"explode"}, 2, ""},
        {{"compress-photos", "a.jpg"}, 2, ""},
        {{"resize-photo", "-o", "x.png", "a.jpg"}, 2, ""},
        {{"find-duplicates", "--level", "maximum", "."}, 2, ""},
        {{"--help"}, 0, "Usage: tessarin-cli"},
        {{"find-duplicates", "--help"}, 0, "--videos"},
        {{"--version"}, 0, "tessarin-cli " TESSARIN_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliResult result = runCli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Usage errors go to standard error and leave standard output empty, so a script that
        // reads the output never takes a message for a result. Help and version do the reverse.
        if (c.exitCode == 2) {
            EXPECT_TRUE(result.err.startsWith("tessarin-cli: ")) << qPrintable(result.err);
            EXPECT_TRUE(result.out.isEmpty());
        } else {
            EXPECT_TRUE(result.out.contains(c.stdoutPart)) << result.out.constData();
            EXPECT_EQ(result.err, QString());
        }
    }
}

} // namespace
