// Internal to platform/av: decoding a track ahead of its reader on a thread of its own.
//
// `produce` is called on the worker thread, one sample at a time, until it returns End or
// Error; at most `depth` results wait for the consumer, so memory stays bounded whatever the
// length of the track. take() hands them out in order and, after the last, repeats it.
//
// Thread: take() from one consumer thread; the destructor stops the worker (waits for the call
// of `produce` in progress) and joins it. Everything `produce` uses must outlive this object.
#pragma once

#include "CoreMedia.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace av {

class DecodeAhead {
public:
    struct Item {
        enum Kind { Sample, End, Error } kind = End;
        CMSampleBufferRef sample;
        QString error;
    };

    DecodeAhead(std::function<Item()> produce, std::size_t depth);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The next result, waiting for it if the worker has not made it yet.
    Item take();

private:
    void run();

    std::function<Item()> m_produce;
    std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_ready;
    Item m_last;            // the End or Error item, once taken
    bool m_lastTaken = false;
    bool m_stopping = false;
    std::thread m_worker;   // last member: starts after the others exist
};

} // namespace av
