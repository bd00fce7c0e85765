// The size texts of the video screens and the output file name.
#include "video/VideoTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace VideoTexts;

TEST(VideoTexts, ByteCountTextUsesUnitsOf1024)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00 bytes"},
        {1, "1.00 bytes"},
        {1024, "1024.00 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {5u * 1048576u + 524288u, "5.50 MB"},
        {1073741824ull, "1024.00 MB"},
        {1073741825ull, "1.00 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "16.00 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byteCountText(c.bytes).toStdString(), c.text) << c.bytes;
}

// The unit stays MB even for 0. 1000000 / 1048576 = 0.954 shows as 0.95, which dividing by a
// million would turn into 1.00.
TEST(VideoTexts, MegabytesTextDividesBy1048576)
{
    EXPECT_EQ(megabytesText(0), QStringLiteral("0.00 MB"));
    EXPECT_EQ(megabytesText(1048576), QStringLiteral("1.00 MB"));
    EXPECT_EQ(megabytesText(1000000), QStringLiteral("0.95 MB"));
    EXPECT_EQ(megabytesText(3670016), QStringLiteral("3.50 MB"));
}

// The two texts differ in the case of the separator, a small x for the original size and a capital
// X for the frame size.
TEST(VideoTexts, SizeTextsKeepTheirSeparators)
{
    EXPECT_EQ(originalSizeText(1080, 1920), QStringLiteral("1080 x 1920"));
    EXPECT_EQ(frameSizeText(640, 360), QStringLiteral("640 X 360"));
}

// The seconds are passed in, so the expected names do not depend on the clock. The component
// brings its own leading slash, and the joined path must still have just one slash before the file
// name.
TEST(VideoTexts, OutputFileIsNamedBySecondsInTheDocumentsFolder)
{
    EXPECT_EQ(outputFileComponent(1765771200), QStringLiteral("/Video_1765771200.mp4"));
    EXPECT_EQ(outputFileComponent(0), QStringLiteral("/Video_0.mp4"));
    const NSURL documents = NSURL::fileURLWithPath(QStringLiteral("/tmp/sandbox/Documents"));
    const NSURL output = outputURL(documents, 1765771200);
    EXPECT_TRUE(output.isFileURL());
    EXPECT_EQ(output.path(), QStringLiteral("/tmp/sandbox/Documents/Video_1765771200.mp4"));
    EXPECT_EQ(output.lastPathComponent(), QStringLiteral("Video_1765771200.mp4"));
    // The same second gives the same file.
    EXPECT_EQ(outputURL(documents, 42), outputURL(documents, 42));
}
