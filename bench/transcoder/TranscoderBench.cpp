// Transcoder benchmark: our transcoder against the ffmpeg command line doing the same encode
// (same libx264 preset and options, same AAC settings) on the same generated 1080p clip with
// sound, in one run. Prints wall-time and CPU-time ratios, SSIM to the source for both, the
// x264 preset comparison, and peak memory for a 10 s and a 60 s clip. Nothing is asserted.
//
//   tess_transcoder_bench [--clips DIR] [--rounds N]
//   tess_transcoder_bench --transcode SOURCE DESTINATION     (one run; used for measuring)
#include "platform/av/AVAssetWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "video/transcoder/VideoCompressor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct Usage {
    double wall = 0;   // seconds
    double cpu = 0;    // user + system seconds
    long peakKiB = 0;  // maximum resident set
    int status = -1;
};

// Runs a program to its end, measuring it (and only it) with wait4.
Usage measure(const std::vector<std::string>& argv, bool quiet = true)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Usage usage;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return usage;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage ru {};
    wait4(pid, &status, 0, &ru);
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    usage.peakKiB = ru.ru_maxrss;
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage;
}

std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

double ssim(const std::string& encoded, const std::string& source)
{
    const std::string out = capture("ffmpeg -hide_banner -nostdin -i '" + encoded + "' -i '" + source
                                    + "' -lavfi '[0:v][1:v]ssim' -f null - 2>&1");
    const auto match = QRegularExpression("All:([0-9.]+)").match(QString::fromStdString(out));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

bool makeClip(const std::string& path, int seconds)
{
    if (QFileInfo::exists(QString::fromStdString(path)))
        return true;
    const std::string tmp = path + ".tmp.mp4";
    const std::string s = std::to_string(seconds);
    const Usage u = measure({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + s,
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + s, "-ac", "2", "-c:v", "libx264",
                              "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", tmp });
    return u.status == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> cliEncode(const std::string& source, const std::string& out, const std::string& preset)
{
    return { "ffmpeg", "-v",      "error",   "-nostdin", "-y",       "-i",      source,     "-c:v",        "libx264", "-preset",
             preset,   "-b:v",    "768000",  "-profile:v", "high",   "-level",  "4.1",      "-g",          "30",      "-pix_fmt",
             "yuv420p", "-c:a",   "aac",     "-b:a",     "80000",    "-ar",     "22050",    "-ac",         "2",       "-movflags",
             "+faststart", out };
}

int transcodeOnce(const QString& source, const QString& destination)
{
    QFile::remove(destination);
    std::atomic<int> result { -1 };
    compressh264VideoInBackground(
        NSURL::fileURLWithPath(source), NSURL::fileURLWithPath(destination), std::nullopt, CompressionTransform::identity, defaultConfig(),
        [&](const NSURL&) { result = 0; },
        [&](const NSError& error) {
            std::fprintf(stderr, "error: %s\n", qPrintable(error.description()));
            result = 1;
        },
        [&] { result = 2; });
    while (result < 0)
        QThread::msleep(2);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines appear as they are measured
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--transcode")
        return transcodeOnce(args[2], args[3]);

    QString clips = QDir::tempPath() + "/tess-transcoder-bench";
    int rounds = 2;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--clips")
            clips = args[++i];
        else if (args[i] == "--rounds")
            rounds = std::max(1, args[++i].toInt());
    }
    QDir().mkpath(clips);
    const std::string dir = clips.toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string clip20 = dir + "/1080p-20s.mp4", clip10 = dir + "/1080p-10s.mp4", clip60 = dir + "/1080p-60s.mp4";
    std::printf("making clips in %s ...\n", dir.c_str());
    std::fflush(stdout);
    if (!makeClip(clip20, 20) || !makeClip(clip10, 10) || !makeClip(clip60, 60)) {
        std::fprintf(stderr, "could not make the clips (is ffmpeg installed?)\n");
        return 1;
    }

    // 1. Presets (libx264 itself, through the command line): speed and SSIM at 768 kbit/s.
    std::printf("\nx264 presets on %s (ffmpeg command line, 768000 bit/s):\n", clip20.c_str());
    for (const std::string preset : { "superfast", "veryfast" }) {
        const std::string out = dir + "/preset-" + preset + ".mp4";
        const Usage u = measure(cliEncode(clip20, out, preset));
        std::printf("  %-10s wall %6.2f s  cpu %6.2f s  ssim %.6f\n", preset.c_str(), u.wall, u.cpu, ssim(out, clip20));
    }

    // 2. Ours against the command line, same preset, alternating rounds; best of each.
    std::printf("\ntranscoder vs ffmpeg command line, preset %s, %d rounds:\n", kX264Preset, rounds);
    Usage bestOurs { 1e9, 1e9 }, bestCli { 1e9, 1e9 };
    const std::string oursOut = dir + "/ours.mp4", cliOut = dir + "/cli.mp4";
    for (int round = 0; round < rounds; ++round) {
        const Usage ours = measure({ self, "--transcode", clip20, oursOut }, false);
        const Usage cli = measure(cliEncode(clip20, cliOut, kX264Preset));
        std::printf("  round %d: ours wall %6.2f s cpu %6.2f s | ffmpeg wall %6.2f s cpu %6.2f s\n", round + 1, ours.wall, ours.cpu, cli.wall,
                    cli.cpu);
        if (ours.status != 0 || cli.status != 0) {
            std::fprintf(stderr, "a run failed (ours %d, ffmpeg %d)\n", ours.status, cli.status);
            return 1;
        }
        bestOurs.wall = std::min(bestOurs.wall, ours.wall);
        bestOurs.cpu = std::min(bestOurs.cpu, ours.cpu);
        bestCli.wall = std::min(bestCli.wall, cli.wall);
        bestCli.cpu = std::min(bestCli.cpu, cli.cpu);
    }
    const double ssimOurs = ssim(oursOut, clip20), ssimCli = ssim(cliOut, clip20);
    std::printf("  wall-time ratio ours/ffmpeg: %.3f (goal <= 1.10)\n", bestOurs.wall / bestCli.wall);
    std::printf("  cpu-time ratio ours/ffmpeg:  %.3f\n", bestOurs.cpu / bestCli.cpu);
    std::printf("  ssim ours %.6f, ffmpeg %.6f, difference %+.6f (goal >= -0.005)\n", ssimOurs, ssimCli, ssimOurs - ssimCli);

    // 3. Peak memory must not grow with length.
    const Usage m10 = measure({ self, "--transcode", clip10, dir + "/mem10.mp4" }, false);
    const Usage m60 = measure({ self, "--transcode", clip60, dir + "/mem60.mp4" }, false);
    std::printf("\npeak memory: 10 s clip %.1f MB, 60 s clip %.1f MB, difference %.1f MB (goal within 20 MB)\n", m10.peakKiB / 1024.0,
                m60.peakKiB / 1024.0, (m60.peakKiB - m10.peakKiB) / 1024.0);
    return 0;
}
