/*
 * Checks that the validation macros pass on the recorded thread and that a failed check ends the
 * process with a fatal log line.
 */
#include <framework/core/threadvalidation.h>

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace {

std::thread::id otherThreadId()
{
    std::thread::id id;
    // Joining makes sure the id is written before it is returned.
    std::thread([&id] { id = std::this_thread::get_id(); }).join();
    return id;
}

TEST(ThreadValidation, PassesOnTheRecordedThread)
{
    g_mainThreadId = g_dispatcherThreadId = g_graphicsThreadId = std::this_thread::get_id();
    VALIDATE_MAIN_THREAD();
    VALIDATE_DISPATCHER_THREAD();
    VALIDATE_GRAPHICS_THREAD();
}

TEST(ThreadValidationDeathTest, FailedCheckEndsProcessWithFatalLine)
{
    // Runs the child as a fresh start of the test program, so the assignment below is repeated
    // there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_dispatcherThreadId = otherThreadId();
    // The logger writes to standard output; the child sends it to standard error so the matcher sees it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VALIDATE_DISPATCHER_THREAD();
        },
        ::testing::ExitedWithCode(255),
        "FATAL ERROR: Thread validation failed: not on the dispatcher thread "
        "\\(.*threadvalidation_test\\.cpp:[0-9]+\\)");
}

}
