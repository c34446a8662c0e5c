#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/drawqueuepool.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pass list of a run: a pass that recorded nothing is listed as the run's one empty queue and its queue serves
// the next pass; skipped passes are listed the same way; a run taken again lists only its own passes.
TEST(DrawQueuePoolPassesTest, EmptyPassesShareOneQueueAndARunTakenAgainStartsItsListAfresh)
{
    const DrawQueuePoolPtr pool = DrawQueuePool::create();
    DrawQueue* drawn = nullptr;
    DrawQueue* empty = nullptr;
    {
        const DrawQueuePool::RunPtr run = pool->take();
        DrawQueue& first = run->next(16);
        run->endPass(first);
        EXPECT_EQ(&run->next(16), &first) << "the queue of a pass that recorded nothing serves the next";
        first.addItem<DrawQueueItemFilledRect>(Rect(0, 0, 4, 4), Color::red);
        run->endPass(first);
        run->addEmptyPasses(2);
        DrawQueue& last = run->next(16);
        EXPECT_NE(&last, &first);
        last.addItem<DrawQueueItemFilledRect>(Rect(0, 0, 2, 2), Color::blue);
        run->endPass(last);

        const std::vector<DrawQueue*> passes(run->passes().begin(), run->passes().end());
        ASSERT_EQ(passes.size(), 5u);
        empty = passes[0];
        drawn = passes[1];
        EXPECT_EQ(drawn, &first);
        EXPECT_EQ(passes[4], &last);
        for(DrawQueue* pass : {passes[0], passes[2], passes[3]}) {
            EXPECT_EQ(pass, empty) << "every empty pass is the run's empty queue";
            EXPECT_TRUE(pass->isEmpty());
        }
        EXPECT_NE(empty, drawn);
        EXPECT_EQ(drawn->getItemCount(), 1u);
        EXPECT_EQ(run->size(), 2u);
    }

    const DrawQueuePool::RunPtr again = pool->take();
    EXPECT_TRUE(again->passes().empty()) << "the list of the last take is gone";
    DrawQueue& reused = again->next(16);
    EXPECT_EQ(&reused, drawn);
    EXPECT_TRUE(reused.isEmpty()) << "emptied when the run came back";
    again->endPass(reused);
    ASSERT_EQ(again->passes().size(), 1u);
    EXPECT_EQ(again->passes()[0], empty);
}

}
