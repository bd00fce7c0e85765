// CoreMedia sample buffers: one video frame (an image buffer) or a run of audio samples
// (linear PCM), with its presentation time.
//
// Thread: a sample buffer is immutable once made; share it between threads freely.
// Ownership: shared (CMSampleBufferRef); holding one keeps its pixels or samples alive.
#pragma once

#include "CMTime.h"
#include "CoreVideo.h"

#include <cstdint>
#include <memory>
#include <vector>

// Linear PCM as the readers deliver it: 32-bit float samples, channels interleaved.
struct CMAudioPCM {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // frames × channels values
    std::int64_t frameCount() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

class CMSampleBuffer {
public:
    CMSampleBuffer(CMTime presentationTime, CMTime duration, CVImageBufferRef imageBuffer);
    CMSampleBuffer(CMTime presentationTime, CMTime duration, CMAudioPCM audio);

    CMTime presentationTimeStamp() const { return m_pts; }
    CMTime duration() const { return m_duration; }
    const CVImageBufferRef& imageBuffer() const { return m_image; }
    const CMAudioPCM* audio() const { return m_hasAudio ? &m_audio : nullptr; }
    bool dataIsReady() const { return m_image != nullptr || m_hasAudio; }

private:
    CMTime m_pts;
    CMTime m_duration;
    CVImageBufferRef m_image;
    CMAudioPCM m_audio;
    bool m_hasAudio = false;
};
using CMSampleBufferRef = std::shared_ptr<const CMSampleBuffer>;

inline CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sample)
{
    return sample ? sample->presentationTimeStamp() : kCMTimeInvalid;
}
inline CMTime CMSampleBufferGetDuration(const CMSampleBufferRef& sample) { return sample ? sample->duration() : kCMTimeInvalid; }
// The frame of a video sample; null for audio samples.
inline CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sample) { return sample ? sample->imageBuffer() : nullptr; }
inline bool CMSampleBufferDataIsReady(const CMSampleBufferRef& sample) { return sample && sample->dataIsReady(); }
