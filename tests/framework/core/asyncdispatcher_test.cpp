/*
 * Checks a dispatcher that runs queued jobs on a worker thread, through post for jobs without a
 * result and schedule for jobs with a future. The tests synchronize by futures: a job scheduled
 * last is done only after those queued before it. The fixture starts the worker before each test
 * and terminates it afterwards, which makes terminate run twice where a test has already called
 * it.
 */
#include "logcapture.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/util/stdext/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace {

class AsyncDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { m_dispatcher.init(); }
    void TearDown() override { m_dispatcher.terminate(); }

    AsyncDispatcher m_dispatcher;
};

TEST_F(AsyncDispatcherTest, RunsJobsOneAtATimeInQueueOrder)
{
    // A plain vector is enough because jobs must not overlap and the final wait orders them before
    // the reads.
    std::vector<int> order;
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    for(int i = 0; i < 200; ++i) {
        m_dispatcher.post([&, i] {
            // Two overlapping jobs would raise active to 2 and leave that in mostActive.
            mostActive = std::max(mostActive.load(), ++active);
            order.push_back(i);
            --active;
        });
    }
    m_dispatcher.schedule([] {}).wait();
    ASSERT_EQ(order.size(), 200u);
    for(int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(mostActive, 1);
}

TEST_F(AsyncDispatcherTest, ScheduleFutureCarriesResultOrException)
{
    const std::shared_future<int> value = m_dispatcher.schedule([] { return 42; });
    const std::shared_future<void> failure = m_dispatcher.schedule([] { throw std::runtime_error("no"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST_F(AsyncDispatcherTest, ThrowingJobIsLoggedAndWorkerGoesOn)
{
    LogCapture log;
    m_dispatcher.post([] { throw std::runtime_error("job broke"); });
    // An int carries no message, hence the "unknown exception" text.
    m_dispatcher.post([] { throw 7; });
    // Proves the worker survived, and waits until both failures have been handled before the log
    // is counted.
    EXPECT_EQ(m_dispatcher.schedule([] { return 1; }).get(), 1);
    EXPECT_EQ(log.count("ERROR: async job failed: job broke"), 1);
    EXPECT_EQ(log.count("ERROR: async job failed: unknown exception"), 1);
}

TEST_F(AsyncDispatcherTest, TerminateWaitsForRunningJobAndDropsTheRest)
{
    std::promise<void> started;
    std::atomic<bool> finished{false};
    m_dispatcher.post([&] {
        started.set_value();
        stdext::millisleep(50);
        finished = true;
    });
    const std::shared_future<int> dropped = m_dispatcher.schedule([] { return 1; });
    // Without this wait terminate could come before the first job starts and drop it too.
    started.get_future().wait();
    m_dispatcher.terminate();
    EXPECT_TRUE(finished);
    ASSERT_EQ(dropped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // A dropped job breaks its promise, so a waiting caller gets an exception instead of blocking
    // for good.
    EXPECT_THROW(dropped.get(), std::future_error);
}

TEST_F(AsyncDispatcherTest, StopLeavesQueuedJobsForARestart)
{
    m_dispatcher.stop();
    const std::shared_future<int> pending = m_dispatcher.schedule([] { return 5; });
    // The future stays unfulfilled but intact, in contrast to terminate.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    m_dispatcher.init();
    EXPECT_EQ(pending.get(), 5);
}

TEST(AsyncDispatcher, DestroyingWithARunningWorkerDoesNotAbort)
{
    std::promise<void> ran;
    {
        AsyncDispatcher dispatcher;
        dispatcher.init();
        dispatcher.post([&ran] { ran.set_value(); });
        // Makes sure the worker is up; the scope then ends without stop or terminate, leaving the
        // shutdown to the destructor.
        ran.get_future().wait();
    }
    SUCCEED();
}

}
