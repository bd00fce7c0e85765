// Test media for the video e2e tests: a fresh library folder holding clips made with the ffmpeg
// command line (each kind made once per test process and copied in), the app driven on it, and
// ffprobe's view of movie files.
#pragma once

#include "TessarinDriver.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

enum class Clip {
    WithSound,   // 320x180, 5 fps, 1 s, AAC stereo tone
    Silent,      // 320x180, 5 fps, 1 s, no audio track
    FullHD,      // 1920x1080, 2 fps, 1 s, with sound
    Portrait,    // stored 320x180, shown turned a quarter clockwise (180x320), with sound
    Long,        // 640x360, 25 fps, 40 s, with sound: a run long enough to watch and stop
    Uhd4K,       // 3840x2160, 30 fps, 1.2 s (36 frames), with sound
    Uhd8K,       // 7680x4320, 10 fps, 1 s, with sound
    Portrait4K,  // stored 3840x2160, shown turned a quarter clockwise (2160x3840), 50 fps, 0.7 s, with sound
};

class VideoLibrary {
public:
    VideoLibrary();
    QString path() const { return m_dir.path(); }
    // Copies the clip into the library as `name`; the later a clip is added, the newer it is
    // (its file time), so the picker lists the last one added first.
    QString add(Clip clip, const QString& name);

    // The app on this library with access granted, already on HomeScreen.
    std::unique_ptr<TessarinDriver> launch();

private:
    QTemporaryDir m_dir;
    int m_added = 0;
};

// ffprobe -show_streams -show_format as JSON; empty when ffprobe fails.
QJsonObject probeMovie(const QString& file);
// The first stream of `codecType` ("video", "audio") in a probe, else empty.
QJsonObject streamOf(const QJsonObject& probe, const QString& codecType);
// The display rotation of a video stream in degrees (0 without one).
int rotationOf(const QJsonObject& videoStream);
// The video packets' key-frame flags in presentation order (ffprobe -show_packets); empty when
// ffprobe fails.
std::vector<bool> keyFrameFlags(const QString& file);
// True when ffmpeg decodes every packet of the file without an error.
bool decodesCleanly(const QString& file, QString* errors = nullptr);

// Helpers on the automation state.
QString outletText(const QJsonObject& state, const QString& outlet);
QString topClass(const QJsonObject& state);
