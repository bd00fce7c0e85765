// compressh264VideoInBackground end to end on generated clips, checked by probing the output.
#include "MovieProbe.h"
#include "RunRecorder.h"
#include "TestClips.h"

#include "platform/foundation/Console.h"
#include "engine/transcoder/CompressionInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every entry of the folder, hidden ones (part files) included.
QStringList leftovers(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }

// Compared as a whole string, so the full stop with no space after it is part of what the
// presenter must receive.
const QString kNoSound = QStringLiteral("Video has no sound.Please select another video");

QString output(const QString& dir, const QString& name) { return dir + "/" + name + ".mp4"; }

// Checks every property the output must have, against its source.
void expectEncodedLike(const MovieProbe& source, const MovieProbe& out, int width, int height)
{
    const QJsonObject video = out.stream("video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    EXPECT_EQ(video.value("level").toInt(), 41);
    EXPECT_EQ(video.value("pix_fmt").toString(), "yuv420p");
    EXPECT_EQ(video.value("width").toInt(), width);
    EXPECT_EQ(video.value("height").toInt(), height);
    // The width and height above are those of the stored frames; a turned clip keeps its turn as
    // rotation on the track, so the two are checked separately.
    EXPECT_DOUBLE_EQ(out.rotation(), source.rotation());

    // Every source frame, at its own time.
    const auto in = source.packets("video");
    const auto got = out.packets("video");
    // The counts must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, and the calling test carries on with its own checks.
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(got[i].pts, in[i].pts, 1e-6) << "frame " << i;

    // A key frame at least every 30 frames.
    int sinceKey = 0;
    ASSERT_TRUE(got.front().key);
    for (const auto& p : got) {
        // With a key frame at 0 the count reaches 29 at frame 29, which still passes. Frame 30
        // must then be a key frame, or the count becomes 30 and the check fails.
        sinceKey = p.key ? 0 : sinceKey + 1;
        ASSERT_LT(sinceKey, 30);
    }

    const QJsonObject audio = out.stream("audio");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("profile").toString(), "LC");
    EXPECT_EQ(audio.value("sample_rate").toString(), "22050");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
    const double sourceAudio = source.stream("audio").value("duration").toString().toDouble();
    EXPECT_NEAR(audio.value("duration").toString().toDouble(), sourceAudio, 0.1);

    const QStringList boxes = out.topLevelBoxes();
    // Both boxes must be present before their order is compared: indexOf gives -1 for a missing
    // moov, which would pass as being in front. With the index ahead of the media data, a player
    // can start before it has the whole file.
    ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
    EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat"));
}

// One row of the table: the size asked for, where nullopt leaves the source's size, and the stored
// size that must come out. The two differ when a side is odd or when the clip is stored sideways.
struct ClipCase {
    const char* name;
    TestClip clip;
    std::optional<CompressionSize> size;
    int width; // stored size expected in the output
    int height;
    bool oddLine; // a console line about rounding is expected
};

class TranscodeTest : public testing::TestWithParam<ClipCase> { };

TEST_P(TranscodeTest, WritesTheExpectedMovie)
{
    const ClipCase& c = GetParam();
    const QString dir = TestClips::scratchDir();
    const QString source = TestClips::path(c.clip);
    const QString out = output(dir, c.name);
    // Console lines pile up across the tests in this process, so the count taken here lets the
    // check below look only at what this run added.
    const int consoleBefore = Console::lines().size();
    RunRecorder recorder;
    auto run = recorder.start(source, out, c.size);
    ASSERT_TRUE(recorder.waitAll());
    // This has to be an ASSERT: without a completion there may be no movie to probe, and the run's
    // own error is the more useful message.
    ASSERT_EQ(run->completions, 1) << (run->error ? run->error->description().toStdString() : "");
    EXPECT_EQ(run->errors + run->cancels, 0);
    EXPECT_EQ(run->completedURL.path(), out);
    expectEncodedLike(MovieProbe(source), MovieProbe(out), c.width, c.height);
    const QStringList lines = Console::lines().mid(consoleBefore);
    EXPECT_EQ(lines.filter("odd side").size(), c.oddLine ? 1 : 0) << lines.join('\n').toStdString();
    QDir(dir).removeRecursively();
}

// Odd sides come out one smaller and give one console line: 201 by 151 becomes 200 by 150. For the
// sideways clip the rounding and the swap combine: 45 by 81 upright becomes 44 by 80, stored as 80
// by 44.
INSTANTIATE_TEST_SUITE_P(
    Clips, TranscodeTest,
    testing::Values(ClipCase { "landscape", TestClip::Landscape, std::nullopt, 320, 240, false },
                    // Stored sideways: kept as stored, the turn goes into the output track.
                    ClipCase { "portrait", TestClip::Portrait, std::nullopt, 160, 90, false },
                    ClipCase { "variable_rate", TestClip::VariableRate, std::nullopt, 320, 240, false },
                    ClipCase { "short_audio", TestClip::ShortAudio, std::nullopt, 320, 240, false },
                    ClipCase { "resized", TestClip::Landscape, CompressionSize { 200, 150 }, 200, 150, false },
                    ClipCase { "resized_odd", TestClip::Landscape, CompressionSize { 201, 151 }, 200, 150, true },
                    // The size is what the viewer sees (upright); stored frames get the swapped size.
                    ClipCase { "portrait_resized", TestClip::Portrait, CompressionSize { 46, 80 }, 80, 46, false },
                    ClipCase { "portrait_resized_odd", TestClip::Portrait, CompressionSize { 45, 81 }, 80, 44, true }),
    [](const auto& info) { return std::string(info.param.name); });

// One setup that must be refused: a bad source, a bad size or an unusable destination. The domain
// tells which kind of error is expected, so a case that fails for another reason can still be
// caught.
struct SetupFailure {
    const char* name;
    TestClip clip;
    std::optional<CompressionSize> size;
    enum { Fresh, Existing, MissingFolder } destination;
    const char* domain;
};

class SetupFailureTest : public testing::TestWithParam<SetupFailure> { };

TEST_P(SetupFailureTest, ReportsOnceBeforeReturningAndWritesNothing)
{
    const SetupFailure& c = GetParam();
    const QString dir = TestClips::scratchDir();
    QString out = output(dir, "out");
    // The file gets known contents first, so that the end of the test can prove by its bytes that
    // it was neither replaced nor emptied.
    if (c.destination == SetupFailure::Existing) {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    } else if (c.destination == SetupFailure::MissingFolder) {
        // The folder is deliberately not created, so there is nowhere to put the output.
        out = dir + "/missing/out.mp4";
    }
    RunRecorder recorder;
    CancelableCompressionRef handle;
    auto run = recorder.start(TestClips::path(c.clip), out, c.size, CompressionTransform::identity, &handle);
    // Checked with no waiting in between: the error must already have been delivered, on this
    // thread, by the time start returns.
    EXPECT_EQ(run->errors, 1);
    EXPECT_TRUE(run->errorBeforeReturn);
    ASSERT_TRUE(run->error.has_value());
    EXPECT_EQ(run->error->domain(), c.domain);
    EXPECT_FALSE(run->error->localizedDescription().isEmpty());
    EXPECT_FALSE(handle->cancel);
    handle->cancel = true; // an inert handle: nothing may happen
    // The wait gives a late handler the chance to run, so the count of 1 below also shows that
    // setting cancel after a failed setup brings no second call.
    ASSERT_TRUE(RunRecorder::waitIdle());
    EXPECT_EQ(run->handlers(), 1);
    if (c.destination == SetupFailure::Existing) {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    } else {
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    QDir(dir).removeRecursively();
}

// 8192 by 4608 is 512 by 288 macroblocks, 147456 in all, above the 139264 that H.264's highest
// levels allow in a frame. 16896 is 1056 macroblocks wide, just over the longest side those levels
// permit, about 1055. 12000 by 200 stays inside both limits, so that row checks a separate
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Sources, SetupFailureTest,
    testing::Values(SetupFailure { "zero_bytes", TestClip::ZeroBytes, std::nullopt, SetupFailure::Fresh, "AVFoundationErrorDomain" },
                    SetupFailure { "text", TestClip::TextFile, std::nullopt, SetupFailure::Fresh, "AVFoundationErrorDomain" },
                    SetupFailure { "truncated_index", TestClip::TruncatedIndex, std::nullopt, SetupFailure::Fresh, "AVFoundationErrorDomain" },
                    SetupFailure { "audio_only", TestClip::AudioOnly, std::nullopt, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "existing_file", TestClip::Landscape, std::nullopt, SetupFailure::Existing, "AVFoundationErrorDomain" },
                    SetupFailure { "missing_folder", TestClip::Landscape, std::nullopt, SetupFailure::MissingFolder, "AVFoundationErrorDomain" },
                    SetupFailure { "zero_size", TestClip::Landscape, CompressionSize { 0, 0 }, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "one_pixel", TestClip::Landscape, CompressionSize { 1, 1 }, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "negative", TestClip::Landscape, CompressionSize { -320, 240 }, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "frame_beyond_h264", TestClip::Landscape, CompressionSize { 8192, 4608 }, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "side_beyond_h264", TestClip::Landscape, CompressionSize { 16896, 16 }, SetupFailure::Fresh, "CompressionError" },
                    SetupFailure { "side_beyond_writer", TestClip::Landscape, CompressionSize { 12000, 200 }, SetupFailure::Fresh, "CompressionError" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranscoderTest, SourceWithoutSoundShowsTheInfoAndCallsNoHandler)
{
    QStringList shown;
    // The presenter stands in for the screen and collects each text, so the test can check both
    // the wording and that it was shown exactly once.
    setCompressionInfoPresenter([&shown](const QString& text) { shown << text; });
    const QString dir = TestClips::scratchDir();
    const QString out = output(dir, "out");
    const int consoleBefore = Console::lines().size();
    RunRecorder recorder;
    CancelableCompressionRef handle;
    auto run = recorder.start(TestClips::path(TestClip::NoAudio), out, std::nullopt, CompressionTransform::identity, &handle);
    // waitAll cannot be used here: it wants a handler call from every run, and this source causes
    // none, so it would sit out its whole limit and return false. Pumping the main queue is still
    // needed for the message to be delivered.
    ASSERT_TRUE(RunRecorder::waitIdle());
    EXPECT_EQ(run->handlers(), 0);
    EXPECT_EQ(shown, QStringList { kNoSound });
    EXPECT_TRUE(Console::lines().mid(consoleBefore).contains("no audio detected, removed the track"));
    EXPECT_FALSE(handle->cancel);
    EXPECT_FALSE(QFileInfo::exists(out));
    // The presenter refers to the local list, so it must be taken away before the list goes out of
    // scope.
    setCompressionInfoPresenter(nullptr);
    QDir(dir).removeRecursively();
}

// One long run, a second started behind it and cancelled before its first pass, a third behind
// both: the long one's bit rate, the cancel, and the serial order of runs.
TEST(TranscoderTest, RunsQueueOneAfterAnotherAndCancelBeforeTheFirstPass)
{
    const QString dir = TestClips::scratchDir();
    const QString longSource = TestClips::path(TestClip::LongNoisy);
    RunRecorder recorder;
    auto first = recorder.start(longSource, output(dir, "first"));
    // cancelAtOnce raises the flag as soon as the handle exists, while the long run is ahead in
    // the queue. The run must still answer through its cancel handler, or waitAll would never see
    // it as finished.
    auto cancelled = recorder.start(TestClips::path(TestClip::Landscape), output(dir, "cancelled"), std::nullopt,
                                    CompressionTransform::identity, nullptr, /*cancelAtOnce=*/true);
    auto third = recorder.start(TestClips::path(TestClip::Landscape), output(dir, "third"));
    ASSERT_TRUE(recorder.waitAll(150));

    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(first->errors + first->cancels, 0);
    EXPECT_EQ(cancelled->cancels, 1);
    EXPECT_EQ(cancelled->completions + cancelled->errors, 0);
    EXPECT_FALSE(QFileInfo::exists(output(dir, "cancelled")));
    EXPECT_EQ(third->completions, 1);
    // The short third run waited for the long first one.
    EXPECT_LT(first->order, third->order);

    const MovieProbe probe(output(dir, "first"));
    expectEncodedLike(MovieProbe(longSource), probe, 640, 360);
    const auto packets = probe.packets("video");
    // Only the video packets are summed, so the sound and the container's own bytes do not affect
    // the rate.
    long long bytes = 0;
    for (const auto& p : packets)
        bytes += p.size;
    const double seconds = probe.stream("video").value("duration").toString().toDouble();
    const double bitrate = bytes * 8.0 / seconds;
    // The rate may be off by a tenth either way, so 691200 to 844800 bits per second pass. For a
    // clip of 12 s, 768000 means 1152000 bytes of video, since 1152000 * 8 / 12 = 768000.
    EXPECT_NEAR(bitrate, 768000, 76800) << "average video bit rate " << bitrate;
    QDir(dir).removeRecursively();
}

TEST(TranscoderTest, FileCutInsideItsDataEndsInTheErrorHandlerOnly)
{
    const QString dir = TestClips::scratchDir();
    RunRecorder recorder;
    auto run = recorder.start(TestClips::path(TestClip::TruncatedData), output(dir, "out"));
    ASSERT_TRUE(recorder.waitAll());
    EXPECT_EQ(run->errors, 1);
    EXPECT_EQ(run->completions + run->cancels, 0);
    // The listing includes hidden entries, so a part file under a temporary name fails the check
    // just as the final name would.
    EXPECT_TRUE(leftovers(dir).isEmpty()) << "a partial file was left";
    QDir(dir).removeRecursively();
}

} // namespace

namespace {

// The output folder disappears while the run writes: the index cannot be put in front, the
// file is not complete, and the run must say so instead of reporting success.
TEST(TranscoderTest, FailedFinishGoesToTheErrorHandler)
{
    const QString dir = TestClips::scratchDir();
    // A folder of its own inside the scratch folder, so that removing it in the middle of the run
    // leaves the rest of the scratch folder for the cleanup at the end.
    const QString folder = dir + "/gone";
    ASSERT_TRUE(QDir().mkpath(folder));
    RunRecorder recorder;
    auto run = recorder.start(TestClips::path(TestClip::Landscape), folder + "/out.mp4");
    // This relies on POSIX behaviour, where an open file can be unlinked and still written to. The
    // run therefore gets through its copying and meets the missing folder only when it finishes.
    ASSERT_TRUE(QDir(folder).removeRecursively()); // the writer already holds the file open
    ASSERT_TRUE(recorder.waitAll());
    EXPECT_EQ(run->completions, 0);
    EXPECT_EQ(run->errors, 1);
    // The setup succeeded, so the error must come from the run itself after start, and the wording
    // checked below ties it to the finishing step rather than to reading or copying.
    EXPECT_FALSE(run->errorBeforeReturn);
    ASSERT_TRUE(run->error.has_value());
    EXPECT_TRUE(run->error->localizedDescription().startsWith("Cannot finish")) << run->error->description().toStdString();
    QDir(dir).removeRecursively();
}

} // namespace
