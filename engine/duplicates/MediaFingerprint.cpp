/*
 * Turns photos into perceptual fingerprints and converts those to and from a flat byte layout. A
 * file is read, decoded small, trimmed of its border and fingerprinted, and the copy keys are
 * derived from that fingerprint. The layout is a 32-bit frame count, frames of one fixed size, a
 * one-byte flag and, if the flag is set, the copy keys. The encoder, the full decoder and the
 * partial view depend on the same layout, so a change to it must reach all three, the size
 * constants and kFingerprintFormat.
 */
#include "MediaFingerprint.h"

#include "ByteCoding.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/Resample.h"
#include "platform/similarity/BorderTrim.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DuplicateScan {

namespace {

// Decoded pictures are about this many pixels on their shorter side (or full size when
// smaller): the fingerprint's finest grid has 64 cells a side, so this leaves one and a half to
// three pixels a cell. A JPEG is taken at the DCT scaling that gives at least a pixel a cell
// (1/8 of a 1024-pixel photo: 128 × 94) and resampled only when that is still twice this size;
// the fingerprint's own area averages do the rest. Other formats are resampled to this size.
constexpr int kDecodeSide = 96;

// One encoded frame: hash, flat flag, mean luminance and the four grids, in this order.
constexpr std::size_t kFrameBytes = 8 + 1 + 4 + similarity::kLumaSide * similarity::kLumaSide
    + similarity::kDetailSide * similarity::kDetailSide + 2 * similarity::kChromaSide * similarity::kChromaSide;

// The aspect as a 4-byte float, then 8 bytes for each turn and each window. It must equal what
// takeKeys consumes, since encodedShape compares the total length with it.
constexpr std::size_t kKeyBytes = 4 + 8 * (similarity::kTurns + similarity::kCopyWindowCount);

using ByteCoding::append;
using ByteCoding::take;

} // namespace

// The order of the fields is the format: decodeFingerprint reads them back in sequence and
// viewFingerprint jumps to fixed offsets. A fingerprint without frames or keys still gives 5
// bytes, a zero count and a zero flag, so an unreadable file has a record that can be stored.
QByteArray encodeFingerprint(const MediaFingerprint& fingerprint)
{
    QByteArray out;
    out.reserve(int(4 + fingerprint.frames.size() * kFrameBytes));
    append(out, std::uint32_t(fingerprint.frames.size()));
    for (const similarity::ImageFingerprint& frame : fingerprint.frames) {
        append(out, frame.dctHash);
        append(out, std::uint8_t(frame.flat ? 1 : 0));
        append(out, frame.meanLuma);
        append(out, frame.luma);
        append(out, frame.detail);
        append(out, frame.cb);
        append(out, frame.cr);
    }
    append(out, std::uint8_t(fingerprint.copyKeys ? 1 : 0));
    if (fingerprint.copyKeys) {
        append(out, fingerprint.copyKeys->aspect);
        append(out, fingerprint.copyKeys->turned);
        append(out, fingerprint.copyKeys->windows);
    }
    return out;
}

namespace {

// The number of frames of a whole encoding, and whether it holds copy keys.
std::optional<std::pair<std::uint32_t, bool>> encodedShape(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const char* in = bytes.data();
    const std::uint32_t count = take<std::uint32_t>(in);
    const std::size_t frameEnd = 4 + std::size_t(count) * kFrameBytes;
    // The flag byte follows the last frame, so frameEnd + 1 bytes must exist before it is read.
    // The cap on the count turns down absurd values from damaged bytes.
    if (count > 4096 || std::size_t(bytes.size()) < frameEnd + 1)
        return std::nullopt;
    const bool hasKeys = bytes[qsizetype(frameEnd)] != 0;
    // The length must match exactly: trailing bytes are refused as well as missing ones. The
    // readers rely on this and call take without bounds checks of their own.
    if (std::size_t(bytes.size()) != frameEnd + 1 + (hasKeys ? kKeyBytes : 0))
        return std::nullopt;
    return std::pair {count, hasKeys};
}

// Leaves `in` just past the keys. The length must have been checked by encodedShape beforehand.
similarity::CopyKeys takeKeys(const char*& in)
{
    similarity::CopyKeys keys;
    keys.aspect = take<float>(in);
    keys.turned = take<decltype(keys.turned)>(in);
    keys.windows = take<decltype(keys.windows)>(in);
    return keys;
}

} // namespace

// The spans point into `bytes`, so that buffer must outlive the view and stay unchanged. With no
// frames the hash, flag and spans keep their defaults, while copy keys are still read if the flag
// says so.
std::optional<StoredPrintView> viewFingerprint(QByteArrayView bytes)
{
    const auto shape = encodedShape(bytes);
    if (!shape)
        return std::nullopt;
    StoredPrintView view;
    view.frames = shape->first;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (view.frames > 0) {
        const char* in = bytes.data() + 4;
        view.dctHash = take<std::uint64_t>(in);
        view.flat = take<std::uint8_t>(in) != 0;
        // Steps over the count, hash, flat flag, mean luminance and luma grid; detail, cb and cr
        // then lie back to back.
        std::size_t at = 4 + 8 + 1 + 4 + similarity::kLumaSide * similarity::kLumaSide;
        view.detail = {data + at, similarity::kDetailSide * similarity::kDetailSide};
        at += view.detail.size();
        view.cb = {data + at, similarity::kChromaSide * similarity::kChromaSide};
        at += view.cb.size();
        view.cr = {data + at, similarity::kChromaSide * similarity::kChromaSide};
    }
    if (shape->second) {
        // The keys come after all the frames, not just the one viewed, and one byte past the flag:
        // for a single frame at offset 4 + kFrameBytes + 1.
        const char* in = bytes.data() + 4 + view.frames * kFrameBytes + 1;
        view.copyKeys = takeKeys(in);
    }
    return view;
}

std::optional<MediaFingerprint> decodeFingerprint(const QByteArray& bytes)
{
    const auto shape = encodedShape(bytes);
    if (!shape)
        return std::nullopt;
    const char* in = bytes.constData() + 4;
    const std::uint32_t count = shape->first;
    MediaFingerprint fingerprint;
    fingerprint.frames.resize(count);
    for (similarity::ImageFingerprint& frame : fingerprint.frames) {
        frame.dctHash = take<std::uint64_t>(in);
        frame.flat = take<std::uint8_t>(in) != 0;
        frame.meanLuma = take<float>(in);
        frame.luma = take<decltype(frame.luma)>(in);
        frame.detail = take<decltype(frame.detail)>(in);
        frame.cb = take<decltype(frame.cb)>(in);
        frame.cr = take<decltype(frame.cr)>(in);
    }
    // After the loop `in` stands on the flag byte, the same one encodedShape tested, so keys are
    // read only where their bytes were counted.
    if (take<std::uint8_t>(in) != 0)
        fingerprint.copyKeys = takeKeys(in);
    return fingerprint;
}

namespace {

similarity::RgbImage rgbOf(const QImage& image)
{
    QImage opaque = image;
    // A transparent pixel can still carry a colour; painting over black gives it one defined value
    // before the alpha is dropped.
    if (opaque.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage rgb = convertedOnThisThread(opaque, QImage::Format_RGB888);
    similarity::RgbImage pixels;
    pixels.width = rgb.width();
    pixels.height = rgb.height();
    pixels.rgb.resize(std::size_t(pixels.width) * pixels.height * 3);
    // Rows are copied one at a time because QImage may pad them to a multiple of 4 bytes while
    // this buffer is packed: 3 pixels take 9 bytes here and 12 there.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels.rgb.data() + std::size_t(y) * pixels.width * 3, rgb.constScanLine(y), std::size_t(pixels.width) * 3);
    return pixels;
}

} // namespace

similarity::ImageFingerprint fingerprintOfImage(const QImage& image)
{
    return similarity::fingerprintImage(rgbOf(image));
}

MediaFingerprint fingerprintOfPhoto(const QImage& image)
{
    const similarity::RgbImage pixels = rgbOf(image);
    const similarity::ContentBox box = similarity::findContent(pixels);
    const similarity::RgbImage content = similarity::cropImage(pixels, box);
    MediaFingerprint fingerprint;
    fingerprint.frames.push_back(similarity::fingerprintImage(content));
    // The aspect is that of the trimmed content, so a border does not alter the keys. The lower
    // bound of 1 avoids dividing by zero when the box has no height.
    fingerprint.copyKeys = similarity::copyKeysOf(fingerprint.frames.front(), float(box.width) / float(std::max(1, box.height)));
    return fingerprint;
}

MediaFingerprint fingerprintPhotoFile(const QString& path, QString* error)
{
    const std::optional<QByteArray> bytes = ImageDecoding::readFile(path, error);
    if (!bytes)
        return {};
    const bool jpeg = ImageDecoding::probeData(*bytes).format == ImageDecoding::Format::JPEG;
    using ImageDecoding::Scaling;
    const ImageDecoding::Request request = jpeg ? ImageDecoding::Request {QSize(similarity::kDetailSide, similarity::kDetailSide), Scaling::Cover}
                                                : ImageDecoding::Request {QSize(kDecodeSide, kDecodeSide), Scaling::Fill};
    QImage image = ImageDecoding::decodeData(*bytes, request, error);
    if (image.isNull())
        return {};
    // The shorter side decides: at 192 pixels or more the picture is resampled, at 191 it goes to
    // the fingerprint as decoded.
    if (std::min(image.width(), image.height()) >= 2 * kDecodeSide)
        image = resampleImage(image, ImageDecoding::resultSize(image.size(), {QSize(kDecodeSide, kDecodeSide), Scaling::Fill}));
    return fingerprintOfPhoto(image);
}

} // namespace DuplicateScan
