/*
 * Produces the movie clips that tests read, mostly by driving the ffmpeg command line, and keeps
 * them on disk for later calls. A request enters through path(), which returns an existing file at
 * once and otherwise has make() write a temporary that is renamed to the final name. The truncated
 * and scrambled clips are derived: their recipes call path() again for Landscape, so asking for
 * one of them may also create its source. The clip folder is the only state shared between calls
 * and processes. A file already there is taken as finished, so a changed recipe takes effect once
 * the old clip is deleted.
 */
#include "TestClips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

namespace TestClips {

namespace {

// mkpath also succeeds when the folder already exists, so path() can call this twice in one
// request without checking first.
QString clipDir()
{
    const QString dir = QStringLiteral(TESS_TEST_CLIP_DIR);
    QDir().mkpath(dir);
    return dir;
}

// The extension is part of the recipe: where make() gives no -f, ffmpeg picks the container from
// it. The names must stay distinct, because path() takes an existing file of that name as the
// requested clip. A value outside the list gives an empty name.
QString fileName(TestClip clip)
{
    switch (clip) {
    case TestClip::Landscape: return "landscape.mp4";
    case TestClip::Portrait: return "portrait.mp4";
    case TestClip::VariableRate: return "variable-rate.mp4";
    case TestClip::ShortAudio: return "short-audio.mp4";
    case TestClip::NoAudio: return "no-audio.mp4";
    case TestClip::AudioOnly: return "audio-only.mp4";
    case TestClip::ColorSwitch: return "color-switch.mp4";
    case TestClip::TruncatedIndex: return "truncated-index.mp4";
    case TestClip::TruncatedData: return "truncated-data.mp4";
    case TestClip::ZeroBytes: return "zero-bytes.mp4";
    case TestClip::TextFile: return "text.mp4";
    case TestClip::LongNoisy: return "long-noisy.mp4";
    case TestClip::MpegProgram: return "program.mpg";
    case TestClip::Transport: return "transport.ts";
    case TestClip::Camcorder: return "camcorder.m2ts";
    case TestClip::OggTheora: return "theora.ogv";
    case TestClip::WindowsMedia: return "windows-media.wmv";
    case TestClip::Flash: return "flash.flv";
    case TestClip::DvdVob: return "dvd.vob";
    case TestClip::AudioOnlyOgg: return "audio-only.ogg";
    case TestClip::AviNoLastTime: return "no-last-time.avi";
    case TestClip::BadAudio: return "bad-audio.mkv";
    case TestClip::ManyStreams: return "many-streams.mkv";
    case TestClip::Uhd4K: return "uhd-4k.mp4";
    case TestClip::Uhd8K: return "uhd-8k.mp4";
    case TestClip::Portrait4K: return "portrait-4k.mp4";
    }
    return {};
}

// Put in front of the arguments of each ffmpeg call. Printing errors alone keeps what run()
// reports short, -nostdin stops ffmpeg from reading the test's own input, and -y overwrites
// without a question nobody could answer.
const QStringList kQuiet { "-hide_banner", "-loglevel", "error", "-nostdin", "-y" };
// The pixel format is fixed to 4:2:0 so that the encoded clip does not depend on what the source
// filters deliver.
const QStringList kVideo { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
const QStringList kAudio { "-c:a", "aac", "-b:a", "96k" };

// The tone is mono, which is why recipes that want stereo add -ac 2. These are input options, so
// they must come before any output option: ffmpeg applies options to the next file named after
// them.
QStringList sine(double seconds) { return { "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds) }; }

// Judges by the exit status that run() reports and drops the standard output, since the result is
// the file named last in `args`.
bool ffmpeg(const QStringList& args)
{
    bool ok = false;
    run("ffmpeg", kQuiet + args, &ok);
    return ok;
}

// Keeps the leading `fraction` of the file, rounded down: 0.5 of 1001 bytes leaves 500. If the
// source clip could not be made, path() hands over an empty name, the open fails and the failure
// reaches the caller.
bool cut(const QString& from, const QString& to, double fraction)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes.left(static_cast<int>(bytes.size() * fraction))) >= 0;
}

// 1 s of the test picture with a tone, encoded with `codecAndFormat` into `out`.
bool container(const QString& out, const QStringList& codecAndFormat)
{
    // There is one video and one audio input, so ffmpeg's default stream choice takes both and no
    // -map is needed. The caller's options stand after the inputs and before `out`, which makes
    // them output options.
    return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1" } + sine(1) + QStringList { "-ac", "2" }
                  + codecAndFormat + QStringList { out });
}

// `seconds` of the test picture at `size` and `rate` with a tone, small (a high quantiser).
bool large(const QString& out, const QString& size, int rate, double seconds)
{
    // The values fill %1 to %3 in order: 3840x2160, 30 and 1.2 give
    // "testsrc2=size=3840x2160:rate=30:duration=1.2", which is 36 frames.
    return ffmpeg(QStringList { "-f", "lavfi", "-i", QString("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(seconds) }
                  + sine(seconds) + QStringList { "-ac", "2" } + kVideo + QStringList { "-qp", "40" } + kAudio + QStringList { out });
}

// `from` copied to `out` with a quarter turn clockwise for display in its track matrix (the
// command line turns the tag into the matrix 0 1 -1 0 when copying), as phones record portrait.
bool turned(const QString& from, const QString& out)
{
    // Streams are copied, so the coded frames stay as they were and just the display matrix
    // differs. `from` is deleted whether or not the copy worked; pass an intermediate file, not a
    // clip that is still needed.
    const bool ok = ffmpeg({ "-i", from, "-c", "copy", "-metadata:s:v:0", "rotate=270", out });
    QFile::remove(from);
    return ok;
}

// Writes the clip to `out`.
bool make(TestClip clip, const QString& out)
{
    const QString dir = QFileInfo(out).absolutePath();
    switch (clip) {
    // -g 30 allows at most 30 frames between key frames, one second at this rate, so the 60 frames
    // hold at least two. Other clips are cut or copied from this one, so a change here changes
    // them too.
    case TestClip::Landscape:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2" } + sine(2)
                      + QStringList { "-ac", "2" } + kVideo + QStringList { "-g", "30" } + kAudio
                      + QStringList { "-metadata", "creation_time=2021-05-06T07:08:09Z", out });
    case TestClip::Portrait: {
        // Encoding and turning are separate steps because the tag is applied while copying. The
        // two 80x90 halves make a stored 160x90 picture; after the clockwise turn it shows as
        // 90x160 with red on top. The flat file is removed on success and on failure.
        const QString flat = out + ".flat.mp4";
        const bool ok = ffmpeg(QStringList { "-filter_complex",
                                             "color=red:s=80x90:r=30:d=2[l];color=blue:s=80x90:r=30:d=2[r];[l][r]hstack=inputs=2" }
                               + sine(2) + QStringList { "-ac", "2" } + kVideo + kAudio + QStringList { flat })
            // The command line turns this tag into the track matrix 0 1 -1 0 (a quarter turn
            // clockwise for display), as phones record portrait video.
            && ffmpeg({ "-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=270", out });
        QFile::remove(flat);
        return ok;
    }
    // The filter keeps frames whose number is a multiple of 3 or leaves 1 when divided by 7: 0, 1,
    // 3, 6, 8, 9, 12 and so on, with gaps of 1, 2, 3, 2, 1 and 3 frames. The vfr mode preserves
    // those gaps; a constant rate would fill them with repeated frames.
    case TestClip::VariableRate:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2" } + sine(2)
                      + QStringList { "-vf", "select='not(mod(n\\,3))+eq(mod(n\\,7)\\,1)'", "-fps_mode", "vfr", "-ac", "2" }
                      + kVideo + kAudio + QStringList { out });
    // Without -shortest the output runs as long as its longest stream, so the picture goes on for
    // 2.5 s after the sound has ended.
    case TestClip::ShortAudio:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3" } + sine(0.5)
                      + QStringList { "-ac", "2" } + kVideo + kAudio + QStringList { out });
    case TestClip::NoAudio:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1" } + kVideo + QStringList { out });
    case TestClip::AudioOnly:
        return ffmpeg(sine(1) + kAudio + QStringList { out });
    // Ten red frames are followed by ten blue ones, so the change falls exactly at 1 s, on frame
    // 10 counted from 0.
    case TestClip::ColorSwitch:
        return ffmpeg(QStringList { "-filter_complex",
                                    "color=red:s=160x120:r=10:d=1[a];color=blue:s=160x120:r=10:d=1[b];[a][b]concat=n=2:v=1:a=0" }
                      + kVideo + QStringList { out });
    // The mp4 muxer writes the index after the media data unless told otherwise, so the first half
    // of the file loses it.
    case TestClip::TruncatedIndex:
        return cut(path(TestClip::Landscape), out, 0.5);
    case TestClip::TruncatedData: {
        // +faststart moves the index to the front, so a cut at 60 % leaves it whole while the
        // later samples it points to are gone. The complete copy is an intermediate and is removed
        // either way.
        const QString whole = out + ".whole.mp4";
        const bool ok = ffmpeg({ "-i", path(TestClip::Landscape), "-c", "copy", "-movflags", "+faststart", whole })
            && cut(whole, out, 0.6);
        QFile::remove(whole);
        return ok;
    }
    case TestClip::ZeroBytes: {
        QFile f(out);
        // Opening for writing creates the file, and nothing is written to it, which leaves it at
        // zero bytes.
        return f.open(QIODevice::WriteOnly);
    }
    case TestClip::TextFile: {
        QFile f(out);
        return f.open(QIODevice::WriteOnly) && f.write("This is not a movie, only a few words of text.\n") > 0;
    }
    // The noise changes from frame to frame (allf=t), so little can be predicted from the frame
    // before and the 360 frames stay costly to encode.
    case TestClip::LongNoisy:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=12" } + sine(12)
                      + QStringList { "-vf", "noise=alls=25:allf=t", "-ac", "2" } + kVideo + QStringList { "-crf", "20" } + kAudio
                      + QStringList { out });
    case TestClip::MpegProgram:
        return container(out, { "-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-b:a", "128k", "-f", "mpeg" });
    case TestClip::Transport:
        return container(out, kVideo + kAudio + QStringList { "-f", "mpegts" });
    // The m2ts mode puts a 4-byte header before each 188-byte transport packet, which gives the
    // 192-byte packets.
    case TestClip::Camcorder:
        return container(out, kVideo + QStringList { "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1" });
    case TestClip::OggTheora:
        return container(out, { "-c:v", "libtheora", "-q:v", "6", "-c:a", "libvorbis", "-f", "ogg" });
    case TestClip::WindowsMedia:
        return container(out, { "-c:v", "wmv2", "-q:v", "4", "-c:a", "wmav2", "-f", "asf" });
    case TestClip::Flash:
        return container(out, { "-c:v", "flv", "-q:v", "4", "-c:a", "libmp3lame", "-ar", "44100", "-f", "flv" });
    // Has its own inputs instead of using container(), because the picture size and rate differ.
    // The 44.1 kHz tone is resampled to 48 kHz.
    case TestClip::DvdVob:
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1" } + sine(1)
                      + QStringList { "-ac", "2", "-c:v", "mpeg2video", "-q:v", "4", "-c:a", "ac3", "-ar", "48000", "-f", "vob", out });
    case TestClip::AudioOnlyOgg:
        return ffmpeg(sine(1) + QStringList { "-c:a", "libvorbis", "-f", "ogg", out });
    case TestClip::AviNoLastTime:
        // B-frames in AVI: the decoder hands the last frame out without a time.
        // The sound is shorter, so the movie ends with the picture.
        return ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=3" } + sine(2.5)
                      + QStringList { "-ac", "2", "-c:v", "mpeg4", "-bf", "2", "-q:v", "4", "-c:a", "pcm_s16le", "-f", "avi", out });
    case TestClip::BadAudio:
        // The noise filter replaces the audio packets' bytes: the track is there, none of it decodes.
        return ffmpeg({ "-i", path(TestClip::Landscape), "-c", "copy", "-bsf:a", "noise=1", "-f", "matroska", out });
    case TestClip::ManyStreams: {
        // The small clip is encoded once; each repeated -map 0:v then adds one more output stream
        // copied from it. This gives 990 video streams without 990 encodes.
        const QString one = out + ".one.mkv";
        QStringList copies { "-i", one };
        for (int i = 0; i < 990; ++i)
            copies << "-map" << "0:v";
        const bool ok = ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=size=128x96:rate=10:duration=1" } + kVideo
                               + QStringList { "-b:v", "40k", one })
            && ffmpeg(copies + QStringList { "-c", "copy", "-f", "matroska", out });
        QFile::remove(one);
        return ok;
    }
    case TestClip::Uhd4K:
        return large(out, "3840x2160", 30, 1.2);
    case TestClip::Uhd8K:
        return large(out, "7680x4320", 10, 1.0);
    // 0.7 s at 50 fps is 35 frames. turned() reads the flat file that large() wrote and deletes it
    // afterwards.
    case TestClip::Portrait4K:
        return large(out + ".flat.mp4", "3840x2160", 50, 0.7) && turned(out + ".flat.mp4", out);
    }
    Q_UNUSED(dir);
    return false;
}

} // namespace

// Success needs all three: the program finished, it did not crash, and it returned 0. A program
// that cannot be started counts as failed too, because waiting for it returns false.
QString run(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    // Separate channels keep messages on standard error out of the text returned to the caller.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // -1 means no time limit. Qt's default of 30 seconds could end the wait during a long encode.
    const bool finished = process.waitForFinished(-1);
    const bool success = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!success)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    if (ok)
        *ok = success;
    // A program that succeeds without printing also gives an empty string, so pass `ok` where the
    // two must be told apart.
    return success ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// Two processes may both find the clip missing and build it. Each writes its own temporary, and
// the later rename replaces the earlier result under the same name. When the recipe fails, the
// result is empty.
QString path(TestClip clip)
{
    const QString target = clipDir() + "/" + fileName(clip);
    if (QFileInfo::exists(target))
        return target;
    // The temporary lies in the clip folder itself because rename works within one file system.
    // The random id keeps parallel builders apart, and ending with the clip's name keeps the
    // extension ffmpeg goes by.
    const QString temp = clipDir() + "/tmp-" + QUuid::createUuid().toString(QUuid::Id128) + "-" + fileName(clip);
    if (!make(clip, temp)) {
        QFile::remove(temp);
        std::fprintf(stderr, "could not make test clip %s\n", qPrintable(fileName(clip)));
        return {};
    }
    // rename(2) replaces atomically, so a reader never sees a half-written clip.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::remove(temp);
    return target;
}

// Goes on after a failure, so one run reports each clip in the list that cannot be made. The list
// is written by hand: a new enum value has to be added here, or it is made on first use.
bool makeAll()
{
    bool ok = true;
    for (TestClip clip : { TestClip::Landscape, TestClip::Portrait, TestClip::VariableRate, TestClip::ShortAudio, TestClip::NoAudio,
                           TestClip::AudioOnly, TestClip::ColorSwitch, TestClip::TruncatedIndex, TestClip::TruncatedData,
                           TestClip::ZeroBytes, TestClip::TextFile, TestClip::LongNoisy, TestClip::MpegProgram, TestClip::Transport,
                           TestClip::Camcorder, TestClip::OggTheora, TestClip::WindowsMedia, TestClip::Flash, TestClip::DvdVob,
                           TestClip::AudioOnlyOgg, TestClip::AviNoLastTime, TestClip::BadAudio, TestClip::Uhd4K,
                           TestClip::Uhd8K, TestClip::Portrait4K })
        ok = !path(clip).isEmpty() && ok;
    return ok;
}

// Each call makes another folder, so a test has to keep the returned path to find its files again.
QString scratchDir()
{
    const QString dir = QDir::tempPath() + "/tess-test-" + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(dir);
    return dir;
}

} // namespace TestClips
