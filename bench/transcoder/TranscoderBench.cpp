// Transcoder benchmark: our transcoder against the ffmpeg command line doing the same encode
// (same libx264 preset and options, same AAC settings) on generated clips with sound (1080p,
// 20 s; 720p, 8 s), side by side in one run, optionally with an earlier build of ours too.
// Prints wall-time and CPU-time ratios, SSIM to the source for each, and peak memory for a 10 s
// and a 60 s 1080p clip; --presets adds the x264 preset comparison. Nothing is asserted.
//
//   tess_transcoder_bench [--clips DIR] [--rounds N] [--before BINARY] [--presets] [--no-memory]
//   tess_transcoder_bench --transcode SOURCE DESTINATION     (one run; used for measuring)
#include "platform/av/AVAssetWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "engine/transcoder/VideoCompressor.h"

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
#include <functional>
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

bool makeClip(const std::string& path, int seconds, int width, int height)
{
    if (QFileInfo::exists(QString::fromStdString(path)))
        return true;
    const std::string tmp = path + ".tmp.mp4";
    const std::string s = std::to_string(seconds);
    const Usage u = measure({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30:duration=" + s,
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


struct Side {
    std::string name;
    std::function<std::vector<std::string>(const std::string& source, const std::string& out)> command;
    Usage best { 1e9, 1e9, 0, 0 };
    std::string output;
};

// One clip: every side once per round, in turn, so that the load of the machine falls on all of
// them alike; the best wall and CPU time of each, and SSIM of its last output to the source.
bool compareOn(const std::string& clip, const std::string& label, std::vector<Side>& sides, int rounds, const std::string& dir)
{
    std::printf("\n%s (%s), preset %s, %d rounds:\n", label.c_str(), clip.c_str(), kX264Preset, rounds);
    for (auto& side : sides) {
        side.best = Usage { 1e9, 1e9, 0, 0 };
        side.output = dir + "/" + side.name + "-" + label + ".mp4";
    }
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d:", round + 1);
        for (auto& side : sides) {
            QFile::remove(QString::fromStdString(side.output));
            const Usage u = measure(side.command(clip, side.output), side.name == "ffmpeg");
            if (u.status != 0) {
                std::fprintf(stderr, "\n%s failed on %s (%d)\n", side.name.c_str(), clip.c_str(), u.status);
                return false;
            }
            std::printf("  %s wall %6.2f s cpu %6.2f s |", side.name.c_str(), u.wall, u.cpu);
            side.best.wall = std::min(side.best.wall, u.wall);
            side.best.cpu = std::min(side.best.cpu, u.cpu);
            side.best.peakKiB = std::max(side.best.peakKiB, u.peakKiB);
        }
        std::printf("\n");
    }
    const Side& ffmpeg = sides.back();
    const double ssimPeer = ssim(ffmpeg.output, clip);
    for (const auto& side : sides) {
        const double value = &side == &ffmpeg ? ssimPeer : ssim(side.output, clip);
        std::printf("  %-8s best wall %6.2f s (x%.3f)  cpu %6.2f s (x%.3f)  ssim %.6f (%+.6f)  peak %.0f MB\n", side.name.c_str(),
                    side.best.wall, side.best.wall / ffmpeg.best.wall, side.best.cpu, side.best.cpu / ffmpeg.best.cpu, value,
                    value - ssimPeer, side.best.peakKiB / 1024.0);
    }
    std::printf("  goal: ours x1.05 or less in wall and cpu time, ssim at most 0.002 below ffmpeg\n");
    return true;
}

} // namespace

// tess_transcoder_bench [--clips DIR] [--rounds N] [--before BINARY] [--presets] [--no-memory]
//   --before: another build of this program (say, of the previous commit); its transcoder runs
//   beside ours and the command line in the same rounds.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines appear as they are measured
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--transcode")
        return transcodeOnce(args[2], args[3]);

    QString clips = QDir::tempPath() + "/tess-transcoder-bench";
    QString before;
    int rounds = 2;
    bool presets = false, memory = true;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--clips" && i + 1 < args.size())
            clips = args[++i];
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--before" && i + 1 < args.size())
            before = args[++i];
        else if (args[i] == "--presets")
            presets = true;
        else if (args[i] == "--no-memory")
            memory = false;
    }
    QDir().mkpath(clips);
    const std::string dir = clips.toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string clip20 = dir + "/1080p-20s.mp4", clip720 = dir + "/720p-8s.mp4", clip10 = dir + "/1080p-10s.mp4",
                      clip60 = dir + "/1080p-60s.mp4";
    std::printf("making clips in %s ...\n", dir.c_str());
    if (!makeClip(clip20, 20, 1920, 1080) || !makeClip(clip720, 8, 1280, 720)
        || (memory && (!makeClip(clip10, 10, 1920, 1080) || !makeClip(clip60, 60, 1920, 1080)))) {
        std::fprintf(stderr, "could not make the clips (is ffmpeg installed?)\n");
        return 1;
    }

    if (presets) {
        std::printf("\nx264 presets on %s (ffmpeg command line, 768000 bit/s):\n", clip20.c_str());
        for (const std::string preset : { "superfast", "veryfast" }) {
            const std::string out = dir + "/preset-" + preset + ".mp4";
            const Usage u = measure(cliEncode(clip20, out, preset));
            std::printf("  %-10s wall %6.2f s  cpu %6.2f s  ssim %.6f\n", preset.c_str(), u.wall, u.cpu, ssim(out, clip20));
        }
    }

    std::printf("\nthe machine may be loaded by other work: compare the ratios, measured side by side\n");
    std::vector<Side> sides;
    auto transcoder = [](const std::string& binary) {
        return [binary](const std::string& in, const std::string& out) { return std::vector<std::string> { binary, "--transcode", in, out }; };
    };
    sides.push_back({ "ours", transcoder(self), {}, {} });
    if (!before.isEmpty())
        sides.push_back({ "before", transcoder(before.toStdString()), {}, {} });
    sides.push_back({ "ffmpeg", [](const std::string& in, const std::string& out) { return cliEncode(in, out, kX264Preset); }, {}, {} });
    if (!compareOn(clip20, "1080p-20s", sides, rounds, dir) || !compareOn(clip720, "720p-8s", sides, rounds, dir))
        return 1;

    if (memory) {
        // Peak memory must not grow with length.
        const Usage m10 = measure({ self, "--transcode", clip10, dir + "/mem10.mp4" }, false);
        const Usage m60 = measure({ self, "--transcode", clip60, dir + "/mem60.mp4" }, false);
        std::printf("\npeak memory: 10 s clip %.1f MB, 60 s clip %.1f MB, difference %.1f MB (goal within 20 MB)\n", m10.peakKiB / 1024.0,
                    m60.peakKiB / 1024.0, (m60.peakKiB - m10.peakKiB) / 1024.0);
    }
    return 0;
}
