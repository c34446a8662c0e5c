#pragma once

#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gpu {

// GL objects may only be deleted on the thread that owns the device's context. A release there runs at
// once; a release from any other thread waits in the queue until the owner collects it (at each present).
// After shutdown the context is gone and releases are dropped.
class ReleaseQueue {
public:
    ReleaseQueue() : m_owner(std::this_thread::get_id()) {}

    void release(std::function<void()> deleter);
    // Owner thread: runs every queued release.
    void collect();
    // Owner thread: collects, then drops every later release.
    void shutdown();
    bool isOwnerThread() const { return std::this_thread::get_id() == m_owner; }

private:
    const std::thread::id m_owner;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_pending;
    bool m_alive = true;
};

using ReleaseQueuePtr = std::shared_ptr<ReleaseQueue>;

// Owns one GL object name and releases it through the queue.
class GlHandle {
public:
    using Deleter = void (*)(GLuint);

    GlHandle() = default;
    GlHandle(ReleaseQueuePtr queue, GLuint name, Deleter deleter)
        : m_queue(std::move(queue)), m_name(name), m_deleter(deleter)
    {
    }
    ~GlHandle();
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;

    GLuint get() const { return m_name; }

private:
    ReleaseQueuePtr m_queue;
    GLuint m_name = 0;
    Deleter m_deleter = nullptr;
};

}
