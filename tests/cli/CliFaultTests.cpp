// What tessarin-cli says and does at the edges, run as a user runs it: the true reason for a
// photo it cannot read, one plain line per failed file, --quiet that is quiet, containers it
// cannot write refused, the exit status of a signal, stale part files of ours removed, and an
// input never written over.
#include "CliRun.h"
#include "TestClips.h"
#include "TestImages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

// Computes the CRC-32 that PNG chunks end with, one bit at a time and without a table. The
// register starts as all ones and is inverted at the end, so empty input gives 0.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // flip the upper 24 bits of the register too.
        crc ^= quint8(byte);
        // The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites bytes in place, most significant first, so the array must already reach to at +
// bytes. With two bytes, 30000 (0x7530) becomes 75 30; higher bits that do not fit are dropped.
void putBigEndian(QByteArray& data, qsizetype at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// Builds a whole chunk: length, type, payload, checksum. The length counts the payload alone,
// while the checksum covers type and payload but not the length.
QByteArray pngChunk(const QByteArray& type, const QByteArray& payload)
{
    // Four zero bytes hold the place of the length, because putBigEndian only overwrites and never
    // appends.
    QByteArray chunk(4, '\0');
    putBigEndian(chunk, 0, quint32(payload.size()), 4);
    chunk += type + payload;
    QByteArray crc(4, '\0');
    putBigEndian(crc, 0, crc32(type + payload), 4);
    return chunk + crc;
}

// A small JPEG whose frame header claims `side` x `side` pixels.
QByteArray jpegClaiming(int side)
{
    QByteArray jpeg = testimg::plainJpeg(testimg::photoLike(64, 48, 1));
    // FF C0 starts the frame header of a baseline JPEG. A progressive one uses FF C2 and would not
    // be found here, so this relies on plainJpeg writing baseline files.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // Marker (2 bytes), segment length (2) and sample precision (1) come first, so the height is
    // at offset 5 and the width at 7. Two bytes each allow a side of up to 65535.
    putBigEndian(jpeg, sof + 5, quint32(side), 2);
    putBigEndian(jpeg, sof + 7, quint32(side), 2);
    return jpeg;
}

// A small PNG whose header claims `side` x `side` pixels (its checksum right).
QByteArray pngClaiming(int side)
{
    QByteArray png = testimg::png(testimg::photoLike(64, 48, 2));
    // The signature takes 8 bytes and the length and type of IHDR another 8, so its 13 bytes of
    // data start at 16, with the width first and the height after it.
    QByteArray header = png.mid(16, 13);
    putBigEndian(header, 0, quint32(side), 4);
    putBigEndian(header, 4, quint32(side), 4);
    // IHDR takes 8 + 13 + 4 = 25 bytes, so the rest of the file starts at 8 + 25 = 33. The chunk
    // is built anew because its old checksum no longer fits, and a decoder could stop at that
    // before it looks at the size.
    return png.left(8) + pngChunk("IHDR", header) + png.mid(33);
}

// A small lossy WebP whose frame header claims `side` x `side` pixels.
QByteArray webpClaiming(int side)
{
    QByteArray webp = testimg::webp(testimg::photoLike(64, 48, 3));
    // These three bytes are the start code of a VP8 key frame; the width and then the height
    // follow directly.
    const qsizetype start = webp.indexOf(QByteArray("\x9d\x01\x2a", 3));
    // Each side is 14 bits, low byte first, with a scale in the top two bits that the mask 0x3F
    // leaves at zero. 16000 (0x3E80) is stored as 80 3E; the largest side that fits is 16383.
    webp[start + 3] = char(side & 0xFF);
    webp[start + 4] = char((side >> 8) & 0x3F);
    webp[start + 5] = char(side & 0xFF);
    webp[start + 6] = char((side >> 8) & 0x3F);
    return webp;
}

// A PNG with a broken colour profile: libpng warns about it, the picture reads fine.
QByteArray pngWithBadProfile()
{
    const QByteArray png = testimg::png(testimg::photoLike(64, 48, 4));
    // The lengths are given because the data holds zero bytes, where a plain C string would end.
    const QByteArray profile = QByteArray("icc\0\0", 5) + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    // The profile goes right after IHDR, since iCCP has to come before the image data. pngChunk
    // gives it a correct checksum, so only the profile itself is broken.
    return png.left(33) + pngChunk("iCCP", profile) + png.mid(33);
}

TEST(CliFaults, PhotosThatCannotBeReadGetTheirTrueReason)
{
    const QString folder = freshFolder();
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // All three sizes fit their format's header but pass the limit: 900, 400 and 256 megapixels.
    // The files hold only a small picture, so the reason has to come from the claimed size.
    std::vector<Case> cases = {
        {"huge.jpg", jpegClaiming(30000), "30000 x 30000 pixels is beyond the 200-megapixel limit"},
        {"huge.png", pngClaiming(20000), "20000 x 20000 pixels is beyond the 200-megapixel limit"},
        {"huge.webp", webpClaiming(16000), "16000 x 16000 pixels is beyond the 200-megapixel limit"},
        {"text.jpg", "my notes", "is not a photo Tessarin reads (JPEG, PNG, WebP or HEIC)"},
    };
    // Without a HEIC encoder on the machine these two cases are left out and the others still run.
    if (testimg::canEncodeHeic()) {
        const QByteArray heic = testimg::heic(testimg::photoLike(256, 192, 5));
        cases.push_back({"half.heic", heic.left(heic.size() / 2), "HEIF"});
        cases.push_back({"head.heic", heic.left(200), "HEIF"});
    }
    for (const Case& c : cases)
        ASSERT_TRUE(writeFile(folder + "/in/" + c.name, c.bytes));
    for (const char* command : {"compress-photos", "resize-photo"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.name);
            const QString input = folder + "/in/" + c.name;
            QStringList arguments {command, "-o", folder + "/out/"};
            // QLatin1String compares the text; comparing the two char pointers would compare
            // addresses.
            if (QLatin1String(command) == QLatin1String("resize-photo"))
                arguments << "--width" << "10";
            const CliResult result = runCli(arguments + QStringList {input});
            EXPECT_EQ(result.exitCode, 1);
            const QStringList lines = result.errorLinesFor(input);
            // This has to be an ASSERT, as front() on an empty list is undefined.
            ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
            EXPECT_TRUE(lines.front().contains(QString::fromUtf8(c.reason))) << qPrintable(lines.front());
            // Only the text file may be called something other than a photo; damaged or oversized
            // photos must not get that reason.
            if (QByteArray(c.name) != "text.jpg") {
                EXPECT_FALSE(lines.front().contains("is not a photo Tessarin reads")) << qPrintable(lines.front());
            }
        }
    }
}

TEST(CliFaults, OnePlainLinePerFailedFile)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/a.jpg", testimg::plainJpeg(testimg::photoLike(64, 48, 1))));
    struct Case {
        const char* name;
        QStringList arguments;
        QString input;
        const char* must;   // a part of the line
    };
    // With its extension the name is 304 characters, more than the 255 that common file systems
    // allow.
    const QString longName = QString(300, QLatin1Char('n')) + ".jpg";
    const Case cases[] = {
        {"a video without sound", {"compress-video", "-o", folder + "/v.mp4", TestClips::path(TestClip::NoAudio)},
         TestClips::path(TestClip::NoAudio), "has no sound track; the transcoder needs one. Please"},
        {"a size the encoder refuses", {"resize-video", "--size", "65000x2", "-o", folder + "/v.mp4", TestClips::path(TestClip::Landscape)},
         TestClips::path(TestClip::Landscape), "cannot be transcoded: "},
        {"a name the file system refuses", {"compress-photos", "--name", longName, "-o", folder + "/out", folder + "/a.jpg"},
         folder + "/a.jpg", "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCli(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.errorLinesFor(c.input);
        ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
        const QString& line = lines.front();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.must))) << qPrintable(line);
        // A raw NSError description starts with these words; the user should get its message only.
        EXPECT_FALSE(line.contains("Error Domain")) << qPrintable(line);
        EXPECT_FALSE(line.contains("sound.Please")) << qPrintable(line);
        // The name of the temporary file means nothing to the user, who never typed it.
        EXPECT_FALSE(line.contains(".tessarin-part-")) << qPrintable(line);
        EXPECT_LE(line.count("cannot"), 1) << "one prefix: " << qPrintable(line);
        // The two listings are joined, so a part file left in either folder fails here.
        for (const QString& name : entriesOf(folder) + entriesOf(folder + "/out"))
            EXPECT_TRUE(name == "a.jpg" || name == "out") << "nothing left behind: " << qPrintable(name);
    }
}

TEST(CliFaults, QuietIsQuiet)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/profile.png", pngWithBadProfile()));
    CliResult result = runCli({"compress-photos", "--quiet", "-o", folder + "/out", folder + "/profile.png"});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    EXPECT_EQ(result.err, QString()) << "no line from Qt or libpng";
    EXPECT_TRUE(QFileInfo::exists(folder + "/out/profile.jpg"));

    // The same picture with --verbose must show the warning, which proves that the quiet run had
    // something to hide.
    result = runCli({"compress-photos", "--verbose", "-o", folder + "/out2", folder + "/profile.png"});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    EXPECT_TRUE(result.err.contains("iCCP")) << "--verbose shows them: " << qPrintable(result.err);
}

TEST(CliFaults, ContainersThatAreNotWrittenAreRefused)
{
    const QString folder = freshFolder();
    struct Case {
        QStringList arguments;
    };
    const QString clip = TestClips::path(TestClip::Landscape);
    // The photo lives in a folder of its own, so that the output folder starts empty and can be
    // required to stay so.
    const QString photo = freshFolder() + "/a.jpg";
    ASSERT_TRUE(writeFile(photo, testimg::plainJpeg(testimg::photoLike(64, 48, 1))));
    const Case cases[] = {
        {{"compress-video", "-o", folder + "/clip.mkv", clip}},
        {{"compress-video", "-o", folder + "/clip.mov", clip}},
        {{"resize-video", "--width", "64", "-o", folder + "/clip.webm", clip}},
        {{"compress-video", "--name", "{name}.mkv", "-o", folder + "/out", clip}},
        {{"compress-photos", "--name", "{name}.png", "-o", folder + "/out", photo}},
        {{"resize-photo", "--width", "9", "-o", folder + "/small.webp", photo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliResult result = runCli(c.arguments);
        // A refused command line ends with 2, unlike the 1 of a file that failed.
        EXPECT_EQ(result.exitCode, 2) << qPrintable(result.err);
        EXPECT_TRUE(result.err.contains("writes")) << qPrintable(result.err);
        // Not even the folder out may appear: the refusal comes before anything is created.
        EXPECT_EQ(entriesOf(folder), QStringList());
    }
}

TEST(CliFaults, HelpSaysWhatIsDoneWithHeicOrientation)
{
    for (const char* command : {"compress-photos", "resize-photo"}) {
        const CliResult result = runCli({command, "--help"});
        EXPECT_EQ(result.exitCode, 0);
        // Folding line breaks and repeated spaces lets the sentence be found however the help is
        // wrapped.
        const QString help = QString::fromUtf8(result.out).simplified();
        EXPECT_TRUE(help.contains("an EXIF orientation inside a HEIC is not applied")) << qPrintable(help);
        EXPECT_FALSE(help.contains("(JPEG, PNG, WebP, HEIC) as a JPEG, upright (its EXIF orientation applied)"));
    }
}

TEST(CliFaults, SignalsEndTheRunWithTheirExitStatus)
{
    struct Case {
        int signal;
        int status;
    };
    // The status is 128 plus the signal number, as shells report it: 128 + 2 and 128 + 15.
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const QString folder = freshFolder();
        QProcess process;
        process.start(cliPath(), {"compress-video", "-o", folder + "/out.mp4", TestClips::path(TestClip::LongNoisy)});
        ASSERT_TRUE(process.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // The first entry in the folder shows that output has begun, so the signal arrives when
        // there is something to clean up.
        while (entriesOf(folder).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::msleep(20);
        if (process.state() != QProcess::Running)
            GTEST_SKIP() << "the run ended before it could be interrupted";
        ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        if (QFileInfo::exists(folder + "/out.mp4"))
            GTEST_SKIP() << "the run finished before the signal arrived";
        // A process killed outright by the signal would be reported as CrashExit; this one has to
        // catch it and exit by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_EQ(entriesOf(folder), QStringList());
    }
}

// Sets access and modification time one hour back, so that a file does not look like the work of a
// run still going on.
void makeOld(const QString& path)
{
    const struct utimbuf times {time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(CliFaults, StalePartFilesOfOursGoOnTheNextRun)
{
    const QString folder = freshFolder();
    ASSERT_TRUE(writeFile(folder + "/a.jpg", testimg::plainJpeg(testimg::photoLike(64, 48, 1))));
    const QStringList stale = {".b.jpg.tessarin-part-3kd92la1", ".out.mp4.tessarin-part-x7.mp4"};
    // Each of these misses part of the pattern: the first has no leading dot, the second has more
    // text after the token, the third has no mark at all. They are made just as old, so age alone
    // must not remove them.
    const QStringList kept = {"holiday.tessarin-part-2.jpg", ".notes.tessarin-part-2 (copy).jpg", "c.jpg"};
    for (const QString& name : stale + kept) {
        ASSERT_TRUE(writeFile(folder + "/out/" + name, "left"));
        makeOld(folder + "/out/" + name);
    }
    const CliResult result = runCli({"compress-photos", "-o", folder + "/out", folder + "/a.jpg"});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    QStringList expected = kept + QStringList {"a.jpg"};
    expected.sort();
    EXPECT_EQ(entriesOf(folder + "/out"), expected);
}

TEST(CliFaults, AnInputIsNeverWrittenOver)
{
    const QString folder = freshFolder();
    const QByteArray photo = testimg::plainJpeg(testimg::photoLike(64, 48, 1));
    ASSERT_TRUE(writeFile(folder + "/a.jpg", photo));
    ASSERT_TRUE(writeFile(folder + "/b.png", testimg::png(testimg::photoLike(64, 48, 2))));
    ASSERT_TRUE(QFile::link(folder + "/a.jpg", folder + "/link.jpg"));
    // The clip is copied so that a failure here cannot damage the one other tests share.
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::Landscape), folder + "/clip.mp4"));
    const QByteArray clip = readFile(folder + "/clip.mp4");
    struct Case {
        const char* name;
        QStringList arguments;
    };
    // Force is given in every case, since it may replace other files but not the input. In the
    // last case only a folder is named, and the result's own name, a.jpg, leads back to the input.
    const Case cases[] = {
        {"resize-photo -o INPUT --force", {"resize-photo", "--force", "--width", "10", "-o", folder + "/a.jpg", folder + "/a.jpg"}},
        {"resize-photo -o a link to it", {"resize-photo", "-f", "--width", "10", "-o", folder + "/link.jpg", folder + "/a.jpg"}},
        {"compress-video -o INPUT --force", {"compress-video", "--force", "-o", folder + "/clip.mp4", folder + "/clip.mp4"}},
        {"compress-photos into its own folder", {"compress-photos", "--force", "-o", folder, folder + "/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = runCli(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << qPrintable(result.err);
        EXPECT_TRUE(result.err.contains("is the input")) << qPrintable(result.err);
        EXPECT_EQ(readFile(folder + "/a.jpg"), photo);
        EXPECT_EQ(readFile(folder + "/clip.mp4"), clip);
        // The extra parentheses keep the macro from splitting the list at its commas.
        EXPECT_EQ(entriesOf(folder), (QStringList {"a.jpg", "b.png", "clip.mp4", "link.jpg"}));
    }
}

} // namespace
