#include <framework/core/asyncdispatcher.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <exception>

AsyncDispatcher g_asyncDispatcher;

AsyncDispatcher::AsyncDispatcher() : m_state(std::make_shared<State>()) {}

AsyncDispatcher::~AsyncDispatcher()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->running = false;
    }
    m_state->condition.notify_all();
    // Joining could hang the exit behind a long job; each worker holds the shared state and ends by itself.
    for(std::thread& thread : m_threads)
        thread.detach();
}

void AsyncDispatcher::init()
{
    spawn_thread();
}

void AsyncDispatcher::spawn_thread()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->running = true;
    }
    m_threads.emplace_back([state = m_state] { exec_loop(state); });
}

void AsyncDispatcher::exec_loop(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    // The running flag is checked before every job: after stop the worker takes no further one.
    while(state->running) {
        if(state->tasks.empty()) {
            state->condition.wait(lock);
            continue;
        }
        std::function<void()> job = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        try {
            job();
        } catch(const std::exception& e) {
            g_logger.error(stdext::format("async job failed: %s", e.what()));
        } catch(...) {
            g_logger.error("async job failed: unknown exception");
        }
        // Captured values go with the lock released.
        job = nullptr;
        lock.lock();
    }
}

void AsyncDispatcher::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->running = false;
    }
    m_state->condition.notify_all();
    for(std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void AsyncDispatcher::terminate()
{
    stop();
    std::list<std::function<void()>> dropped;
    std::lock_guard lock(m_state->mutex);
    dropped.swap(m_state->tasks);
}

void AsyncDispatcher::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back(std::move(job));
    }
    m_state->condition.notify_all();
}
