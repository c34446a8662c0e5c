/*
 * Checks that a draw queue replays its items in order with condition brackets around the right
 * ones, and that a pool hands runs of queues out and takes them back emptied. The replay tests use
 * items and conditions that write to one shared log, so an expected order is a list of strings.
 * The lifetime tests let items hold a shared pointer instead and read its use count to see when
 * items are destroyed. A run returns to its pool when the last pointer to it or to one of its
 * passes goes.
 */
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuepool.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the items and conditions below. It outlives a single test, so the fixture clears it in
// SetUp and again before each replay.
std::vector<std::string> s_log;

class LoggingItem : public DrawQueueItem {
public:
    explicit LoggingItem(int index) : DrawQueueItem(nullptr, Color::white), m_index(index) {}
    void draw() override { s_log.push_back(std::to_string(m_index)); }

private:
    int m_index;
};

class LoggingCondition : public DrawQueueCondition {
public:
    LoggingCondition(std::uint64_t begin, std::uint64_t end, std::string name)
        : DrawQueueCondition(begin, end), m_name(std::move(name))
    {
    }
    void start() override { s_log.push_back("start " + m_name); }
    void end() override { s_log.push_back("end " + m_name); }

private:
    std::string m_name;
};

using Log = std::vector<std::string>;

// The replay order of items and condition brackets, without a painter: the queue is replayed without the cache
// and its items only log.
class DrawQueueTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_log.clear();
        m_queue.setUseCache(false);
    }

    void addItems(int count)
    {
        // Numbering goes on from the items already recorded, so after several calls each logged
        // number is still the item's index in the queue.
        for(int i = 0; i < count; ++i)
            m_queue.addItem<LoggingItem>(static_cast<int>(m_queue.getItemCount()));
    }
    void addCondition(std::uint64_t begin, std::uint64_t end, const std::string& name)
    {
        m_queue.addCondition<LoggingCondition>(begin, end, name);
    }
    // Runs the given replay on a cleared log and returns a copy, so several replays in one test
    // don't mix.
    Log replayed(const std::function<void()>& replay)
    {
        s_log.clear();
        replay();
        return s_log;
    }

    DrawQueue m_queue{16};
};

TEST_F(DrawQueueTest, ConditionsStartingTogetherNestOuterFirst)
{
    addItems(12);
    // Recorded inner first, as a widget records its children's brackets before its own.
    addCondition(0, 4, "rotation");
    // Both start at item 0, yet the wider one must open first although it was recorded second.
    // Ranges exclude their end: "clip" closes after item 9, before item 10.
    addCondition(0, 10, "clip");
    addCondition(6, 7, "inner");
    EXPECT_EQ(replayed([&] { m_queue.draw(1); }),
              (Log{"start clip", "start rotation", "0", "1", "2", "3", "end rotation", "4", "5", "start inner", "6",
                   "end inner", "7", "8", "9", "end clip", "10", "11"}));
    // Replaying with this draw type leaves the items recorded.
    EXPECT_EQ(m_queue.getItemCount(), 12u);
}

TEST_F(DrawQueueTest, SegmentsKeepTheConditionsAroundThem)
{
    addItems(3);
    m_queue.addSegmentMark();
    addItems(4);
    m_queue.addSegmentMark();
    addItems(2);
    // The marks fall at items 3 and 7, so the segments are items 0 to 2, 3 to 6 and 7 to 8.
    // "inner" covers item 1 only; "clip" covers items 0 to 4 and is cut by the first mark, so it
    // has to be closed at the end of segment 0 and opened again in segment 1.
    addCondition(1, 2, "inner");
    addCondition(0, 5, "clip");
    struct Case {
        std::size_t segment;
        Log log;
    };
    const Case cases[] = {
        {0, {"start clip", "0", "start inner", "1", "end inner", "2", "end clip"}},
        // Starts inside "clip", after "inner" ended.
        {1, {"start clip", "3", "4", "end clip", "5", "6"}},
        {2, {"7", "8"}},
        {5, {"7", "8"}},
    };
    // Segment 5 lies past the last mark and gives the same items as segment 2, the last one.
    for(const Case& test : cases)
        EXPECT_EQ(replayed([&] { m_queue.drawSegment(test.segment); }), test.log) << test.segment;
}

TEST_F(DrawQueueTest, WithoutMarksTheFirstSegmentIsTheWholeQueue)
{
    addItems(3);
    EXPECT_EQ(replayed([&] { m_queue.drawSegment(0); }), (Log{"0", "1", "2"}));
    EXPECT_EQ(replayed([&] { m_queue.drawSegment(1); }), (Log{"0", "1", "2"}));
}

TEST_F(DrawQueueTest, DrawTypeZeroEmptiesAQueueThatClearsAfterDrawing)
{
    addItems(2);
    addCondition(0, 1, "clip");
    m_queue.addSegmentMark();
    // DrawAndClear empties the queue only while clearing after a draw is switched on; switched
    // off, the same call keeps both items.
    m_queue.setClearAfterDraw(false);
    m_queue.draw(DrawQueue::DrawAndClear);
    EXPECT_EQ(m_queue.getItemCount(), 2u);

    m_queue.setClearAfterDraw(true);
    m_queue.draw(DrawQueue::DrawAndClear);
    EXPECT_EQ(m_queue.getItemCount(), 0u);
    EXPECT_EQ(m_queue.getConditionCount(), 0u);
    // Marks are item positions, so one left behind would split the next recording at the wrong
    // place.
    EXPECT_TRUE(m_queue.getSegmentMarks().empty());
}

TEST_F(DrawQueueTest, DegenerateTrianglesAreNotRecorded)
{
    const Point a(0, 0), b(5, 0), c(0, 5);
    // Each of the three calls makes a different pair of corners equal: first and second, second
    // and third, first and third.
    m_queue.addFilledTriangle(a, a, c, Color::red);
    m_queue.addFilledTriangle(a, b, b, Color::red);
    m_queue.addFilledTriangle(c, b, c, Color::red);
    EXPECT_EQ(m_queue.getItemCount(), 0u);
    m_queue.addFilledTriangle(a, b, c, Color::red);
    EXPECT_EQ(m_queue.getItemCount(), 1u);
}

TEST_F(DrawQueueTest, OpacityOfNestedGroupsMultiplies)
{
    m_queue.addItem<LoggingItem>(0);
    addItems(2);
    // The first argument is the index the group starts at, and the factor reaches from there to
    // the newest item. Item 2 is in both groups: 1 × 0.5 × 0.5 = 0.25. Item 0 is only in the outer
    // one and stays at 0.5.
    m_queue.multiplyOpacity(1, 0.5f);
    m_queue.multiplyOpacity(0, 0.5f);
    EXPECT_FLOAT_EQ(m_queue.getItem(0)->m_color.aF(), 0.5f);
    EXPECT_FLOAT_EQ(m_queue.getItem(2)->m_color.aF(), 0.25f);
}

TEST_F(DrawQueueTest, ClearingDestroysItemsAndConditionsAndTheQueueRecordsAgain)
{
    // What the items hold (a texture, here any shared object) is let go at the clear, not at the next frame.
    const auto held = std::make_shared<int>(0);
    class HoldingItem : public LoggingItem {
    public:
        HoldingItem(int index, std::shared_ptr<int> held) : LoggingItem(index), m_held(std::move(held)) {}

    private:
        std::shared_ptr<int> m_held;
    };
    // Later rounds record into a queue that has been filled and cleared before, so leftovers from
    // an earlier round would show in the counts.
    for(int frame = 0; frame < 3; ++frame) {
        // More than one block of the arena.
        for(int i = 0; i < 3000; ++i)
            m_queue.addItem<HoldingItem>(i, held);
        addCondition(0, 3000, "clip");
        // One reference per item plus the local one.
        EXPECT_EQ(held.use_count(), 3001);
        // The condition began long before item 2998, but a partial replay still has to open it
        // ahead of its first item.
        EXPECT_EQ(replayed([&] { m_queue.drawRange(2998, 3000); }), (Log{"start clip", "2998", "2999", "end clip"}));
        m_queue.clear();
        EXPECT_EQ(held.use_count(), 1);
        EXPECT_EQ(m_queue.getItemCount(), 0u);
        EXPECT_EQ(m_queue.getConditionCount(), 0u);
    }
}

}

namespace {

// Items that keep a shared object alive, as recorded items keep their textures.
class HeldItem : public DrawQueueItem {
public:
    explicit HeldItem(std::shared_ptr<int> held) : DrawQueueItem(nullptr, Color::white), m_held(std::move(held)) {}
    void draw() override {}

private:
    std::shared_ptr<int> m_held;
};

TEST(DrawQueuePoolTest, ARunComesBackEmptiedFromAnyThreadAndItsQueuesRecordAgain)
{
    const DrawQueuePoolPtr pool = DrawQueuePool::create();
    const auto held = std::make_shared<int>(0);
    std::vector<DrawQueuePtr> passes;
    DrawQueue* first = nullptr;
    DrawQueue* second = nullptr;
    {
        const DrawQueuePool::RunPtr run = pool->take();
        first = &run->next(16);
        second = &run->next(512);
        // Past the small queue's first block.
        for(int i = 0; i < 200; ++i)
            first->addItem<HeldItem>(held);
        second->addItem<HeldItem>(held);
        // Replayed, a queue of the run keeps its items: the run empties it.
        second->setUseCache(false);
        second->draw();
        EXPECT_EQ(second->getItemCount(), 1u);
        // Each pass pointer points at a queue but shares ownership of the run, so the run stays
        // out until both are gone, even after the local run pointer ends with this block.
        passes = {DrawQueuePtr(run, first), DrawQueuePtr(run, second)};
        EXPECT_EQ(run->size(), 2u);
    }
    // 200 items in the first queue, one in the second, and the local reference.
    EXPECT_EQ(held.use_count(), 202);
    EXPECT_EQ(pool->getFreeRunCount(), 0u) << "out while a pass is held";

    // The last holder lets go on another thread, as the graphics thread does with a replayed bundle.
    std::thread([moved = std::move(passes)]() mutable { moved.clear(); }).join();
    // The join makes sure the other thread has finished letting go before the counts are read.
    EXPECT_EQ(held.use_count(), 1) << "the items have gone";
    ASSERT_EQ(pool->getFreeRunCount(), 1u);

    const DrawQueuePool::RunPtr again = pool->take();
    EXPECT_EQ(again->size(), 0u);
    DrawQueue& reused = again->next(16);
    // A run taken again hands out its queues in their earlier order, whatever size is asked for:
    // the second request for 16 gets the queue made with 512. Only the third request needs a new
    // queue.
    EXPECT_EQ(&reused, first);
    EXPECT_EQ(reused.getItemCount(), 0u);
    EXPECT_EQ(&again->next(16), second);
    DrawQueue& added = again->next(16);
    EXPECT_NE(&added, first);
    EXPECT_NE(&added, second);
    added.addItem<HeldItem>(held);
    EXPECT_EQ(added.getItemCount(), 1u);
}

TEST(DrawQueuePoolTest, RunsOutWhenThePoolGoesAreDeletedAndOnlyAFewAreKept)
{
    const auto held = std::make_shared<int>(0);
    DrawQueuePoolPtr pool = DrawQueuePool::create();
    std::vector<DrawQueuePool::RunPtr> runs;
    // Two runs more than the pool keeps, all out at once so that none can be reused.
    for(std::size_t i = 0; i < DrawQueuePool::MaxFreeRuns + 2; ++i) {
        runs.push_back(pool->take());
        runs.back()->next(16).addItem<HeldItem>(held);
    }
    runs.clear();
    EXPECT_EQ(pool->getFreeRunCount(), DrawQueuePool::MaxFreeRuns);
    // The kept runs were emptied and the surplus ones deleted, so no item holds a reference any
    // more.
    EXPECT_EQ(held.use_count(), 1);

    const DrawQueuePool::RunPtr late = pool->take();
    late->next(16).addItem<HeldItem>(held);
    // The run is still out here. Its item must survive the pool, and the run has no pool to return
    // to when its last pointer goes.
    pool.reset();
    EXPECT_EQ(held.use_count(), 2) << "the run outlives its pool";
}

}
