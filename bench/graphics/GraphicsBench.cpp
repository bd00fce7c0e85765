// Graphics benchmark: our JPEG compression and photo resizing side by side with libvips, and the
// peak memory of a photo-compression run. Prints figures and ratios; asserts nothing.
//
//   graphics_bench [--work DIR] [--rounds N]
//
// 1. Compress ten 12-megapixel JPEGs at quality 0.25: ours (UIImage from the file's bytes,
//    UIImageJPEGRepresentation, write) against `vips copy in.jpg out.jpg[Q=25]`, one process per
//    photo. Wall-time ratio (goal <= 1.2) and total bytes (goal <= vips's).
// 2. Resize a 12-megapixel photo to 1000 wide: ours (image context + drawInRect) against
//    `vips resize in.jpg out.ppm 0.25`. Wall-time ratio (goal <= 1.5) and PSNR of ours against
//    vips's output (goal >= 35 dB).
// 3. Peak memory of compressing twenty 12-megapixel photos as the compression screen does (a
//    full-quality encoding of each for its size label, then quality 0.25 encode + decode of each,
//    all results kept), measured in a child process (goal < 800 MB).
//
// The vips timings include its process start-up, measured separately and printed too. CPU times
// (user + system) are printed beside wall times: they hold up when other work shares the machine.
// Input photos are generated here: gradients, shapes and sensor-like noise, 4000 x 3000,
// saved as 4:2:0 JPEG at quality 92 like a phone camera's.
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// Times this program's own JPEG encoding and resizing against the vips command-line tool on the
// same input files. The photos are drawn and encoded once, stored in the work directory and then
// read back from disk by both sides. Our side runs inside this process and is measured with its
// own clocks, while vips runs as child processes whose wall time, CPU time and peak memory are
// collected when each one exits. For the memory figure the program starts itself again in a
// special mode, so the child's peak covers that workload alone.
extern char** environ;

namespace {

// The resize part relies on this width: its target of 1000 and the vips factor 0.25 agree only
// because 4000 * 0.25 = 1000. Photos already in the work directory keep the size they were
// generated with.
constexpr int kWidth = 4000, kHeight = 3000;

// Builds one photo in layers: a gradient background, 40 large shapes, 60000 short strokes, a fine
// line pattern and finally per-pixel noise. The seed shifts two of the background colours and
// starts the random sequence, so each input differs.
QImage photoLike(unsigned seed)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, kWidth * 0.3, kHeight);
    // The cast follows the unsigned modulo, which keeps red within 60 to 139; seed 5 gives 85 % 80
    // = 5, so red 65.
    sky.setColorAt(0, QColor(60 + int(seed * 17 % 80), 110, 200));
    sky.setColorAt(0.55, QColor(220, 210, 190));
    sky.setColorAt(1, QColor(70, 110 + int(seed * 7 % 60), 50));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // A xorshift generator stays at zero forever once its state is zero. The + 1 gives seed 0 a
    // usable state, and the seeds 1 to 20 used by main all start non-zero as well.
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    for (int i = 0; i < 40; ++i) {
        QRadialGradient g(QPointF(next() % kWidth, next() % kHeight), 100 + next() % 700);
        g.setColorAt(0, QColor(next() % 256, next() % 256, next() % 256, 230));
        // Alpha falls to 0 at the gradient's radius and stays 0 beyond it. The gradient's centre
        // is chosen independently of the shape's rectangle, so a shape may be filled only in part
        // or show just its outline.
        g.setColorAt(1, QColor(next() % 256, next() % 256, next() % 256, 0));
        p.setBrush(g);
        p.setPen(QPen(QColor(next() % 256, next() % 256, next() % 256), 1 + next() % 6));
        const QRectF r(next() % kWidth, next() % kHeight, 50 + next() % 900, 50 + next() % 700);
        if (i % 3 == 0)
            p.drawEllipse(r);
        else if (i % 3 == 1)
            p.drawRoundedRect(r, 30, 30);
        else
            p.drawLine(r.topLeft(), r.bottomRight());
    }
    // Foliage-like texture over the lower half: many short strokes.
    for (int i = 0; i < 60000; ++i) {
        const QPointF a(next() % kWidth, kHeight / 2 + next() % (kHeight / 2));
        p.setPen(QPen(QColor(20 + next() % 120, 60 + next() % 140, 10 + next() % 80), 1 + next() % 3));
        // The cast to int comes before the subtraction because next() is unsigned: a remainder of
        // 3 must become -7, not a value near 2^32. Strokes lean up to 10 pixels either way and
        // rise by up to 39.
        p.drawLine(a, a + QPointF(int(next() % 21) - 10, -int(next() % 40)));
    }
    // Fine regular detail (a brick wall) in one corner.
    p.setPen(QPen(QColor(90, 80, 70), 2));
    for (int y = 0; y < kHeight / 3; y += 14) {
        p.drawLine(0, y, kWidth / 3, y);
        // Shifts every other row by half of a 40-pixel brick: y = 0 starts at x = 0, y = 14 at x =
        // 20, y = 28 at x = 0 again.
        for (int x = (y / 14) % 2 * 20; x < kWidth / 3; x += 40)
            p.drawLine(x, y, x, y + 14);
    }
    // Ends painting before the loop below writes to the pixels directly through scanLine.
    p.end();
    // Sensor-like noise, stronger in the shadows.
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = row[x];
            // The amplitude runs from 3 where green is 255 to 9 where green is 0 (3 + 255 / 40).
            // With amplitude 3 the remainder is 0 to 6, so n is -3 to 3. One n serves all three
            // channels, so the noise changes brightness rather than hue, except where a channel is
            // clamped.
            const int amp = 3 + (255 - qGreen(c)) / 40;
            const int n = int(next() % uint32_t(2 * amp + 1)) - amp;
            // qRgb keeps just the low 8 bits of each channel, so without the clamp 258 would turn
            // into 2.
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

// Expects a Format_RGB32 image: on a little-endian machine its bytes lie in memory as blue, green,
// red, unused, which is what TJPF_BGRX names.
QByteArray cameraJpeg(const QImage& image)
{
    tjhandle tj = tjInitCompress();
    // A null pointer makes tjCompress2 allocate the output itself; that buffer must be released
    // with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX, &out,
                &size, TJSAMP_420, 92, 0);
    // This constructor copies the bytes, so the result stays valid after tjFree.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// spawn returns -1 in both fields when a program could not be started or did not exit with status
// 0.
struct Cost {
    double wall = 0, cpu = 0;   // seconds; cpu = user + system
    Cost& operator+=(const Cost& o) { wall += o.wall, cpu += o.cpu; return *this; }
};

// Seconds from an arbitrary starting point; just the difference of two readings means anything.
// Unlike the time of day, it does not jump when the system clock is set.
double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Sums the CPU time of all threads in this process, so parallel work can make it exceed the wall
// time. Child processes are not included; their CPU time comes from wait4 in spawn.
double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double cpuOf(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Runs a program to its end; its wall time and CPU time, and its peak resident memory in KB.
Cost spawn(const QString& program, const QStringList& args, long* peakKb = nullptr)
{
    // Owns the text that argv points into. It is filled completely before any pointer is taken and
    // has to live until posix_spawn returns.
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    const double start = monotonic();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Drops the child's standard output so that it does not mix with the printed figures. Standard
    // error is still inherited, which is why memoryRun reports there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program has to be given as a path; callers pass the
    // result of findExecutable or the resolved /proc/self/exe.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, -1};
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would mix
    // in the earlier ones.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
        return {-1, -1};
    }
    // Written on success alone, so a caller's starting value survives a failed run. Linux gives
    // ru_maxrss in KB.
    if (peakKb)
        *peakKb = usage.ru_maxrss;
    return {monotonic() - start, cpuOf(usage)};
}

// Averages the squared difference over the three channels and sets it against the peak value 255.
// A difference of 1 in every channel gives a mean of 1 and about 48 dB; the 35 dB goal corresponds
// to a mean of about 20.6.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // Images of different sizes cannot be compared pixel by pixel and score 0; this also covers a
    // vips output that did not load, whose size is empty.
    if (x.size() != y.size())
        return 0;
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int d[3] = {qRed(p[c]) - qRed(q[c]), qGreen(p[c]) - qGreen(q[c]), qBlue(p[c]) - qBlue(q[c])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical images would divide by zero, so 99 stands in for infinity.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// --- 3. memory child ---------------------------------------------------------------------------

int memoryRun(const QStringList& paths)
{
    std::vector<UIImagePtr> selected;
    for (const QString& path : paths)
        selected.push_back(UIImage::imageWithData(readFile(path)));   // as the picker hands them over
    qint64 labelBytes = 0;
    // Each full-quality encoding is a temporary freed at the end of its statement; it adds to the
    // peak while it exists, but the encodings do not pile up.
    for (const UIImagePtr& image : selected)
        labelBytes += UIImageJPEGRepresentation(image, 1.0).size();   // each grid cell's size label
    // Holds the decoded result and the compressed size. The records stay alive next to the
    // originals in `selected` until the function returns, so the peak includes both sets.
    struct Record { UIImagePtr image; qint64 compSize; };
    std::vector<Record> records;
    for (const UIImagePtr& image : selected) {
        const QByteArray jpeg = UIImageJPEGRepresentation(image, 0.25);
        records.push_back({UIImage::imageWithData(jpeg), jpeg.size()});
    }
    qint64 total = 0;
    for (const Record& r : records)
        total += r.image ? r.compSize : 0;
    std::fprintf(stderr, "memory run: %zu photos, full-quality label encodings %.1f MB, compressed %.1f MB\n",
                 records.size(), labelBytes / 1e6, total / 1e6);
    // The exit status is what spawn checks in the parent process.
    return records.size() == size_t(paths.size()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Handled before any other work, since generating photos here would raise the very peak this
    // child exists to measure. The remaining arguments are the photo paths.
    if (args.value(0) == QLatin1String("--memory-run"))
        return memoryRun(args.mid(1));

    QString workDir;
    int rounds = 3;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--work"))
            workDir = args.value(++i);
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args.value(++i).toInt());
    }
    // Removes its directory when main returns, so without --work the photos are generated anew on
    // each run. With --work they stay and are reused.
    QTemporaryDir temp;
    if (workDir.isEmpty())
        workDir = temp.path();
    QDir().mkpath(workDir);
    // Empty when vips is not installed; the parts below then print our own figures without a
    // comparison.
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));

    // Inputs.
    QStringList photos;
    for (int i = 0; i < 20; ++i) {
        const QString path = QDir(workDir).filePath(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        // Checks just that the file exists, so after a change to photoLike or cameraJpeg the old
        // photos must be deleted from a kept work directory. Seeds start at 1.
        if (!QFile::exists(path) && !writeFile(path, cameraJpeg(photoLike(unsigned(i + 1))))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        photos << path;
    }
    qint64 inputBytes = 0;
    for (int i = 0; i < 10; ++i)
        inputBytes += QFile(photos[i]).size();
    std::printf("inputs: 20 photos %d x %d, first ten %.1f MB\n", kWidth, kHeight, inputBytes / 1e6);

    // vips start-up cost, to read its timings fairly.
    Cost vipsStartup;
    if (!vips.isEmpty()) {
        for (int i = 0; i < 5; ++i)
            vipsStartup += spawn(vips, {QStringLiteral("--version")});
        vipsStartup.wall /= 5, vipsStartup.cpu /= 5;
    }

    // 1. Compression.
    Cost oursBest{1e9, 1e9}, vipsBest{1e9, 1e9};
    qint64 oursBytes = 0, vipsBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const double wall0 = monotonic(), cpu0 = processCpu();
        // Reset in each round, so the total covers ten photos rather than ten times the number of
        // rounds.
        oursBytes = 0;
        for (int i = 0; i < 10; ++i) {
            const UIImagePtr image = UIImage::imageWithData(readFile(photos[i]));
            const QByteArray jpeg = UIImageJPEGRepresentation(image, 0.25);
            // Writing the file belongs to the timed work, because vips copy writes its output as
            // well.
            writeFile(QDir(workDir).filePath(QStringLiteral("ours%1.jpg").arg(i)), jpeg);
            oursBytes += jpeg.size();
        }
        oursBest.wall = std::min(oursBest.wall, monotonic() - wall0);
        oursBest.cpu = std::min(oursBest.cpu, processCpu() - cpu0);
        if (vips.isEmpty())
            continue;
        Cost total;
        vipsBytes = 0;
        for (int i = 0; i < 10; ++i) {
            const QString out = QDir(workDir).filePath(QStringLiteral("vips%1.jpg").arg(i));
            // The bracketed suffix is a save option that vips reads from the output name; the file
            // itself is created without it, so its size is looked up under `out`.
            total += spawn(vips, {QStringLiteral("copy"), photos[i], out + QStringLiteral("[Q=25]")});
            vipsBytes += QFile(out).size();
        }
        vipsBest.wall = std::min(vipsBest.wall, total.wall);
        vipsBest.cpu = std::min(vipsBest.cpu, total.cpu);
    }
    std::printf("\n1. compress ten 12-MP JPEGs at quality 0.25 (best of %d rounds)\n", rounds);
    std::printf("   ours  wall %.3f s  cpu %.3f s  %.2f MB\n", oursBest.wall, oursBest.cpu, oursBytes / 1e6);
    if (!vips.isEmpty()) {
        std::printf("   vips  wall %.3f s  cpu %.3f s  %.2f MB  (vips start-up alone: wall %.3f s, cpu %.3f s per run)\n",
                    vipsBest.wall, vipsBest.cpu, vipsBytes / 1e6, vipsStartup.wall, vipsStartup.cpu);
        std::printf("   wall-time ratio ours/vips %.2f (goal <= 1.2); cpu-time ratio %.2f\n", oursBest.wall / vipsBest.wall,
                    oursBest.cpu / vipsBest.cpu);
        // Ten processes ran, so ten start-ups are taken off: 2.0 s in total with 0.05 s per start
        // leaves 1.5 s. The lower bound keeps the divisor positive when start-up accounts for
        // nearly everything.
        std::printf("   same without vips start-up: wall %.2f, cpu %.2f\n",
                    oursBest.wall / std::max(1e-6, vipsBest.wall - 10 * vipsStartup.wall),
                    oursBest.cpu / std::max(1e-6, vipsBest.cpu - 10 * vipsStartup.cpu));
        std::printf("   bytes ratio ours/vips %.3f (goal <= 1.0)\n", double(oursBytes) / std::max<qint64>(1, vipsBytes));
    } else {
        std::printf("   vips not found: no comparison\n");
    }

    // 2. Resize to 1000 wide.
    const QString vipsOut = QDir(workDir).filePath(QStringLiteral("vips-resized.ppm"));
    Cost oursResize{1e9, 1e9}, vipsResize{1e9, 1e9};
    QImage ours;
    for (int round = 0; round < rounds; ++round) {
        const double wall0 = monotonic(), cpu0 = processCpu();
        const UIImagePtr image = UIImage::imageWithData(readFile(photos[0]));
        // The height follows the photo's proportions: 3000 * 1000 / 4000 = 750. At scale 1.0 the
        // context is 1000 x 750 pixels, the same as the vips output, which psnr needs.
        const QSizeF target(1000, image->size().height() * 1000 / image->size().width());
        UIGraphicsBeginImageContextWithOptions(target, false, 1.0);
        image->drawInRect(QRectF(QPointF(0, 0), target));
        // The image has to be fetched while the context is still current, that is before the
        // matching End call.
        const UIImagePtr resized = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ours = resized->qImage();
        oursResize.wall = std::min(oursResize.wall, monotonic() - wall0);
        oursResize.cpu = std::min(oursResize.cpu, processCpu() - cpu0);
        if (vips.isEmpty())
            continue;
        const Cost c = spawn(vips, {QStringLiteral("resize"), photos[0], vipsOut, QStringLiteral("0.25")});
        vipsResize.wall = std::min(vipsResize.wall, c.wall);
        vipsResize.cpu = std::min(vipsResize.cpu, c.cpu);
    }
    std::printf("\n2. resize a 12-MP photo to 1000 wide (best of %d rounds)\n", rounds);
    std::printf("   ours  wall %.3f s  cpu %.3f s  -> %d x %d\n", oursResize.wall, oursResize.cpu, ours.width(), ours.height());
    if (!vips.isEmpty()) {
        const QImage theirs(vipsOut);
        std::printf("   vips  wall %.3f s  cpu %.3f s  -> %d x %d\n", vipsResize.wall, vipsResize.cpu, theirs.width(),
                    theirs.height());
        std::printf("   wall-time ratio ours/vips %.2f (goal <= 1.5); cpu-time ratio %.2f\n",
                    oursResize.wall / vipsResize.wall, oursResize.cpu / vipsResize.cpu);
        // One process handles the single photo, so one start-up is subtracted here instead of ten.
        std::printf("   same without vips start-up: wall %.2f, cpu %.2f\n",
                    oursResize.wall / std::max(1e-6, vipsResize.wall - vipsStartup.wall),
                    oursResize.cpu / std::max(1e-6, vipsResize.cpu - vipsStartup.cpu));
        std::printf("   PSNR ours vs vips %.1f dB (goal >= 35)\n", psnr(ours, theirs));
    }

    // 3. Peak memory.
    char self[4096] = {};
    long kb = -1;
    // A separate process is needed because peak resident memory never goes down: this one's peak
    // already reflects the earlier parts and any photo generation. If the link cannot be read,
    // nothing is spawned and kb stays -1, which prints as a failed run.
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0
        && spawn(QFile::decodeName(self), QStringList{QStringLiteral("--memory-run")} + photos, &kb).wall < 0)
        kb = -1;
    std::printf("\n3. compress twenty 12-MP photos, all results kept\n");
    if (kb < 0)
        std::printf("   child run failed\n");
    else
        std::printf("   peak resident memory %.0f MB (goal < 800 MB)\n", kb / 1024.0);
    return 0;
}
