#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// Notices when the frame loop stops beating and writes a text hang report into the dump folder.
// The frame loop's threads increment the two heartbeats directly; a watcher thread compares them
// with their values a second earlier. The thread that calls start is taken to be the one that beats
// the render heartbeat: its stack goes into the report, so it must outlive stop. The watcher also stops a
// script call that runs past the script call limit, through the script engine's g_scriptWatch.
class HangWatchdog {
public:
    ~HangWatchdog();

    // Beaten by the application thread at the start of every frame-loop pass.
    std::atomic<uint64_t> renderHeartbeat = 0;
    // Beaten by the render worker in render-worker mode; watched only once it is non-zero.
    std::atomic<uint64_t> workerHeartbeat = 0;

    // Creates the folder (expected to end with a separator) and starts the watcher; no-op when running.
    void start(const std::string& dumpFolder);
    // Wakes the watcher and joins it.
    void stop();
    bool isRunning() const { return m_running; }

    // Writes one report and puts its path into path (at most size - 1 bytes, caller zeroes it).
    // stall says which heartbeat stopped and for how long.
    bool writeDump(char* path, size_t size, const std::string& stall = {});

    // Test-only: shorter check period and stall threshold, both in milliseconds.
    void setTimingForTests(int checkMs, int timeoutMs);

    // How long one script call may run before it is stopped with a script error, in milliseconds; 0 never
    // stops one. The stall threshold by default. Any thread.
    void setScriptCallLimit(int milliseconds) { m_scriptCallLimit.store(std::max(0, milliseconds)); }
    int getScriptCallLimit() const { return m_scriptCallLimit.load(); }

    // The names the stall lines and reports give the threads that beat each heartbeat, as the frame loop's
    // mode makes them. Set before start.
    void setThreadNames(const std::string& renderName, const std::string& workerName);
    // Called by the thread that beats the worker heartbeat, so that its stack is the one a worker stall reports;
    // it must outlive stop, or call releaseWorkerThread first.
    void adoptWorkerThread();
    void releaseWorkerThread();

private:
    struct Watch;

    void run();
    void check(Watch& watch, uint64_t heartbeat, int& dumpsAttempted);
    void checkScriptCall();
    int stallSeconds(int stallChecks) const;
    bool writeReport(char* path, size_t size, const std::string& stall, std::thread::native_handle_type thread);

    std::atomic<bool> m_running = false;
    std::thread m_thread;
    std::string m_dumpFolder;
    std::thread::native_handle_type m_renderThread{};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCondition;
    int m_checkMs = 1000;
    int m_stallChecks = 10;
    std::atomic<int> m_scriptCallLimit = 10000;
    // Whether the running script call was already asked to stop; the watcher's own.
    bool m_scriptStopAsked = false;
    std::atomic<std::thread::native_handle_type> m_workerThread{};
    std::string m_renderStalledName = "render thread";
    std::string m_renderRecoveredName = "render";
    std::string m_workerStalledName = "WORKER thread";
    std::string m_workerRecoveredName = "worker";
};

extern HangWatchdog g_hangWatchdog;
