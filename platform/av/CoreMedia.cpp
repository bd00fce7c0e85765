/*
 * Builds samples carrying either a frame or PCM; the audio flag keeps an empty audio run distinct
 * from no audio.
 */
#include "CoreMedia.h"

CMSampleBuffer::CMSampleBuffer(CMTime presentationTime, CMTime duration, CVImageBufferRef imageBuffer)
    : m_pts(presentationTime)
    , m_duration(duration)
    , m_image(std::move(imageBuffer))
{
}

CMSampleBuffer::CMSampleBuffer(CMTime presentationTime, CMTime duration, CMAudioPCM audio)
    : m_pts(presentationTime)
    , m_duration(duration)
    , m_audio(std::move(audio))
    , m_hasAudio(true)
{
}
