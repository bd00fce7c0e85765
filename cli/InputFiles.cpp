/*
 * Checks and reads photo files, giving either a result or a short reason through the error
 * pointer. checkFile() judges the path, readBytes() adds the content, and photoProblem() judges
 * that content. probePhoto() normally needs just the header and reads the whole file only to
 * explain a failure, whereas readPhoto() loads and verifies everything. A file with a good header
 * and damaged data can therefore pass the first and fail the second.
 */
#include "InputFiles.h"

#include "platform/graphics/ImageIO.h"

#include "platform/foundation/FilePath.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace InputFiles {

namespace {

// The whole file, opened by the path's own bytes; false with errno set on failure.
bool readWhole(const QString& path, QByteArray& bytes)
{
    const int fd = ::open(FilePath::toBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal may interrupt the read before any data arrives; that is no failure, so it is
        // tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // close() may change errno, and readBytes() builds its message from it, so the value
            // is put back. A read of 0 bytes is the normal end of the file.
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return got == 0;
        }
        bytes.append(chunk, got);
    }
}

} // namespace

// An empty result means the file can be used. stat() follows links, so a link to a folder is
// reported as a folder.
QString checkFile(const QString& path)
{
    const QByteArray bytes = FilePath::toBytes(path);
    struct stat info {};
    if (::stat(bytes.constData(), &info) != 0)
        return QStringLiteral("no such file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder, not a file");
    // Keeps out pipes and devices, where opening or reading could block.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (::access(bytes.constData(), R_OK) != 0)
        return QStringLiteral("cannot be read (permission denied)");
    if (info.st_size == 0)
        return QStringLiteral("is empty (0 bytes)");
    return {};
}

namespace {

// Returns an empty string for a good photo. It also fills info, from which readPhoto() takes the
// format name.
QString photoProblem(const QByteArray& bytes, ImageDecoding::Info* info)
{
    QString reason;
    *info = ImageDecoding::probeData(bytes, &reason);
    if (info->isValid()) {
        if (!ImageDecoding::verifyData(bytes, &reason))
            return QStringLiteral("is a damaged %1 file: %2").arg(ImageDecoding::formatName(info->format), reason);
        return {};
    }
    if (reason.isEmpty() || reason == QLatin1String("not an image in a supported format"))
        return QStringLiteral("is not a photo Tessarin reads (JPEG, PNG, WebP or HEIC)");
    // A photo of a known format whose header says why it cannot be read: beyond the pixel
    // limit, cut off, damaged.
    return QStringLiteral("cannot be read: %1").arg(reason);
}

std::optional<QByteArray> readBytes(const QString& path, QString* error)
{
    if (const QString problem = checkFile(path); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    QByteArray bytes;
    // Can still fail after checkFile() passed, for instance when the file is removed in between.
    if (!readWhole(path, bytes)) {
        *error = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return bytes;
}

} // namespace

ImageDecoding::Info probePhoto(const QString& path, QString* error)
{
    // The header only: a few small reads.
    if (const QString problem = checkFile(path); !problem.isEmpty()) {
        *error = problem;
        return {};
    }
    QString reason;
    const ImageDecoding::Info info = ImageDecoding::probeFile(path, &reason);
    if (info.isValid())
        return info;
    const std::optional<QByteArray> bytes = readBytes(path, error);
    ImageDecoding::Info unused;
    if (bytes)
        *error = photoProblem(*bytes, &unused);
    // Reached with an empty error when the full read finds nothing wrong although the header probe
    // failed; the probe's reason is used then, so an invalid Info comes with a message.
    if (error->isEmpty())
        *error = QStringLiteral("cannot be read: %1").arg(reason);
    return {};
}

UIImagePtr readPhoto(const QString& path, QString* error, QByteArray* bytesOut)
{
    const std::optional<QByteArray> bytes = readBytes(path, error);
    if (!bytes)
        return nullptr;
    ImageDecoding::Info info;
    if (QString problem = photoProblem(*bytes, &info); !problem.isEmpty()) {
        *error = problem;
        return nullptr;
    }
    // imageWithData keeps the bytes, so the photo is decoded straight from memory when it is
    // drawn or encoded.
    UIImagePtr image = UIImage::imageWithData(*bytes);
    if (!image) {
        *error = QStringLiteral("cannot be read as %1").arg(ImageDecoding::formatName(info.format));
        return nullptr;
    }
    // Filled on success only. QByteArray shares its data, so this does not copy the file's
    // content.
    if (bytesOut)
        *bytesOut = *bytes;
    return image;
}

} // namespace InputFiles
