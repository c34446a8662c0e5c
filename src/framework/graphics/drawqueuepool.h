#pragma once

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuearena.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Draw queues lent out in runs. A map view records the passes of one redraw into the queues of a run, which lists
// them in order, and hands the list to the graphics thread inside its bundle; when the last holder lets go of the
// run, on whichever thread, its queues are cleared and the run comes back. The next redraw then records into
// queues that kept their item lists, arena blocks and coordinate buffers, and into a pass list that kept its
// length, so a view redrawn frame after frame stops asking the heap per pass once its pool has reached its
// working size.
//
// Threads: take, Run::next, endPass and addEmptyPasses on the recording thread; a run may come back on any thread.
// Owned through a shared pointer: runs still out when the pool goes are deleted by their last holder.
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
        DrawQueue& next(std::size_t reservedItems)
        {
            if(m_used == m_order.size())
                return add(reservedItems);
            return *m_order[m_used++];
        }
        // Ends the pass recorded into queue, the one next gave last, and appends it to the run's passes. A pass
        // that recorded nothing is listed as the run's empty queue instead, and queue serves the next pass again:
        // most passes of a redraw record nothing, and so their queues are never touched.
        void endPass(DrawQueue& queue)
        {
            if(queue.isEmpty()) {
                --m_used;
                m_passes.push_back(&m_empty);
                return;
            }
            m_passes.push_back(&queue);
        }
        // Appends count passes that recorded nothing, as endPass does, without handing out a queue for them.
        void addEmptyPasses(std::size_t count) { m_passes.insert(m_passes.end(), count, &m_empty); }
        // The queues handed out since the run was taken and still in use.
        std::size_t size() const { return m_used; }
        // Every pass ended since the run was taken, in order. The list keeps its memory from one take to the next;
        // it is valid while the run is held and no pass is ended.
        std::span<DrawQueue* const> passes() const { return m_passes; }

    private:
        friend class DrawQueuePool;
        // Empties the queues that recorded anything, keeping their memory; the others are not touched.
        void clear();
        // A new queue at the end of the run, handed out.
        DrawQueue& add(std::size_t reservedItems);

        // The items of all the queues, one after the other; it outlives the queues.
        DrawQueueArena m_arena;
        // One after the other in memory.
        std::deque<DrawQueue> m_queues;
        // The same queues, for handing them out without the deque's arithmetic.
        std::vector<DrawQueue*> m_order;
        std::size_t m_used = 0;
        // The queues that recorded something since the run was taken: a redraw leaves most tile passes empty.
        std::vector<DrawQueue*> m_recorded;
        // The queue of every pass that recorded nothing: it never records.
        DrawQueue m_empty;
        // The queues of the passes ended so far (the run owns them).
        std::vector<DrawQueue*> m_passes;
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
