// Random-access reading of encoded image bytes, from memory or from a file, so the header
// parsers can seek past large chunks without reading them. Internal to tess_graphics.
// Thread: one source per thread (a FileSource keeps a file position).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace graphics_detail {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Up to `length` bytes from `offset`; fewer at the end, empty past it or on a read error.
    virtual QByteArray read(qint64 offset, qint64 length) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(QByteArrayView data) : m_data(data) {}
    qint64 size() const override { return m_data.size(); }
    QByteArray read(qint64 offset, qint64 length) override;

private:
    QByteArrayView m_data;
};

class FileSource final : public ByteSource {
public:
    // `path` as FilePath holds it (any bytes).
    explicit FileSource(const QString& path);
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }
    qint64 size() const override { return m_size; }
    QByteArray read(qint64 offset, qint64 length) override;

private:
    QFile m_file;
    QString m_error;
    qint64 m_size = 0;
};

} // namespace graphics_detail
