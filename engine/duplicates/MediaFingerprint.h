// MediaFingerprint: what the duplicate scan knows of one photo — its perceptual fingerprint —
// and how it is kept in the library index between scans (videos: VideoSequence.h).
//
// - Photos: the picture decoded small and upright (EXIF orientation applied), its frame trimmed
//   (a border, letterbox or screenshot bars; BorderTrim.h), one fingerprint of what is left, and
//   the keys that find its turned, mirrored and cropped copies (CopyKeys.h).
// - An empty frame list means the file could not be read; it is kept too, so an unreadable file
//   is not tried again until it changes.
//
// Thread: any; pure functions, except that the fingerprint* functions read the file.
#pragma once

#include "platform/similarity/CopyKeys.h"
#include "platform/similarity/ImageFingerprint.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QByteArrayView>

#include <optional>
#include <span>
#include <vector>

namespace DuplicateScan {

struct MediaFingerprint {
    std::vector<similarity::ImageFingerprint> frames;
    std::optional<similarity::CopyKeys> copyKeys; // photos
    friend bool operator==(const MediaFingerprint&, const MediaFingerprint&) = default;
};

// The number written beside each payload; a payload of another number is never read back.
inline constexpr int kFingerprintFormat = 3;

QByteArray encodeFingerprint(const MediaFingerprint& fingerprint);
// Nothing for bytes that are not a whole encoding (damaged or cut off).
std::optional<MediaFingerprint> decodeFingerprint(const QByteArray& bytes);

// What a scan reads of kept bytes without decoding them whole: the number of frames, the first
// frame's hash, flat flag and colour grids (views into the bytes), and the copy keys. Nothing
// for bytes that decodeFingerprint would refuse.
struct StoredPrintView {
    std::size_t frames = 0;
    std::uint64_t dctHash = 0;
    bool flat = false;
    std::span<const std::uint8_t> detail, cb, cr;
    std::optional<similarity::CopyKeys> copyKeys;
};
std::optional<StoredPrintView> viewFingerprint(QByteArrayView bytes);

// The fingerprint of an image already decoded (any format; transparency over black).
similarity::ImageFingerprint fingerprintOfImage(const QImage& image);
// A photo's: its frame trimmed, with its copy keys.
MediaFingerprint fingerprintOfPhoto(const QImage& image);

// Reads and fingerprints a photo file; an empty frame list when it cannot be decoded (the
// reason in `error`).
MediaFingerprint fingerprintPhotoFile(const QString& path, QString* error = nullptr);

} // namespace DuplicateScan
