// Fuzz target: a movie file as the library or a tool opens it: the asset and its tracks, then
// the first few decoded video frames (their pixels touched) and audio samples.
#include "platform/av/AVAsset.h"
#include "platform/av/AVAssetReader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kSamplesPerTrack = 4;

// The input as a file without touching the disk: a memory file seen through /proc.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : m_fd(::memfd_create("fuzz-movie", MFD_CLOEXEC))
    {
        std::size_t done = 0;
        while (m_fd >= 0 && done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
    }
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Reads every byte of a sample so that a short buffer shows up as an out-of-bounds read.
unsigned touch(const CMSampleBufferRef& sample)
{
    unsigned sum = 0;
    if (const CVImageBufferRef image = CMSampleBufferGetImageBuffer(sample)) {
        CVPixelBufferLockBaseAddress(image, 0);
        const auto* bytes = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(image));
        const std::size_t rowBytes = CVPixelBufferGetBytesPerRow(image);
        if (bytes)
            for (std::size_t i = 0, n = rowBytes * CVPixelBufferGetHeight(image); i < n; ++i)
                sum += bytes[i];
        CVPixelBufferUnlockBaseAddress(image, 0);
    } else if (const CMAudioPCM* pcm = sample->audio()) {
        for (float value : pcm->samples)
            sum += unsigned(value != 0.0f);
    }
    return sum;
}

void readSome(const AVAssetPtr& asset, const AVAssetTrackPtr& track)
{
    NSError error;
    auto reader = AVAssetReader::initWithAsset(asset, &error);
    if (!reader)
        return;
    std::shared_ptr<AVAssetReaderTrackOutput> output;
    if (track->mediaType() == AVMediaKind::Video) {
        AVVideoReaderSettings settings;
        output = AVAssetReaderTrackOutput::initWithTrack(track, settings);
    } else {
        output = AVAssetReaderTrackOutput::initWithTrack(track, AVAudioReaderSettings {});
    }
    if (!output || !reader->canAddOutput(output))
        return;
    reader->addOutput(output);
    if (!reader->startReading())
        return;
    for (int i = 0; i < kSamplesPerTrack; ++i) {
        auto sample = output->copyNextSampleBuffer();
        if (!sample)
            break;
        volatile unsigned sink = touch(sample);
        (void)sink;
    }
    reader->cancelReading();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFile file(data, size);
    if (!file.ok())
        return 0;
    const AVAssetPtr asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(file.path()));
    if (!asset->isReadable())
        return 0;
    asset->duration();
    for (const AVAssetTrackPtr& track : asset->tracks())
        readSome(asset, track);
    return 0;
}
