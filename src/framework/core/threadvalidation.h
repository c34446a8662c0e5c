#pragma once

#include <atomic>
#include <thread>

// The three thread roles. Each starts as the thread that constructs the globals; the application records its
// threads during start-up.
extern std::thread::id g_mainThreadId;
// Atomic: the render worker takes this role over while the application thread reads it.
extern std::atomic<std::thread::id> g_dispatcherThreadId;
extern std::thread::id g_graphicsThreadId;

// Logs "Thread validation failed: not on the <threadName> (<file>:<line>)" at fatal level, which ends the process.
[[noreturn]] void threadValidateFail(const char* threadName, const char* file, int line);

inline void validateThread(const std::thread::id& expected, const char* threadName, const char* file, int line)
{
    if(std::this_thread::get_id() != expected)
        threadValidateFail(threadName, file, line);
}

#define VALIDATE_MAIN_THREAD() validateThread(g_mainThreadId, "main thread", __FILE__, __LINE__)
#define VALIDATE_DISPATCHER_THREAD() validateThread(g_dispatcherThreadId, "dispatcher thread", __FILE__, __LINE__)
#define VALIDATE_GRAPHICS_THREAD() validateThread(g_graphicsThreadId, "graphics thread", __FILE__, __LINE__)
