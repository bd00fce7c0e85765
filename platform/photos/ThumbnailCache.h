// ThumbnailCache: small pictures of library items kept in memory (most recent, up to a byte
// budget) and on disk (internal to platform/photos).
//
// A key names the file by path, size and modification time and the picture's pixel size, so a
// changed file never gets an old picture. Disk entries are JPEG (PNG when the picture has
// transparency) under <folder>/<2 hex>/<40 hex>; they are written in the background, never
// over a complete entry by halves (written to a temporary name, then renamed).
//
// Thread: any; calls are serialised by an internal lock (disk reads happen outside it).
#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <cstdint>

class ThumbnailCache {
public:
    struct Key {
        QString path;
        std::int64_t fileSize = 0;
        std::int64_t mtimeNs = 0;
        QSize size;
    };

    explicit ThumbnailCache(QString folder, std::int64_t memoryBudgetBytes = 48ll << 20);

    // The cached picture, or a null image.
    QImage find(const Key& key);
    // Keeps the picture in memory now and writes it to disk in the background.
    void insert(const Key& key, const QImage& image);
    // Forgets the in-memory pictures (the disk stays), e.g. to measure disk hits.
    void clearMemory();
    // Deletes the oldest disk entries until the folder holds at most `maxBytes`.
    void pruneDisk(std::int64_t maxBytes);

    QString folder() const { return m_folder; }

private:
    static QString keyText(const Key& key);
    QString filePathFor(const QString& keyText) const;

    QString m_folder;
    QMutex m_mutex;
    QCache<QString, QImage> m_memory;
};
