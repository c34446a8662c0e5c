/*
 * Pins down how NetworkEventQueue takes tasks from any thread and runs them in the thread that
 * calls drain. A drain takes a batch of limited size, oldest first, and returns how many tasks it
 * ran; tasks pushed meanwhile wait for the next call. Closing drops whatever has not run yet and
 * turns later pushes into nothing, even when the close comes from inside a running task. Most
 * tests record the tasks that ran in m_ran and compare that list with the counts returned.
 */
#include <framework/net/networkeventqueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class NetworkEventQueueTest : public testing::Test {
protected:
    // Pushes tasks that record their number when they run.
    void pushNumbered(int from, int to)
    {
        for(int i = from; i <= to; ++i)
            m_queue.push([this, i] { m_ran.push_back(i); });
    }

    NetworkEventQueue m_queue;
    std::vector<int> m_ran;
};

// Touches the queue when destroyed: a queue that destroys tasks under its lock would deadlock here.
struct TouchesQueueOnDestruction {
    explicit TouchesQueueOnDestruction(NetworkEventQueue* queue) : queue(queue) {}
    TouchesQueueOnDestruction(const TouchesQueueOnDestruction&) = delete;
    ~TouchesQueueOnDestruction() { queue->isClosed(); }

    NetworkEventQueue* queue;
    // A weak_ptr to this shows whether the object is gone without keeping it alive.
    std::shared_ptr<int> alive = std::make_shared<int>();
};

}

TEST_F(NetworkEventQueueTest, DrainsNothingForCountsBelowOne)
{
    pushNumbered(1, 2);
    EXPECT_EQ(m_queue.drain(0), 0);
    EXPECT_EQ(m_queue.drain(-1), 0);
    EXPECT_TRUE(m_ran.empty());
}

TEST_F(NetworkEventQueueTest, DrainsOldestFirstInBoundedBatches)
{
    pushNumbered(1, 5);
    EXPECT_EQ(m_queue.drain(3), 3);
    EXPECT_EQ(m_ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_queue.drain(3), 2);
    EXPECT_EQ(m_queue.drain(3), 0);
    EXPECT_EQ(m_ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(NetworkEventQueueTest, TasksPushedWhileDrainingWaitForTheNextDrain)
{
    m_queue.push([this] {
        m_ran.push_back(1);
        pushNumbered(2, 2);
    });
    // The limit leaves room for nine more tasks, yet the one pushed by the running task is not
    // part of this batch.
    EXPECT_EQ(m_queue.drain(10), 1);
    EXPECT_EQ(m_queue.drain(10), 1);
    EXPECT_EQ(m_ran, (std::vector<int>{1, 2}));
}

TEST_F(NetworkEventQueueTest, TaskClosingItsQueueEndsTheDrain)
{
    pushNumbered(1, 1);
    m_queue.push([this] {
        m_ran.push_back(2);
        m_queue.close();
    });
    pushNumbered(3, 4);
    // The closing task counts as run. Tasks 3 and 4 were queued before the close but are dropped.
    EXPECT_EQ(m_queue.drain(10), 2);
    EXPECT_TRUE(m_queue.isClosed());
    pushNumbered(5, 5);
    EXPECT_EQ(m_queue.drain(10), 0);
    EXPECT_EQ(m_ran, (std::vector<int>{1, 2}));
}

TEST_F(NetworkEventQueueTest, CloseDropsQueuedTasksAndLaterPushes)
{
    EXPECT_FALSE(m_queue.isClosed());
    auto queued = std::make_shared<TouchesQueueOnDestruction>(&m_queue);
    // Has to be taken before the move below, which leaves queued empty. After that the queued task
    // holds the only reference, so an expired watch proves that the task was destroyed.
    std::weak_ptr<int> watch = queued->alive;
    m_queue.push([queued = std::move(queued)] {});
    m_queue.close();
    EXPECT_TRUE(watch.expired());
    pushNumbered(1, 1);
    EXPECT_EQ(m_queue.drain(10), 0);
    EXPECT_TRUE(m_ran.empty());
    EXPECT_TRUE(m_queue.isClosed());
}

TEST_F(NetworkEventQueueTest, ThrowingTaskDropsTheRestOfItsBatch)
{
    m_queue.push([] { throw std::runtime_error("bad frame"); });
    auto dropped = std::make_shared<TouchesQueueOnDestruction>(&m_queue);
    std::weak_ptr<int> watch = dropped->alive;
    m_queue.push([dropped = std::move(dropped)] { ADD_FAILURE() << "ran after a failure in its batch"; });
    pushNumbered(3, 3);
    // The batch is the throwing task and the one after it. The exception reaches the caller and
    // the second task is destroyed without running; task 3 was outside the batch and runs in the
    // next drain.
    EXPECT_THROW(m_queue.drain(2), std::runtime_error);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(m_queue.drain(10), 1);
    EXPECT_EQ(m_ran, (std::vector<int>{3}));
}

TEST_F(NetworkEventQueueTest, CollectsPushesFromManyThreads)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    std::atomic<int> ran = 0;
    std::vector<std::thread> pushers;
    for(int t = 0; t < Threads; ++t)
        pushers.emplace_back([&] {
            for(int i = 0; i < PerThread; ++i)
                m_queue.push([&ran] { ++ran; });
        });
    int drained = 0;
    // Draining goes on while the threads still push, and ends once all 4 * 2000 = 8000 tasks have
    // been taken in batches of at most 100.
    while(drained < Threads * PerThread)
        drained += m_queue.drain(100);
    for(auto& pusher : pushers)
        pusher.join();
    EXPECT_EQ(drained, Threads * PerThread);
    EXPECT_EQ(ran, Threads * PerThread);
}

TEST_F(NetworkEventQueueTest, CloseFromAnotherThreadStopsARunningDrain)
{
    // The join makes the close complete before this task returns, so the outcome does not depend
    // on timing. It also means drain cannot hold the queue's lock while a task runs, or close
    // would wait forever.
    m_queue.push([this] { std::thread([this] { m_queue.close(); }).join(); });
    pushNumbered(2, 3);
    EXPECT_EQ(m_queue.drain(10), 1);
    EXPECT_TRUE(m_ran.empty());
}
