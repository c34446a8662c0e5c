/*
 * Hands tasks between threads through a deque guarded by a mutex. A drain moves the oldest tasks
 * into a local batch, then takes the lock again before each one to see whether the queue has been
 * closed. Closing is final, as nothing clears the flag.
 */
#include <framework/net/networkeventqueue.h>

#include <algorithm>
#include <iterator>

void NetworkEventQueue::push(Task task)
{
    std::lock_guard lock(m_mutex);
    if(!m_closed)
        m_tasks.push_back(std::move(task));
}

int NetworkEventQueue::drain(int maxTasks)
{
    std::deque<Task> batch;
    {
        std::lock_guard lock(m_mutex);
        if(m_closed || maxTasks < 1)
            return 0;
        // The check above keeps a negative maxTasks from becoming a huge unsigned count.
        const auto end = m_tasks.begin() + std::min<std::size_t>(maxTasks, m_tasks.size());
        batch.assign(std::make_move_iterator(m_tasks.begin()), std::make_move_iterator(end));
        m_tasks.erase(m_tasks.begin(), end);
    }
    int ran = 0;
    while(!batch.empty()) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            // A close meanwhile drops the rest of the batch (destroyed with it, outside the lock).
            if(m_closed)
                break;
            task = std::move(batch.front());
            batch.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

void NetworkEventQueue::close()
{
    // Outlives the lock, so destructors of captured objects may call back into the queue.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
}

bool NetworkEventQueue::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}
