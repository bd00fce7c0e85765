#include "KeeperChoice.h"

#include "platform/foundation/FilePath.h"

#include <libexif/exif-data.h>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace DuplicateScan {

namespace {

// Headers past this many bytes are not looked at. The first read takes kFirstBytes, enough for
// most headers without a large thumbnail or profile; a longer one is read as far as it goes.
constexpr std::size_t kHeaderBytes = 256 * 1024;
constexpr std::size_t kFirstBytes = 4 * 1024;

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

double bitsPerPixel(const KeepFacts& f)
{
    if (f.pixelCount <= 0)
        return 0;
    return double(f.fileSize) * 8 / double(f.pixelCount) / std::max(1.0, f.duration);
}

// −1: a is the better source, 1: b is, 0: the rule does not tell them apart.
int lessCompressed(const KeepFacts& a, const KeepFacts& b)
{
    if (a.quantisation > 0 && b.quantisation > 0) {
        if (a.quantisation < b.quantisation * (1 - kQuantisationMargin))
            return -1;
        if (b.quantisation < a.quantisation * (1 - kQuantisationMargin))
            return 1;
        return 0;
    }
    const double x = bitsPerPixel(a), y = bitsPerPixel(b);
    if (x > y * (1 + kBitsMargin))
        return -1;
    if (y > x * (1 + kBitsMargin))
        return 1;
    return 0;
}

QByteArray readHead(const QString& path, std::size_t limit)
{
    QByteArray bytes;
    const int fd = ::open(FilePath::toBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return bytes;
    bytes.resize(qsizetype(limit));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool hasCameraFields(const QByteArray& app1)
{
    std::unique_ptr<ExifData, ExifDataUnref> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(app1.constData()), unsigned(app1.size())));
    if (!data)
        return false;
    return exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MAKE) != nullptr
        || exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MODEL) != nullptr;
}

} // namespace

std::vector<std::size_t> copiesToMark(const std::vector<KeepFacts>& items)
{
    auto better = [&](std::size_t a, std::size_t b) {
        const KeepFacts& x = items[a];
        const KeepFacts& y = items[b];
        if (x.madeByUs != y.madeByUs)
            return !x.madeByUs;
        const bool xClip = x.clipOf >= 0 && items[std::size_t(x.clipOf)].group == x.group;
        const bool yClip = y.clipOf >= 0 && items[std::size_t(y.clipOf)].group == y.group;
        if (xClip != yClip)
            return !xClip;
        if (x.pixelCount != y.pixelCount)
            return x.pixelCount > y.pixelCount;
        if (const int compressed = lessCompressed(x, y))
            return compressed < 0;
        if (x.cameraExif != y.cameraExif)
            return x.cameraExif;
        if (x.creationMs != y.creationMs)
            return x.creationMs < y.creationMs;
        if (x.fileSize != y.fileSize)
            return x.fileSize > y.fileSize;
        return a < b;
    };
    std::map<int, std::size_t> keep;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].group < 0)
            continue;
        const auto [at, added] = keep.emplace(items[i].group, i);
        if (!added && better(i, at->second))
            at->second = i;
    }
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].group >= 0 && keep.at(items[i].group) != i)
            marked.push_back(i);
    return marked;
}

namespace {

// False when the header goes on past `head`; `needed` then says how far it goes at least.
bool readHeadFacts(const QByteArray& head, KeepFacts& facts, qsizetype& needed)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(head[i]); };
    if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return true;
    // JPEG markers up to the start of the scan: DQT (the tables) and APP1 (EXIF).
    qsizetype at = 2;
    while (at + 4 <= head.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        if (marker == 0xDA || length < 2)
            return true;
        if (at + 2 + length > head.size()) {
            needed = at + 2 + length + 4;
            return false;
        }
        const qsizetype body = at + 4, end = at + 2 + length;
        if (marker == 0xDB) {
            for (qsizetype t = body; t < end;) {
                const int precision = byte(t) >> 4, id = byte(t) & 0x0F;
                const qsizetype size = precision ? 128 : 64;
                if (t + 1 + size > end)
                    break;
                if (id == 0) {
                    int sum = 0;
                    for (int k = 0; k < 64; ++k)
                        sum += precision ? (byte(t + 1 + 2 * k) << 8 | byte(t + 2 + 2 * k)) : byte(t + 1 + k);
                    facts.quantisation = sum;
                }
                t += 1 + size;
            }
        } else if (marker == 0xE1 && head.mid(body, 6) == QByteArray("Exif\0\0", 6)) {
            facts.cameraExif = facts.cameraExif || hasCameraFields(head.mid(body, length - 2));
        }
        at = end;
    }
    needed = at + 4;
    return at + 4 <= head.size();
}

} // namespace

void readFileFacts(const QString& path, KeepFacts& facts)
{
    // A long header (a large thumbnail, a colour profile) is read again, as far as its segments
    // go (at least twice as far each time), up to its limit. Reading a segment again changes no fact.
    std::size_t wanted = kFirstBytes;
    for (;;) {
        const QByteArray head = readHead(path, wanted);
        qsizetype needed = 0;
        if (readHeadFacts(head, facts, needed) || std::size_t(head.size()) < wanted || wanted == kHeaderBytes)
            return;
        wanted = std::min(kHeaderBytes, std::max(std::size_t(needed), 2 * wanted));
    }
}

bool isInFolders(const QString& path, const QStringList& ourFolders)
{
    const QString clean = QDir::cleanPath(path);
    for (const QString& folder : ourFolders) {
        const QString base = QDir::cleanPath(folder);
        if (!base.isEmpty() && clean.startsWith(base + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace DuplicateScan
