/*
 * Holds the thread ids that the validation macros compare against, and the failure path, which
 * must not return because it is declared noreturn.
 */
#include <framework/core/threadvalidation.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

std::thread::id g_mainThreadId = std::this_thread::get_id();
std::atomic<std::thread::id> g_dispatcherThreadId{std::this_thread::get_id()};
std::thread::id g_graphicsThreadId = std::this_thread::get_id();

void threadValidateFail(const char* threadName, const char* file, int line)
{
    g_logger.fatal(stdext::format("Thread validation failed: not on the %s (%s:%d)", threadName, file, line));
}
