// VideoSequence: what the duplicate scan knows of one video — a fingerprint of its picture
// every kVideoStep seconds over its whole length — and how it is kept in the library index.
//
// Each sampled frame is decoded small as brightness only (full-range luma, area averages) and
// described by kVideoScales DCT hashes (64 bits, as similarity::ImageFingerprint's: 32 × 32
// area averages, the 64 lowest AC coefficients against their median) of centred windows of the
// frame, the largest kVideoLargestWindow of each side and each next one kVideoScaleRatio of the
// one before. The borders, where logos and captions sit,
// never count; a copy cropped by up to a tenth on each side shows, in some window, what the
// other shows in a window a few steps smaller (see VideoMatching). The contrast and mean of the
// smallest window (its standard deviation and mean grey, 0–255; corner logos fall outside it)
// tell frames with little to show (black, one colour, a faint gradient), which never make a
// match on their own.
//
// An empty frame list means the file could not be read; it is kept too, so an unreadable file
// is not tried again until it changes.
//
// Thread: any; pure functions, except that fingerprintVideoSequence reads the file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace DuplicateScan {

inline constexpr double kVideoStep = 0.25;  // seconds between two sampled frames
inline constexpr int kVideoScales = 6;
inline constexpr double kVideoLargestWindow = 0.92;
inline constexpr double kVideoScaleRatio = 0.92;

struct VideoFrame {
    std::array<std::uint64_t, kVideoScales> hashes {};
    std::uint8_t contrast = 0;   // 0–255
    std::uint8_t meanLuma = 0;   // 0–255
    friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

struct VideoSequence {
    double duration = 0;              // seconds, as the container tells
    std::vector<VideoFrame> frames;   // frame k shows the video at k · kVideoStep seconds
    friend bool operator==(const VideoSequence&, const VideoSequence&) = default;
};

// The number written beside each payload; a payload of another number is never read back.
inline constexpr int kVideoSequenceFormat = 102;

// A frame with little to show: it never matches, and never counts for or against a pair.
bool hasLittleToShow(const VideoFrame& frame);

// The description of one picture (any size and format).
VideoFrame describeFrame(const QImage& picture);

QByteArray encodeVideoSequence(const VideoSequence& sequence);
// Nothing for bytes that are not a whole encoding (damaged or cut off).
std::optional<VideoSequence> decodeVideoSequence(const QByteArray& bytes);

// Reads the video at `path` once from start to end; no frame, with `error` set, when it cannot
// be read. `duration` (seconds, 0 when unknown) is stored as given.
VideoSequence fingerprintVideoSequence(const QString& path, double duration, QString* error = nullptr);

} // namespace DuplicateScan
