/*
 * Looks up thumbnails in memory first, then on disk, and stores new ones in both. find() copies a
 * disk hit into memory; insert() fills memory at once and leaves encoding and writing to a
 * background queue. Both levels are keyed by the same text. The mutex guards only the memory
 * cache; disk files are read, written and pruned without it.
 */
#include "ThumbnailCache.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/ImageIO.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <vector>

namespace {

dispatch_queue_t writerQueue()
{
    static const dispatch_queue_t queue = dispatch_queue_create("photos.thumbnail-writer", QOS_CLASS_UTILITY);
    return queue;
}

// Pending thumbnail writes use Qt's image plugins, which go away with the application object:
// finish them while it still exists.
void drainWritesAtExit()
{
    dispatch_sync(writerQueue(), [] {});
}

void drainWritesBeforeQuit()
{
    static dispatch_once_t once;
    dispatch_once(once, [] { qAddPostRoutine(drainWritesAtExit); });
}

QByteArray encodeThumbnail(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool alpha = image.hasAlphaChannel();
    QImageWriter writer(&buffer, alpha ? "png" : "jpg");
    if (!alpha)
        writer.setQuality(90);
    if (!writer.write(image))
        return {};
    return bytes;
}

int costOf(const QImage& image)
{
    // Costs are in KiB, like the limit set in the constructor: a 256x256 picture at 4 bytes a
    // pixel costs 256, so the default 49152 holds 192 of them. The minimum of 1 keeps tiny
    // pictures from counting as free.
    return std::max<int>(1, int(image.sizeInBytes() / 1024));
}

} // namespace

ThumbnailCache::ThumbnailCache(QString folder, std::int64_t memoryBudgetBytes)
    : m_folder(std::move(folder))
    , m_memory(int(std::max<std::int64_t>(1, memoryBudgetBytes / 1024)))
{
}

QString ThumbnailCache::keyText(const Key& key)
{
    return QStringLiteral("%1\n%2\n%3\n%4x%5").arg(key.path).arg(key.fileSize).arg(key.mtimeNs).arg(key.size.width()).arg(key.size.height());
}

// Changing keyText() or the hash leaves existing disk entries unfound until pruneDisk() deletes
// them.
QString ThumbnailCache::filePathFor(const QString& text) const
{
    const QByteArray hex = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hex.left(2)) + QLatin1Char('/') + QString::fromLatin1(hex);
}

QImage ThumbnailCache::find(const Key& key)
{
    const QString text = keyText(key);
    {
        QMutexLocker lock(&m_mutex);
        // Copied while locked, because an insert on another thread may evict and delete the cached
        // object.
        if (const QImage* image = m_memory.object(text))
            return *image;
    }
    const QString file = filePathFor(text);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    QImage image = ImageDecoding::decodeData(bytes);
    // The picture given to insert() must measure exactly key.size, or its disk entry is rejected
    // here.
    if (image.isNull() || image.size() != key.size) {
        QFile::remove(file);   // damaged entry: make it again next time
        return {};
    }
    QMutexLocker lock(&m_mutex);
    // QCache owns the new object and deletes it at once if its cost exceeds the whole budget, so
    // the local image is returned.
    m_memory.insert(text, new QImage(image), costOf(image));
    return image;
}

void ThumbnailCache::insert(const Key& key, const QImage& image)
{
    if (image.isNull())
        return;
    const QString text = keyText(key);
    {
        QMutexLocker lock(&m_mutex);
        m_memory.insert(text, new QImage(image), costOf(image));
    }
    const QString file = filePathFor(text);
    drainWritesBeforeQuit();
    // Captures copies and not this, so a queued write does not depend on the cache object.
    dispatch_async(writerQueue(), [file, image] {
        if (QFileInfo::exists(file))
            return;
        const QByteArray bytes = encodeThumbnail(image);
        if (bytes.isEmpty())
            return;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString error;
        if (!AtomicFile::writeFile(file, bytes, &error))
            Console::log(QStringLiteral("Photo library: cannot write a thumbnail: %1").arg(error));
    });
}

void ThumbnailCache::clearMemory()
{
    QMutexLocker lock(&m_mutex);
    m_memory.clear();
}

void ThumbnailCache::pruneDisk(std::int64_t maxBytes)
{
    struct Entry {
        QString path;
        std::int64_t size;
        QDateTime modified;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.push_back({info.absoluteFilePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= maxBytes)
        return;
    // find() leaves file times alone, so this orders by time written, not by last use.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& entry : entries) {
        // Once over the limit, deletion goes on down to 80 percent: with maxBytes 1000 and a total
        // of 1200, until at most 800 remain. A file that cannot be removed still counts.
        if (total <= maxBytes * 8 / 10)
            break;
        if (QFile::remove(entry.path))
            total -= entry.size;
    }
}
