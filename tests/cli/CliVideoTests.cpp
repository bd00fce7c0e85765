// compress-video and resize-video on the av tests' clips: the encoder settings, frame sizes and
// rotation ffprobe finds in the output, and the lines and exit status for files that cannot be
// transcoded, with nothing left under OUT.
#include "CliRun.h"
#include "MovieProbe.h"
#include "TestClips.h"

#include <QElapsedTimer>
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
    EXPECT_EQ(result.err, QString());

    const MovieProbe probe(out);
    const QJsonObject video = probe.stream("video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    EXPECT_EQ(video.value("level").toInt(), 41);
    EXPECT_EQ(video.value("width").toInt(), 320);
    EXPECT_EQ(video.value("height").toInt(), 240);
    const QJsonObject audio = probe.stream("audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
    EXPECT_EQ(audio.value("sample_rate").toString(), "22050");

    // Key frames at most 30 frames apart.
    int sinceKey = 0;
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
        const QString out = folder + QStringLiteral("/r%1.mp4").arg(n++);
        const CliResult result = runCli(QStringList {"resize-video"} + c.size + QStringList {"-o", out, TestClips::path(c.clip)});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        const MovieProbe probe(out);
        EXPECT_EQ(probe.stream("video").value("width").toInt(), c.storedWidth);
        EXPECT_EQ(probe.stream("video").value("height").toInt(), c.storedHeight);
        EXPECT_EQ(probe.rotation() != 0, c.rotated) << probe.rotation();
    }
}

TEST(CliVideo, FilesThatCannotBeTranscodedLeaveNothingBehind)
{
    const QString folder = freshFolder();
    struct Case {
        QString input;
        const char* reason;
    };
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
        ASSERT_EQ(lines.size(), 1) << qPrintable(result.err);
        EXPECT_TRUE(lines.front().contains(QString::fromUtf8(c.reason))) << qPrintable(lines.front());
        EXPECT_EQ(entriesOf(folder), QStringList()) << "no output and no temporary file";
    }
}

TEST(CliVideo, NeverReplacesAFileWithoutForce)
{
    const QString folder = freshFolder();
    const QString out = folder + "/taken.mp4";
    ASSERT_TRUE(writeFile(out, "keep me"));
    CliResult result = runCli({"resize-video", "--width", "64", "-o", out, TestClips::path(TestClip::Landscape)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("--force")) << qPrintable(result.err);
    EXPECT_EQ(readFile(out), QByteArray("keep me"));

    result = runCli({"resize-video", "-f", "--width", "64", "-o", out, TestClips::path(TestClip::Landscape)});
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.err);
    EXPECT_EQ(MovieProbe(out).stream("video").value("width").toInt(), 64);
    EXPECT_EQ(entriesOf(folder), QStringList {"taken.mp4"});
}

TEST(CliVideo, AnInterruptedRunLeavesNothingBehind)
{
    const QString folder = freshFolder();
    QProcess process;
    process.start(cliPath(), {"compress-video", "-o", folder + "/out.mp4", TestClips::path(TestClip::LongNoisy)});
    ASSERT_TRUE(process.waitForStarted());
    // Wait until the transcoder writes its temporary file, then ask the tool to stop.
    QElapsedTimer waited;
    waited.start();
    while (entriesOf(folder).isEmpty() && process.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::msleep(20);
    if (process.state() != QProcess::Running)
        GTEST_SKIP() << "the run ended before it could be interrupted";
    ASSERT_EQ(entriesOf(folder).size(), 1);
    EXPECT_TRUE(entriesOf(folder).front().contains(".tessarin-part-")) << qPrintable(entriesOf(folder).front());
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    if (QFileInfo::exists(folder + "/out.mp4"))
        GTEST_SKIP() << "the run finished before the signal arrived";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the tool stops by itself and cleans up";
    EXPECT_EQ(process.exitCode(), 143) << "128 + SIGTERM";
    EXPECT_EQ(entriesOf(folder), QStringList());
}

} // namespace
