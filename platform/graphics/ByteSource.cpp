#include "ByteSource.h"

#include "platform/foundation/FilePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace graphics_detail {

QByteArray MemorySource::read(qint64 offset, qint64 length)
{
    if (offset < 0 || length <= 0 || offset >= m_data.size())
        return {};
    const qint64 n = std::min(length, m_data.size() - offset);
    return m_data.sliced(offset, n).toByteArray();
}

FileSource::FileSource(const QString& path)
{
    // By the path's real bytes; non-blocking, so a FIFO under a picture's name cannot hang the
    // open, and anything but a regular file is refused before a byte is read.
    const int fd = ::open(FilePath::toBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file");
        return;
    }
    if (m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        m_size = m_file.size();
    else
        ::close(fd);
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
