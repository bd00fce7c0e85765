#include "ByteSource.h"

#include <algorithm>

namespace graphics_detail {

QByteArray MemorySource::read(qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || offset >= m_data.size())
        return {};
    const qint64 n = std::min(length, m_data.size() - offset);
    return m_data.sliced(offset, n).toByteArray();
}

FileSource::FileSource(const QString& path) : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly))
        m_size = m_file.size();
}

QByteArray FileSource::read(qint64 offset, qint64 length)
{
    if (!m_file.isOpen() || offset < 0 || length <= 0 || offset >= m_size)
        return {};
    if (!m_file.seek(offset))
        return {};
    return m_file.read(std::min(length, m_size - offset));
}

} // namespace graphics_detail
