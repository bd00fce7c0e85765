/*
 * Makes test clips with ffmpeg, places copies in a temporary library folder, starts the app on
 * that folder and reads movie files back through ffprobe and ffmpeg. A request for a clip goes
 * from its argument list through one blocking process runner into a cache shared by the whole
 * process, and from there into the library of one test. The probing helpers use the same runner
 * and turn its output into JSON or flags, giving an empty result on failure. Clips have to be
 * added before a test can select them in the app.
 */
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <map>

namespace {

// Holds only the inputs and encoder settings; clipFile puts the general flags in front and the
// output path last. Portrait shares the landscape arguments because its turn is added in a second
// step.
QStringList clipArguments(Clip clip)
{
    const QStringList tone {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const QStringList h264 {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList aac {"-c:a", "aac", "-ac", "2", "-b:a", "48k", "-shortest"};
    switch (clip) {
    case Clip::WithSound:
    case Clip::Portrait:
        return QStringList {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=5:duration=1"} + tone + h264 + aac;
    case Clip::Silent:
        return QStringList {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=5:duration=1"} + h264 + QStringList {"-an"};
    case Clip::FullHD:
        return QStringList {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=2:duration=1"} + tone + h264 + aac;
    case Clip::Uhd4K:
        return QStringList {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=1.2", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.2"}
            + h264 + QStringList {"-qp", "40"} + aac;
    case Clip::Uhd8K:
        return QStringList {"-f", "lavfi", "-i", "testsrc2=size=7680x4320:rate=10:duration=1"} + tone + h264 + QStringList {"-qp", "40"} + aac;
    case Clip::Portrait4K:
        return QStringList {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=50:duration=0.7", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.7"}
            + h264 + QStringList {"-qp", "40"} + aac;
    case Clip::Long:
        return QStringList {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=40", "-f", "lavfi", "-i", "sine=frequency=440:duration=40"} + h264 + aac;
    }
    return {};
}

// Blocks until the tool ends. A program that cannot start or runs past 120 s gives false and
// leaves both buffers untouched; a non-zero exit also gives false, but the buffers are filled
// first.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr, QByteArray* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The clip, made once per process.
QString clipFile(Clip clip)
{
    static QTemporaryDir cache;
    static std::map<Clip, QString> made;
    // An empty entry means not made yet. It stays empty after a failure, so the next request tries
    // again.
    QString& file = made[clip];
    if (!file.isEmpty())
        return file;
    const QString out = cache.path() + QStringLiteral("/clip%1.mp4").arg(static_cast<int>(clip));
    QByteArray errors;
    bool ok = runTool("ffmpeg", QStringList {"-y", "-loglevel", "error"} + clipArguments(clip) + QStringList {out}, nullptr, &errors);
    if (ok && (clip == Clip::Portrait || clip == Clip::Portrait4K)) {
        // The command line turns this tag into a quarter-turn track matrix, as phones record
        // portrait video: stored 320x180, shown 180x320.
        const QString turned = cache.path() + "/portrait.mp4";
        // Copying the streams keeps the stored frame size and changes only the metadata. A second
        // file is needed because ffmpeg cannot write over the file it is reading.
        ok = runTool("ffmpeg", {"-y", "-loglevel", "error", "-i", out, "-c", "copy", "-metadata:s:v:0", "rotate=270", turned}, nullptr, &errors);
        // QFile::rename does not replace an existing file, so the unturned clip has to go first.
        QFile::remove(out);
        QFile::rename(turned, out);
    }
    EXPECT_TRUE(ok) << "ffmpeg: " << errors.toStdString();
    if (ok)
        file = out;
    return file;
}

} // namespace

VideoLibrary::VideoLibrary()
{
    EXPECT_TRUE(m_dir.isValid());
}

// QFile::copy does not overwrite, so a name used twice in one library fails the expectation.
QString VideoLibrary::add(Clip clip, const QString& name)
{
    const QString target = m_dir.path() + "/" + name;
    const QString source = clipFile(clip);
    EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
    QFile file(target);
    // Times start an hour back and step by a minute: the first clip gets -3600 s, the second -3540
    // s.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 + 60 * m_added++), QFileDevice::FileModificationTime);
    return target;
}

// The folder is deleted with this object, so it must outlive the returned driver.
std::unique_ptr<TessarinDriver> VideoLibrary::launch()
{
    auto app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", m_dir.path()});
    EXPECT_TRUE(app->waitForTop("HomeScreen"));
    return app;
}

QJsonObject probeMovie(const QString& file)
{
    QByteArray output;
    if (!runTool("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file}, &output))
        return {};
    return QJsonDocument::fromJson(output).object();
}

QJsonObject streamOf(const QJsonObject& probe, const QString& codecType)
{
    for (const QJsonValue& stream : probe.value("streams").toArray()) {
        if (stream.toObject().value("codec_type").toString() == codecType)
            return stream.toObject();
    }
    return {};
}

// Side data wins when it has a rotation; otherwise the older text tag is read, and a missing tag
// converts to 0.
int rotationOf(const QJsonObject& videoStream)
{
    for (const QJsonValue& data : videoStream.value("side_data_list").toArray()) {
        const QJsonObject side = data.toObject();
        if (side.contains("rotation"))
            return side.value("rotation").toInt();
    }
    return videoStream.value("tags").toObject().value("rotate").toString().toInt();
}

std::vector<bool> keyFrameFlags(const QString& file)
{
    QByteArray output;
    if (!runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", file}, &output))
        return {};
    std::vector<std::pair<double, bool>> packets;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2)
            packets.emplace_back(fields[0].toDouble(), fields[1].startsWith('K'));
    }
    // Packets arrive in decoding order, which differs from display order when frames are
    // reordered: times 0, 0.4, 0.2 become 0, 0.2, 0.4.
    std::sort(packets.begin(), packets.end());
    std::vector<bool> flags;
    for (const auto& packet : packets)
        flags.push_back(packet.second);
    return flags;
}

bool decodesCleanly(const QString& file, QString* errors)
{
    QByteArray stderrText;
    const bool ok = runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"}, nullptr, &stderrText);
    if (errors)
        *errors = QString::fromUtf8(stderrText);
    // ffmpeg can report decoding errors and still exit with 0, so its error output must be empty
    // too.
    return ok && stderrText.trimmed().isEmpty();
}

// A missing level reads as an empty object, so an absent outlet and an empty text look the same.
QString outletText(const QJsonObject& state, const QString& outlet)
{
    return state.value("top").toObject().value("outlets").toObject().value(outlet).toObject().value("text").toString();
}

QString topClass(const QJsonObject& state)
{
    return state.value("top").toObject().value("class").toString();
}
