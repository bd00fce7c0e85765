/*
 * Runs ffprobe once on construction and keeps its JSON, which the stream, packet and rotation
 * queries search without running it again. The box walk instead reopens the file by its stored
 * path and reads the headers itself, so the file must still be there. Absent data gives an empty
 * result or 0, not an error.
 */
#include "MovieProbe.h"

#include "TestClips.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

MovieProbe::MovieProbe(const QString& path)
    : m_path(path)
{
    const QString out = TestClips::run("ffprobe", { "-v", "error", "-of", "json", "-show_streams", "-show_entries",
                                                    "packet=codec_type,pts_time,flags,size", path });
    // Output that is not valid JSON leaves an empty object, so later lookups find nothing.
    m_json = QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonObject MovieProbe::stream(const QString& kind) const
{
    for (const auto& value : m_json.value("streams").toArray())
        if (value.toObject().value("codec_type").toString() == kind)
            return value.toObject();
    return {};
}

std::vector<MovieProbe::Packet> MovieProbe::packets(const QString& kind) const
{
    std::vector<Packet> result;
    for (const auto& value : m_json.value("packets").toArray()) {
        const QJsonObject p = value.toObject();
        if (p.value("codec_type").toString() == kind)
            result.push_back({ p.value("pts_time").toString().toDouble(), p.value("flags").toString().startsWith('K'),
                               p.value("size").toString().toLongLong() });
    }
    // Packets can be stored in decoding order, which differs from presentation order when frames
    // are reordered.
    std::sort(result.begin(), result.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    return result;
}

double MovieProbe::rotation() const
{
    for (const auto& value : stream("video").value("side_data_list").toArray()) {
        const QJsonObject side = value.toObject();
        if (side.contains("rotation"))
            return side.value("rotation").toDouble();
    }
    return 0;
}

QStringList MovieProbe::topLevelBoxes() const
{
    QStringList boxes;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 offset = 0;
    const qint64 end = file.size();
    while (offset + 8 <= end) {
        file.seek(offset);
        // Sixteen bytes cover the 32-bit size, the type and the optional 64-bit size; an 8-byte
        // box at the file's end yields just 8.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        // Going through quint8 stops bytes above 127 from sign-extending.
        auto be32 = [&](int at) {
            return (quint64(quint8(header[at])) << 24) | (quint64(quint8(header[at + 1])) << 16) | (quint64(quint8(header[at + 2])) << 8)
                | quint64(quint8(header[at + 3]));
        };
        quint64 size = be32(0);
        boxes << QString::fromLatin1(header.mid(4, 4));
        // Size 1 means the real size follows as 64 bits after the type; size 0 means the box runs
        // to the end of the file.
        if (size == 1 && header.size() >= 16)
            size = (be32(8) << 32) | be32(12);
        else if (size == 0)
            size = static_cast<quint64>(end - offset);
        // A size below the 8-byte header cannot be stepped over: 0 would loop forever. The box's
        // type is already listed.
        if (size < 8)
            break;
        offset += static_cast<qint64>(size);
    }
    return boxes;
}
