#pragma once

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
// the render heartbeat: its stack goes into the report, so it must outlive stop.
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

private:
    struct Watch;

    void run();
    void check(Watch& watch, uint64_t heartbeat, int& dumpsAttempted);
    int stallSeconds(int stallChecks) const;

    std::atomic<bool> m_running = false;
    std::thread m_thread;
    std::string m_dumpFolder;
    std::thread::native_handle_type m_renderThread{};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCondition;
    int m_checkMs = 1000;
    int m_stallChecks = 10;
};

extern HangWatchdog g_hangWatchdog;
