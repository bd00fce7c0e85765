/*
 * Runs a producer on a worker thread that fills a bounded queue while a consumer empties it. One
 * mutex guards the queue and the flags, and one condition variable signals both ways: room for the
 * worker, items for take().
 */
#include "DecodeAhead.h"

#include <algorithm>

namespace av {

DecodeAhead::DecodeAhead(std::function<Item()> produce, std::size_t depth)
    : m_produce(std::move(produce))
    , m_depth(std::max<std::size_t>(depth, 1))
    , m_worker([this] { run(); })
{
}

DecodeAhead::~DecodeAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void DecodeAhead::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || m_ready.size() < m_depth; });
            if (m_stopping)
                return;
        }
        // Called without the lock, so take() can empty the queue during a slow decode. Only this
        // thread adds items, so the room found above remains.
        Item item = m_produce();
        const bool last = item.kind != Item::Sample;
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(std::move(item));
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

DecodeAhead::Item DecodeAhead::take()
{
    std::unique_lock lock(m_mutex);
    // The worker ends after its last item, so waiting again would block forever.
    if (m_lastTaken)
        return m_last;
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    Item item = std::move(m_ready.front());
    m_ready.pop_front();
    if (item.kind != Item::Sample) {
        m_last = item;
        m_lastTaken = true;
    }
    lock.unlock();
    m_changed.notify_all();
    return item;
}

} // namespace av
