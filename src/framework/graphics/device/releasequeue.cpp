/*
 * Runs GL deletions at once on the owner thread and queues those from other threads until it
 * collects them.
 */
#include <framework/graphics/device/releasequeue.h>

namespace gpu {

void ReleaseQueue::release(std::function<void()> deleter)
{
    if(isOwnerThread()) {
        if(m_alive)
            deleter();
        return;
    }
    std::lock_guard lock(m_mutex);
    if(m_alive)
        m_pending.push_back(std::move(deleter));
}

void ReleaseQueue::collect()
{
    std::vector<std::function<void()>> pending;
    {
        // Held only for the swap, so deleters run unlocked and other threads can keep queuing.
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for(auto& deleter : pending)
        deleter();
}

void ReleaseQueue::shutdown()
{
    collect();
    std::lock_guard lock(m_mutex);
    m_alive = false;
    m_pending.clear();
}

GlHandle::~GlHandle()
{
    if(m_name != 0 && m_queue) {
        m_queue->release([deleter = m_deleter, name = m_name] { deleter(name); });
    }
}

}
