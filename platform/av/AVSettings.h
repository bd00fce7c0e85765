// Output settings of readers and writers: the platform's settings dictionaries as plain structs,
// one field per key (the key's name is in the comment), and the constants they take.
#pragma once

#include "CoreVideo.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

using AudioFormatID = std::uint32_t;
enum : AudioFormatID {
    kAudioFormatLinearPCM = fourCharCode("lpcm"),
    kAudioFormatMPEG4AAC = fourCharCode("aac "),
};
using AudioChannelLayoutTag = std::uint32_t;
enum : AudioChannelLayoutTag {
    kAudioChannelLayoutTag_Mono = (100u << 16) | 1,
    kAudioChannelLayoutTag_Stereo = (101u << 16) | 2,
};

// The platform's 32-byte audio channel layout record (one channel description), little-endian
// when stored as bytes.
struct AudioChannelDescription {
    std::uint32_t mChannelLabel = 0;
    std::uint32_t mChannelFlags = 0;
    float mCoordinates[3] = { 0, 0, 0 };
};
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag = 0;
    std::uint32_t mChannelBitmap = 0;
    std::uint32_t mNumberChannelDescriptions = 0;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelLayout) == 32);
// The record as a data object (32 bytes, little-endian).
QByteArray audioChannelLayoutData(const AudioChannelLayout& layout);

inline const QString AVFileTypeMPEG4 = QStringLiteral("public.mpeg-4");
inline const QString AVVideoCodecTypeH264 = QStringLiteral("avc1");
inline const QString AVVideoProfileLevelH264High41 = QStringLiteral("H264_High_4_1");
inline const QString AVVideoProfileLevelH264HighAutoLevel = QStringLiteral("H264_High_AutoLevel");
inline const QString AVVideoProfileLevelH264MainAutoLevel = QStringLiteral("H264_Main_AutoLevel");
inline const QString AVVideoProfileLevelH264BaselineAutoLevel = QStringLiteral("H264_Baseline_AutoLevel");

// AVVideoCompressionPropertiesKey
struct AVVideoCompressionProperties {
    std::int64_t averageBitRate = 0;                 // AVVideoAverageBitRateKey (bits/s; 0: encoder's choice)
    std::int64_t maxKeyFrameInterval = 0;            // AVVideoMaxKeyFrameIntervalKey (frames; 0: encoder's choice)
    QString profileLevel;                            // AVVideoProfileLevelKey
    std::optional<double> expectedSourceFrameRate;   // AVVideoExpectedSourceFrameRateKey (rate control hint)
    std::optional<int> constantRateFactor;           // x264's CRF 0..51; set, it replaces averageBitRate
};

// Video writer input settings.
struct AVVideoOutputSettings {
    QString codec = AVVideoCodecTypeH264;           // AVVideoCodecKey
    double width = 0;                                // AVVideoWidthKey
    double height = 0;                               // AVVideoHeightKey
    AVVideoCompressionProperties compressionProperties;
};

// Audio writer input settings.
struct AVAudioOutputSettings {
    AudioFormatID formatID = kAudioFormatMPEG4AAC;   // AVFormatIDKey
    std::uint32_t numberOfChannels = 2;              // AVNumberOfChannelsKey
    double sampleRate = 44100;                       // AVSampleRateKey
    std::int64_t encoderBitRate = 0;                 // AVEncoderBitRateKey (0: encoder's choice)
    QByteArray channelLayout;                        // AVChannelLayoutKey (an AudioChannelLayout record)
};

// Video reader output settings (a pixel buffer attributes dictionary).
struct AVVideoReaderSettings {
    OSType pixelFormatType = kCVPixelFormatType_32BGRA; // kCVPixelBufferPixelFormatTypeKey
    bool ioSurfaceProperties = false;                    // kCVPixelBufferIOSurfacePropertiesKey present
};

// Audio reader output settings. Linear PCM comes as 32-bit float, channels interleaved, at the
// track's own rate and channel count unless these say otherwise.
struct AVAudioReaderSettings {
    AudioFormatID formatID = kAudioFormatLinearPCM;  // AVFormatIDKey
    std::optional<double> sampleRate;                // AVSampleRateKey
    std::optional<std::uint32_t> numberOfChannels;   // AVNumberOfChannelsKey
};
