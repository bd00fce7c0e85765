// Sources beyond the phone's own files: damaged files end in the error handler with nothing
// left behind; other containers and frames without a time come out whole.
#include "MovieProbe.h"
#include "RunRecorder.h"
#include "TestClips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The frames a source holds, counted by decoding it.
int decodedFrames(const QString& file)
{
    bool ok = false;
    const QString out = TestClips::run("ffprobe", { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                                    "stream=nb_read_frames", "-of", "csv=p=0", file },
                                       &ok);
    // Streams inside programs (transport streams) are listed twice: the first number counts.
    const auto match = QRegularExpression("[0-9]+").match(out);
    return ok && match.hasMatch() ? match.captured(0).toInt() : -1;
}

// The first `fraction` of the file's bytes.
QString cutCopy(const QString& from, const QString& to, double fraction)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.left(static_cast<int>(bytes.size() * fraction))) < 0)
        return {};
    return to;
}

struct CutCase {
    const char* name;
    double kept; // part of the file's bytes that survives
};

class DamagedSourceTest : public testing::TestWithParam<CutCase> { };

// A clip whose index is in front survives a cut: it still opens and promises the whole length,
// but its media data stops early.
TEST_P(DamagedSourceTest, CutShortEndsInTheErrorHandlerAndLeavesNoFile)
{
    const QString dir = TestClips::scratchDir();
    const QString whole = dir + "/whole.mp4";
    bool ok = false;
    TestClips::run("ffmpeg", { "-v", "error", "-nostdin", "-y", "-i", TestClips::path(TestClip::LongNoisy), "-t", "4", "-c", "copy",
                               "-movflags", "+faststart", whole },
                   &ok);
    ASSERT_TRUE(ok);
    const QString source = cutCopy(whole, dir + "/cut.mp4", GetParam().kept);
    ASSERT_FALSE(source.isEmpty());
    const QString outDir = dir + "/out";
    ASSERT_TRUE(QDir().mkpath(outDir));
    const QString out = outDir + "/out.mp4";

    RunRecorder recorder;
    auto run = recorder.start(source, out);
    ASSERT_TRUE(recorder.waitAll());
    EXPECT_EQ(run->completions, 0);
    EXPECT_EQ(run->cancels, 0);
    ASSERT_EQ(run->errors, 1);
    EXPECT_FALSE(run->errorBeforeReturn); // the source opened: it is the copying that fails
    EXPECT_FALSE(run->error->localizedDescription().isEmpty());
    EXPECT_TRUE(QDir(outDir).isEmpty()) << "a partial file was left";
    QDir(dir).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Cuts, DamagedSourceTest,
                         testing::Values(CutCase { "a_third", 0.33 }, CutCase { "half", 0.5 }, CutCase { "most", 0.85 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedSourceTest, UndecodableSoundEndsInTheErrorHandlerAndLeavesNoFile)
{
    const QString dir = TestClips::scratchDir();
    const QString out = dir + "/out.mp4";
    RunRecorder recorder;
    auto run = recorder.start(TestClips::path(TestClip::BadAudio), out);
    ASSERT_TRUE(recorder.waitAll());
    EXPECT_EQ(run->completions + run->cancels, 0);
    ASSERT_EQ(run->errors, 1);
    EXPECT_TRUE(run->error->localizedDescription().contains("audio", Qt::CaseInsensitive)
                || run->error->localizedDescription().contains("decode", Qt::CaseInsensitive))
        << run->error->description().toStdString();
    EXPECT_TRUE(QDir(dir).isEmpty()) << "a partial file was left";
    QDir(dir).removeRecursively();
}

struct ContainerCase {
    const char* name;
    TestClip clip;
};

class ContainerTest : public testing::TestWithParam<ContainerCase> { };

// Every frame of the source, in order, starting at the movie's start, with its sound.
TEST_P(ContainerTest, CompressesEveryFrameWithItsSound)
{
    const QString source = TestClips::path(GetParam().clip);
    const QString dir = TestClips::scratchDir();
    const QString out = dir + "/out.mp4";
    RunRecorder recorder;
    auto run = recorder.start(source, out);
    ASSERT_TRUE(recorder.waitAll());
    ASSERT_EQ(run->completions, 1) << (run->error ? run->error->description().toStdString() : "");

    const MovieProbe probe(out);
    const auto frames = probe.packets("video");
    ASSERT_EQ(static_cast<int>(frames.size()), decodedFrames(source));
    EXPECT_NEAR(frames.front().pts, 0, 0.05); // the movie's own clock, not the stream's
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_GT(frames[i].pts, frames[i - 1].pts) << "frame " << i;
    const double audio = probe.stream("audio").value("duration").toString().toDouble();
    const double last = frames.back().pts;
    EXPECT_GT(audio, last - 0.6) << "audio " << audio << " s, last frame at " << last << " s";
    QDir(dir).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerTest,
                         testing::Values(ContainerCase { "mpeg_program", TestClip::MpegProgram },
                                         ContainerCase { "transport_stream", TestClip::Transport },
                                         ContainerCase { "camcorder_m2ts", TestClip::Camcorder },
                                         ContainerCase { "ogg_theora", TestClip::OggTheora },
                                         ContainerCase { "windows_media", TestClip::WindowsMedia },
                                         ContainerCase { "flash", TestClip::Flash },
                                         ContainerCase { "dvd_vob", TestClip::DvdVob },
                                         ContainerCase { "avi_last_frame_without_time", TestClip::AviNoLastTime }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
