// compress-video and resize-video on the av tests' clips: the encoder settings, frame sizes and
// rotation ffprobe finds in the output, and the lines and exit status for files that cannot be
// transcoded, with nothing left under OUT.
#include "CliRun.h"
#include "MovieProbe.h"
#include "TestClips.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(CliVideo, CompressUsesTheVideoToolsSettings)
{
    const QString out = freshFolder() + "/small.mp4";
    const CliResult result = runCli({"compress-video", "-o", out, TestClips::path(TestClip::Landscape)});
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    // A successful run must print nothing on standard error, not even progress or warnings.
    EXPECT_EQ(result.err, QString());

    const MovieProbe probe(out);
    const QJsonObject video = probe.stream("video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    // ffprobe reports the level times ten, so 41 is level 4.1.
    EXPECT_EQ(video.value("level").toInt(), 41);
    EXPECT_EQ(video.value("width").toInt(), 320);
    EXPECT_EQ(video.value("height").toInt(), 240);
    const QJsonObject audio = probe.stream("audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
    // ffprobe writes the sample rate as a JSON string, unlike the channel count, hence toString()
    // here.
    EXPECT_EQ(audio.value("sample_rate").toString(), "22050");

    // Key frames at most 30 frames apart.
    int sinceKey = 0;
    // Counts the packets since the last key frame. With keys at packets 0 and 30 the count peaks
    // at 29 and passes; with the second key at 31, packet 30 brings it to 30 and fails.
    for (const MovieProbe::Packet& packet : probe.packets("video")) {
        sinceKey = packet.key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 30) << "at " << packet.pts;
    }
}

TEST(CliVideo, ResizeKeepsTheAspectUnlessBothSidesAreGiven)
{
    const QString folder = freshFolder();
    struct Case {
        TestClip clip;
        QStringList size;
        int storedWidth, storedHeight;   // as ffprobe reports the stream
        bool rotated;
    };
    // The landscape clip is 320 x 240, so width 160 halves it to 160 x 120, while 200x100 gives up
    // the 4:3 shape because both sides are set. For the portrait clip, height 80 halves the shown
    // 90 x 160 to 45 x 80; stored sideways that is 80 x 45, and 45 drops to the even 44.
    const Case cases[] = {
        {TestClip::Landscape, {"--width", "160"}, 160, 120, false},
        {TestClip::Landscape, {"--size", "200x100"}, 200, 100, false},
        {TestClip::Landscape, {"--height", "61"}, 80, 60, false},   // 81.33 x 61 → even sides
        // Shown 90 x 160 (stored 160 x 90 turned a quarter): the sides typed are as shown.
        {TestClip::Portrait, {"--height", "80"}, 80, 44, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.join(' ').toStdString());
        // Each case writes to its own name, since the tool refuses to replace an existing file
        // without -f.
        const QString out = folder + QStringLiteral("/r%1.mp4").arg(n++);
        const CliResult result = runCli(QStringList {"resize-video"} + c.size + QStringList {"-o", out, TestClips::path(c.clip)});
        // ASSERT leaves the whole test, so the cases after a failed one do not run; probing a
        // missing output would only add noise.
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const MovieProbe probe(out);
        EXPECT_EQ(probe.stream("video").value("width").toInt(), c.storedWidth);
        EXPECT_EQ(probe.stream("video").value("height").toInt(), c.storedHeight);
        // Checks only whether there is a turn, not its angle or direction. The large-frame test
        // below compares the exact rotation with the source's.
        EXPECT_EQ(probe.rotation() != 0, c.rotated) << probe.rotation();
    }
}

// 4K and 8K: the lowest High level that holds the frame at its rate, the same bit rate and
// key-frame rule, the turn of a portrait recording kept; sizes level 4.1 holds stay at 4.1.
TEST(CliVideo, LargeFramesGetTheLowestLevelThatHoldsThem)
{
    const QString folder = freshFolder();
    struct Case {
        const char* name;
        TestClip clip;
        QStringList command;   // the command and its size options
        int storedWidth, storedHeight;
        int level;
    };
    // Levels limit macroblocks (16 x 16 pixels) per frame and per second. 3840 x 2160 is 240 x 135
    // = 32400 of them: at 30 fps that makes 972000 a second, under level 5.1's 983040, but at 50
    // fps it makes 1620000, which needs 5.2. An 8K frame has 480 x 270 = 129600, more than the
    // 36864 that the 5.x levels allow, so it needs level 6.
    const Case cases[] = {
        {"compress 4K at 30 fps", TestClip::Uhd4K, {"compress-video"}, 3840, 2160, 51},
        {"compress 8K", TestClip::Uhd8K, {"compress-video"}, 7680, 4320, 60},
        {"compress portrait 4K at 50 fps", TestClip::Portrait4K, {"compress-video"}, 3840, 2160, 52},
        {"resize 8K to 4K", TestClip::Uhd8K, {"resize-video", "--width", "3840"}, 3840, 2160, 51},
        {"resize 4K to full HD", TestClip::Uhd4K, {"resize-video", "--height", "1080"}, 1920, 1080, 41},
        // Shown 2160 x 3840: typed as shown, stored sideways like the source.
        {"resize portrait 4K", TestClip::Portrait4K, {"resize-video", "--height", "1920"}, 1920, 1080, 41},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = TestClips::path(c.clip);
        const QString out = folder + QStringLiteral("/large%1.mp4").arg(n++);
        const CliResult result = runCli(c.command + QStringList {"-o", out, source});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const MovieProbe probe(out);
        // The source is probed too, so rotation and frame count are compared with what the clip
        // really holds instead of with fixed numbers.
        const MovieProbe original(source);
        const QJsonObject video = probe.stream("video");
        EXPECT_EQ(video.value("profile").toString(), "High");
        EXPECT_EQ(video.value("level").toInt(), c.level);
        EXPECT_EQ(video.value("width").toInt(), c.storedWidth);
        EXPECT_EQ(video.value("height").toInt(), c.storedHeight);
        EXPECT_EQ(probe.rotation(), original.rotation());
        EXPECT_EQ(probe.stream("audio").value("codec_name").toString(), "aac");
        // Every frame, key frames at most 30 apart, about 768 kbit/s (a short clip's first key
        // frame weighs more than its share).
        const std::vector<MovieProbe::Packet> packets = probe.packets("video");
        // Video packets carry one frame each here, so equal counts mean that no frame was dropped
        // or doubled.
        EXPECT_EQ(packets.size(), original.packets("video").size());
        int sinceKey = 0;
        long long bytes = 0;
        for (const MovieProbe::Packet& packet : packets) {
            sinceKey = packet.key ? 0 : sinceKey + 1;
            EXPECT_LT(sinceKey, 30) << "at " << packet.pts;
            bytes += packet.size;
        }
        const double seconds = video.value("duration").toString().toDouble();
        // Keeps the division below away from zero (a missing duration reads as 0) and from clips
        // too short for a bit rate to mean much.
        ASSERT_GT(seconds, 0.5);
        // Bytes times 8 over seconds gives bits per second, allowed up to three times the target:
        // 2304000, or 288000 bytes for a clip of one second.
        EXPECT_LT(double(bytes) * 8 / seconds, 3 * 768000.0);
    }
}

// Frames no H.264 level holds are refused as before, with nothing written.
TEST(CliVideo, FramesBeyondH264AreRefused)
{
    const QString folder = freshFolder();
    const QString source = TestClips::path(TestClip::Uhd4K);
    // 8192 x 4608 is 512 x 288 = 147456 macroblocks, just over the 139264 that the highest levels
    // allow. Both sides are even, so size alone is the reason to refuse.
    const CliResult result = runCli({"resize-video", "--size", "8192x4608", "-o", folder + "/out.mp4", source});
    EXPECT_EQ(result.exitCode, 1);
    // The error has to name the source file, not the output; a line about another path would not
    // be found here.
    const QStringList lines = result.errorLinesFor(source);
    ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
    EXPECT_TRUE(lines.front().contains("too large")) << qPrintable(lines.front());
    // The listing includes hidden files, so a leftover temporary file would show up as well as a
    // partial output.
    EXPECT_EQ(entriesOf(folder), QStringList());
}

TEST(CliVideo, FilesThatCannotBeTranscodedLeaveNothingBehind)
{
    const QString folder = freshFolder();
    struct Case {
        QString input;
        const char* reason;
    };
    // The rows share one folder, which must be empty after each of them, so no input may be
    // created inside it. The missing file is only a name there, and the last row passes the folder
    // itself as the input.
    const Case cases[] = {
        {TestClips::path(TestClip::NoAudio), "no sound"},
        {TestClips::path(TestClip::ZeroBytes), "empty"},
        {TestClips::path(TestClip::TextFile), "not a video"},
        {TestClips::path(TestClip::AudioOnly), "no video track"},
        {folder + "/missing.mp4", "no such file"},
        {folder, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const CliResult result = runCli({"compress-video", "-o", folder + "/out.mp4", c.input});
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.errorLinesFor(c.input);
        // Exactly one line per bad file. This must be an ASSERT, because front() on an empty list
        // is undefined.
        ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
        EXPECT_TRUE(lines.front().contains(QString::fromUtf8(c.reason))) << qPrintable(lines.front());
        EXPECT_EQ(entriesOf(folder), QStringList()) << "no output and no temporary file";
    }
}

TEST(CliVideo, NeverReplacesAFileWithoutForce)
{
    const QString folder = freshFolder();
    const QString out = folder + "/taken.mp4";
    // Plain text stands in for an earlier output: the refused run must leave these bytes as they
    // are, and the forced run must turn them into a real video.
    ASSERT_TRUE(writeFile(out, "keep me"));
    CliResult result = runCli({"resize-video", "--width", "64", "-o", out, TestClips::path(TestClip::Landscape)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("--force")) << qPrintable(result.err);
    EXPECT_EQ(readFile(out), QByteArray("keep me"));

    result = runCli({"resize-video", "-f", "--width", "64", "-o", out, TestClips::path(TestClip::Landscape)});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    // Reading a width of 64 also proves that the text was replaced, as ffprobe would find no video
    // stream in it.
    EXPECT_EQ(MovieProbe(out).stream("video").value("width").toInt(), 64);
    // Only the final name may remain, so the forced run must not leave a temporary file or a
    // backup beside it.
    EXPECT_EQ(entriesOf(folder), QStringList {"taken.mp4"});
}

TEST(CliVideo, AnInterruptedRunLeavesNothingBehind)
{
    const QString folder = freshFolder();
    // Uses QProcess directly because runCli returns only once the tool has ended, and this test
    // has to signal it midway. The long clip gives the time to do so.
    QProcess process;
    process.start(cliPath(), {"compress-video", "-o", folder + "/out.mp4", TestClips::path(TestClip::LongNoisy)});
    ASSERT_TRUE(process.waitForStarted());
    // Wait until the transcoder writes its temporary file, then ask the tool to stop.
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for at most 60 seconds. If no file has appeared by then, the size check
    // below fails instead of the test hanging.
    while (entriesOf(folder).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(20);
    if (process.state() != QProcess::Running)
        GTEST_SKIP() << "the run ended before it could be interrupted";
    // One entry only: the output is built under a temporary name in the destination folder, and
    // out.mp4 must not exist yet.
    ASSERT_EQ(entriesOf(folder).size(), 1);
    EXPECT_TRUE(entriesOf(folder).front().contains(".tessarin-part-")) << qPrintable(entriesOf(folder).front());
    // On Unix this sends SIGTERM, which a program can catch; kill() would give it no chance to
    // clean up.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    // A finished output means that the signal came too late and nothing was interrupted, so the
    // test skips instead of failing.
    if (QFileInfo::exists(folder + "/out.mp4"))
        GTEST_SKIP() << "the run finished before the signal arrived";
    // A process that dies from the signal itself is reported as CrashExit, so NormalExit shows
    // that the tool handled SIGTERM and then exited.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the tool stops by itself and cleans up";
    // SIGTERM is 15, and shells report a death by signal as 128 plus its number: 143.
    EXPECT_EQ(process.exitCode(), 143) << "128 + SIGTERM";
    // Checked only after the process has ended, when its clean-up is over; the temporary file seen
    // above must be gone.
    EXPECT_EQ(entriesOf(folder), QStringList());
}

} // namespace
