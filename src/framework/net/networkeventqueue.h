#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Tasks handed from a protocol's receive side to the code that handles its messages. Any thread may push,
// close or ask; drain runs on the thread that handles the messages. No task runs under the lock, so a task
// may push to, close or drain its own queue. A drain under way stops before its next task once the queue is
// closed.
class NetworkEventQueue {
public:
    using Task = std::function<void()>;

    // Dropped when the queue is closed.
    void push(Task task);
    // Runs up to maxTasks of the oldest tasks and returns how many ran; tasks pushed meanwhile wait for the
    // next drain. An exception of a task ends the drain, and the rest of its batch is dropped.
    int drain(int maxTasks);
    // Drops every queued task; later pushes and drains do nothing.
    void close();
    bool isClosed() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    bool m_closed = false;
};
