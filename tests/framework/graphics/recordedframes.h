#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Render-worker mode in miniature: a logic thread records frames (record(i) gives frame i) and hands each over;
// the calling thread, the graphics thread, takes frame i only once frame i + 1 has been recorded too (or i is
// the last), and replays it (replay(i, frame)) while the logic thread records frame i + 2. The logic thread is
// thus always at work on later frames while an earlier one is replayed, as in the program.
template <typename Frame>
void recordAheadAndReplay(int frames, const std::function<Frame(int)>& record,
                          const std::function<void(int, Frame&)>& replay)
{
    constexpr std::size_t InFlight = 2;
    std::mutex mutex;
    std::condition_variable handed;
    std::deque<Frame> ready;
    int recorded = 0;
    std::thread logic([&] {
        for(int i = 0; i < frames; ++i) {
            Frame frame = record(i);
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return ready.size() < InFlight; });
            ready.push_back(std::move(frame));
            ++recorded;
            handed.notify_all();
        }
    });
    for(int i = 0; i < frames; ++i) {
        Frame frame;
        {
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return ready.size() >= InFlight || recorded == frames; });
            frame = std::move(ready.front());
            ready.pop_front();
            handed.notify_all();
        }
        replay(i, frame);
    }
    logic.join();
}
