#pragma once

#include <framework/graphics/drawqueuearena.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class DrawQueue;

// Draw queues lent out in runs. A map view records the passes of one redraw into the queues of a run and hands
// them to the graphics thread inside its bundle; when the last holder lets go of the run, on whichever thread,
// its queues are cleared and the run comes back. The next redraw then records into queues that kept their item
// lists, arena blocks and coordinate buffers, so a view redrawn frame after frame stops asking the heap per pass
// once its pool has reached its working size.
//
// Threads: take and Run::next on the recording thread; a run may come back on any thread. Owned through a
// shared pointer: runs still out when the pool goes are deleted by their last holder.
class DrawQueuePool : public std::enable_shared_from_this<DrawQueuePool> {
public:
    // Runs kept for reuse; more coming back at once are deleted.
    static constexpr std::size_t MaxFreeRuns = 4;

    class Run {
    public:
        Run();
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // The run's next queue, empty; made with room for reservedItems when the run has none left, otherwise
        // the one that came at this place last time. The run's queues keep their items when replayed (their
        // clear-after-draw flag is off), so a bundle may be replayed again; the run empties them.
        DrawQueue& next(std::size_t reservedItems);
        // The queues handed out since the run was taken.
        std::size_t size() const { return m_used; }

    private:
        friend class DrawQueuePool;
        // Empties the queues that recorded anything, keeping their memory; the others are not touched.
        void clear();

        // The items of all the queues, one after the other; it outlives the queues.
        DrawQueueArena m_arena;
        // One after the other in memory.
        std::deque<DrawQueue> m_queues;
        std::size_t m_used = 0;
        // The queues that recorded something since the run was taken: a redraw leaves most tile passes empty.
        std::vector<DrawQueue*> m_recorded;
    };
    using RunPtr = std::shared_ptr<Run>;

    static std::shared_ptr<DrawQueuePool> create() { return std::shared_ptr<DrawQueuePool>(new DrawQueuePool); }

    // A run with no queue handed out yet.
    RunPtr take();
    std::size_t getFreeRunCount() const;

private:
    DrawQueuePool() = default;
    void giveBack(Run* run);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Run>> m_free;
};

using DrawQueuePoolPtr = std::shared_ptr<DrawQueuePool>;
