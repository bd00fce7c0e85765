// Movie clips for the av and transcoder tests, made with the ffmpeg command line on first use
// and kept in the build tree (TESS_TEST_CLIP_DIR). Safe to call from parallel test processes:
// each clip is written under a temporary name and renamed into place.
#pragma once

#include <QString>
#include <vector>

enum class TestClip {
    Landscape,     // 320x240, 30 fps, 2 s, H.264 + AAC stereo 44.1 kHz; creation time set
    Portrait,      // stored 160x90 (left half red, right half blue), shown turned a quarter
                   // clockwise (track matrix 0 1 -1 0), 30 fps, 2 s, with sound
    VariableRate,  // 320x240, irregular frame times over 2 s, with sound
    ShortAudio,    // 3 s of video, 0.5 s of audio
    NoAudio,       // 1 s of video only
    AudioOnly,     // 1 s AAC in an .mp4
    ColorSwitch,   // 160x120, 10 fps: 1 s red, then 1 s blue; no sound
    TruncatedIndex,// Landscape with its index at the end, cut in half (index lost)
    TruncatedData, // Landscape with its index first, cut at 60 % (media data lost)
    ZeroBytes,     // an empty file named .mp4
    TextFile,      // a text file named .mp4
    LongNoisy,     // 640x360, 30 fps, 12 s, noisy picture, with sound
    // 320x240, 30 fps (25 for DVD), 1 s, with sound, in other containers and codecs:
    MpegProgram,   // .mpg: MPEG-2 video, MP2
    Transport,     // .ts: H.264, AAC in an MPEG transport stream
    Camcorder,     // .m2ts: H.264, AC-3 in a 192-byte-packet transport stream
    OggTheora,     // .ogv: Theora, Vorbis
    WindowsMedia,  // .wmv: WMV 8, WMA 2
    Flash,         // .flv: Sorenson Spark, MP3
    DvdVob,        // .vob: MPEG-2 video, AC-3, 720x576 at 25 fps
    AudioOnlyOgg,  // .ogg: 1 s of Vorbis, no picture
    AviNoLastTime, // .avi: MPEG-4 part 2 with B-frames, 2.5 s of PCM; 90 frames, the last without a time
    BadAudio,      // .mkv: Landscape whose every audio packet is scrambled
    ManyStreams,   // .mkv, about 13 MB: one small clip's video stream (128x96, 10 fps, 1 s) held
                   // 990 times; made on first use only, not by the fixture
    // Frames larger than level 4.1 holds, each with sound:
    Uhd4K,         // 3840x2160, 30 fps, 1.2 s (36 frames)
    Uhd8K,         // 7680x4320, 10 fps, 1 s
    Portrait4K,    // stored 3840x2160, shown turned a quarter clockwise, 50 fps, 0.7 s (35 frames)
};

namespace TestClips {
// Absolute path of the clip, made if missing. Aborts the test (ADD_FAILURE + empty path) when
// ffmpeg fails.
QString path(TestClip clip);
// Makes every clip (the ctest fixture calls this once before the tests run).
bool makeAll();
// Runs a program with arguments; returns its standard output, or an empty string and false in
// `ok` when it fails.
QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr);
// A fresh empty folder for one test's outputs (removed at process exit is not promised).
QString scratchDir();
} // namespace TestClips
