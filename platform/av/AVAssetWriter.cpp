/*
 * Puts the writer API in front of one av::WriterCore, which does the encoding and file work and is
 * shared with the inputs and the finishing task. initWithURL checks the destination, addInput
 * collects at most one input per media type, and startWriting hands the core and a track index to
 * those collected. Until then an input has no core, so its appends return false. Samples then go
 * from the input, or from a video input's adaptor, straight to the core. Status, error and session
 * start live in the core and are accessed here under its mutex.
 */
#include "AVAssetWriter.h"

#include "PixelStorage.h"
#include "WriterCore.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FilePath.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {
const QString kDomain = QStringLiteral("AVFoundationErrorDomain");
}

// --- inputs -----------------------------------------------------------------------------------

AVAssetWriterInput::AVAssetWriterInput(AVMediaKind mediaType, std::optional<AVVideoOutputSettings> video,
                                       std::optional<AVAudioOutputSettings> audio)
    : m_mediaType(mediaType)
    , m_video(std::move(video))
    , m_audio(std::move(audio))
{
}

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::initWithMediaType(AVMediaKind mediaType, AVVideoOutputSettings settings)
{
    // The media type is not compared with the kind of settings here; canAddInput refuses a
    // mismatch, because the settings it looks for are then absent.
    return std::make_shared<AVAssetWriterInput>(mediaType, std::move(settings), std::nullopt);
}

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::initWithMediaType(AVMediaKind mediaType, AVAudioOutputSettings settings)
{
    return std::make_shared<AVAssetWriterInput>(mediaType, std::nullopt, std::move(settings));
}

bool AVAssetWriterInput::isReadyForMoreMediaData() const { return m_core && m_core->ready(m_mediaType, m_index); }

bool AVAssetWriterInput::appendSampleBuffer(const CMSampleBufferRef& sample)
{
    // No core means startWriting has not reached this input. The sample is refused, not queued, so
    // the caller has to append it again later.
    if (!m_core || !sample || !sample->dataIsReady())
        return false;
    // The payload must match the input's kind: an audio sample given to a video input falls
    // through both branches and returns false.
    if (m_mediaType == AVMediaKind::Audio && sample->audio())
        return m_core->appendAudio(m_index, *sample->audio(), sample->presentationTimeStamp());
    if (m_mediaType == AVMediaKind::Video && sample->imageBuffer())
        return m_core->appendVideo(m_index, sample->imageBuffer(), sample->presentationTimeStamp());
    return false;
}

void AVAssetWriterInput::markAsFinished()
{
    // Before startWriting this does nothing and is not remembered, so an input marked too early
    // still starts out unfinished.
    if (m_core)
        m_core->finishInput(m_mediaType, m_index);
}

// --- pixel buffer adaptor ---------------------------------------------------------------------

AVAssetWriterInputPixelBufferAdaptor::AVAssetWriterInputPixelBufferAdaptor(AVAssetWriterInputRef input, CVPixelBufferAttributes attributes)
    : m_input(std::move(input))
    , m_attributes(attributes)
{
}

std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>
AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(AVAssetWriterInputRef input, CVPixelBufferAttributes attributes)
{
    // The adaptor's methods use m_input without a null check, so a missing input has to be turned
    // away here.
    if (!input || input->mediaType() != AVMediaKind::Video)
        return nullptr;
    return std::make_shared<AVAssetWriterInputPixelBufferAdaptor>(std::move(input), attributes);
}

CVPixelBufferPoolRef AVAssetWriterInputPixelBufferAdaptor::pixelBufferPool() const
{
    // Builds the pool on the first call after startWriting and returns the same one from then on.
    // An earlier call returns null but stores nothing, so asking again later works.
    if (!m_pool && m_input->m_core && m_input->m_index >= 0 && m_input->videoSettings()) {
        const auto& s = *m_input->videoSettings();
        m_pool = std::make_shared<CVPixelBufferPool>(static_cast<std::size_t>(std::lround(s.width)), static_cast<std::size_t>(std::lround(s.height)),
                                                     m_attributes.pixelFormatType.value_or(kCVPixelFormatType_32BGRA));
    }
    return m_pool;
}

bool AVAssetWriterInputPixelBufferAdaptor::appendPixelBufferWithPresentationTime(const CVPixelBufferRef& pixelBuffer, CMTime presentationTime)
{
    if (!m_input->m_core)
        return false;
    return m_input->m_core->appendVideo(m_input->m_index, pixelBuffer, presentationTime);
}

// --- writer -----------------------------------------------------------------------------------

AVAssetWriter::AVAssetWriter(NSURL url)
    : m_url(std::move(url))
    , m_core(std::make_shared<av::WriterCore>())
{
    m_core->path = m_url.path();
}

// Drops only the writer's own reference; the core lives on while an input or a queued finishing
// task still holds it.
AVAssetWriter::~AVAssetWriter() = default;

std::shared_ptr<AVAssetWriter> AVAssetWriter::initWithURL(const NSURL& url, const QString& fileType, NSError* error)
{
    // Fills `error` if the caller passed one and returns nullptr, which converts to the empty
    // shared_ptr, so each check can report and leave in one statement.
    auto fail = [error](std::int64_t code, const QString& text) {
        if (error)
            *error = NSError(kDomain, code, text);
        return nullptr;
    };
    if (fileType != AVFileTypeMPEG4)
        return fail(-11822, QStringLiteral("Cannot Save: unsupported file type %1").arg(fileType));
    if (!url.isFileURL() || url.path().isEmpty())
        return fail(-11822, QStringLiteral("Cannot Save: not a file URL: %1").arg(url.absoluteString()));
    const QFileInfo info(url.path());
    // exists() follows links and is false for a link whose target is gone; isSymLink() catches
    // that case, so a dangling link also counts as taken.
    if (info.exists() || info.isSymLink())
        return fail(-11823, QStringLiteral("Cannot Save: a file already exists at %1").arg(FilePath::displayText(url.path())));
    if (!info.absoluteDir().exists())
        return fail(-11822, QStringLiteral("Cannot Save: the folder %1 does not exist").arg(FilePath::displayText(info.absolutePath())));
    return std::make_shared<AVAssetWriter>(url);
}

bool AVAssetWriter::canAddInput(const AVAssetWriterInputRef& input) const
{
    if (!input || status() != AVAssetWriterStatusUnknown)
        return false;
    for (const auto& existing : m_inputs)
        if (existing == input || existing->mediaType() == input->mediaType())
            return false;
    if (input->mediaType() == AVMediaKind::Video && input->videoSettings()) {
        const auto& s = *input->videoSettings();
        const double w = s.width, h = s.height;
        // Fractions such as 1280.5 are refused, and so is NaN, which never equals itself. The
        // range tests run before the casts to long long, so only values from 2 to 8192 are
        // converted: 1920 × 1080 passes, 1921 × 1080 fails the evenness test.
        const bool whole = std::floor(w) == w && std::floor(h) == h;
        return s.codec == AVVideoCodecTypeH264 && whole && w >= 2 && h >= 2 && w <= 8192 && h <= 8192 && w * h <= 8192.0 * 8192.0
            && static_cast<long long>(w) % 2 == 0 && static_cast<long long>(h) % 2 == 0;
    }
    if (input->mediaType() == AVMediaKind::Audio && input->audioSettings()) {
        const auto& s = *input->audioSettings();
        return s.formatID == kAudioFormatMPEG4AAC && s.numberOfChannels >= 1 && s.numberOfChannels <= 2 && s.sampleRate >= 8000
            && s.sampleRate <= 96000 && s.encoderBitRate >= 0;
    }
    return false;
}

void AVAssetWriter::addInput(const AVAssetWriterInputRef& input)
{
    // A refused input is dropped without an error. It never receives a core, so its later appends
    // return false; call canAddInput first to find out.
    if (canAddInput(input))
        m_inputs.push_back(input);
}

bool AVAssetWriter::startWriting()
{
    // Tracks are made in input order, one list per media type.
    int videos = 0, audios = 0;
    // Each input needs its core and index before start() is given the list. Video and audio count
    // separately, so one input of each kind gives both index 0.
    for (const auto& input : m_inputs) {
        input->m_core = m_core;
        input->m_index = input->mediaType() == AVMediaKind::Video ? videos++ : audios++;
    }
    return m_core->start(m_inputs, shouldOptimizeForNetworkUse);
}

void AVAssetWriter::startSessionAtSourceTime(CMTime sourceTime)
{
    std::lock_guard lock(m_core->mutex);
    // An invalid time leaves the session start as it was.
    if (CMTIME_IS_VALID(sourceTime))
        m_core->sessionStart = sourceTime;
}

void AVAssetWriter::cancelWriting() { m_core->cancel(); }

void AVAssetWriter::finishWritingWithCompletionHandler(std::function<void()> handler)
{
    // The task captures the core, not `this`, so finishing completes even if the writer is
    // destroyed first. The handler runs after finish() has returned, and an empty one is skipped.
    auto core = m_core;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT), [core, handler = std::move(handler)] {
        core->finish();
        if (handler)
            handler();
    });
}

AVAssetWriterStatus AVAssetWriter::status() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->status;
}

std::optional<NSError> AVAssetWriter::error() const
{
    // The error is copied while the lock is held, so the caller can read its copy without locking.
    std::lock_guard lock(m_core->mutex);
    return m_core->error;
}
