#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// Runs jobs one at a time, in queue order, on a background worker. Jobs may be queued from any thread.
class AsyncDispatcher {
public:
    AsyncDispatcher();
    // A worker still running at process exit is told to stop and left to end on its own, never joined here.
    ~AsyncDispatcher();

    void init();
    void spawn_thread();
    // Ends and joins the workers. A running job finishes; queued jobs stay queued.
    void stop();
    // stop, then drops every job that has not started.
    void terminate();

    // Appends a job and wakes the workers. A job that throws is logged and the worker goes on.
    void post(std::function<void()> job);

    // Queues a job; the future carries its result or the exception it threw. A job dropped by terminate never
    // runs; its future then holds a broken-promise error.
    template <typename F> std::shared_future<std::invoke_result_t<F>> schedule(F&& job)
    {
        using Result = std::invoke_result_t<F>;
        // std::function needs a copyable target and a packaged task is move-only.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(job));
        std::shared_future<Result> future = task->get_future().share();
        post([task] { (*task)(); });
        return future;
    }

private:
    // Shared with the workers, so a worker left behind at exit never touches a destroyed dispatcher.
    struct State {
        std::list<std::function<void()>> tasks;
        std::mutex mutex;
        std::condition_variable condition;
        bool running = false;
    };

    static void exec_loop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::list<std::thread> m_threads;
};

extern AsyncDispatcher g_asyncDispatcher;
