#include <framework/graphics/drawqueuepool.h>

#include <framework/graphics/drawqueue.h>

DrawQueuePool::Run::Run() : m_empty(0)
{
    m_empty.setClearAfterDraw(false);
}
DrawQueuePool::Run::~Run() = default;

DrawQueue& DrawQueuePool::Run::add(std::size_t reservedItems)
{
    // Set once here, so that handing out a queue does not touch it: most passes record nothing.
    m_queues.emplace_back(reservedItems, m_arena, &m_recorded).setClearAfterDraw(false);
    m_order.push_back(&m_queues.back());
    ++m_used;
    return m_queues.back();
}

void DrawQueuePool::Run::clear()
{
    for(DrawQueue* queue : m_recorded) {
        queue->clear();
        queue->unlist();
    }
    m_recorded.clear();
    m_passes.clear();
    m_used = 0;
    m_arena.reset();
}

DrawQueuePool::RunPtr DrawQueuePool::take()
{
    std::unique_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        if(!m_free.empty()) {
            run = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if(!run)
        run = std::make_unique<Run>();
    return RunPtr(run.release(), [pool = weak_from_this()](Run* done) {
        if(const DrawQueuePoolPtr alive = pool.lock())
            alive->giveBack(done);
        else
            delete done;
    });
}

void DrawQueuePool::giveBack(Run* run)
{
    std::unique_ptr<Run> owned(run);
    // The items let go of their textures and shaders here, as they would in a queue of their own.
    owned->clear();
    std::lock_guard lock(m_mutex);
    if(m_free.size() < MaxFreeRuns)
        m_free.push_back(std::move(owned));
    // Otherwise the run is deleted on the way out.
}

std::size_t DrawQueuePool::getFreeRunCount() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}
