/*
 * Exercises the texture atlas through its global instance, checking slot positions, free lists,
 * log text and dump files against exact values. The fixture makes the test thread the graphics
 * thread and starts a fresh atlas per test, so the first small image lands at (0,0) and later
 * positions follow from the order of requests. Work asked for on another thread stays pending
 * until the test flushes or polls on the graphics thread. Warnings are gathered through the global
 * logger, whose callback must be removed before the vector it fills goes away.
 */
#include "texturetestcontext.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/atlas.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Points = std::vector<Point>;

class AtlasTest : public TextureTestContext {
protected:
    void SetUp() override
    {
        TextureTestContext::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the atlas would start without a working context.
        if(HasFatalFailure())
            return;
        // Later tests start a second thread and rely on this id to tell it from the graphics
        // thread.
        g_graphicsThreadId = std::this_thread::get_id();
        g_atlas.init();
        ASSERT_EQ(g_atlas.getSize(), 4096u);
    }

    void TearDown() override
    {
        // Detached here too, since an exception leaving warningsOf would skip its own reset and
        // leave a callback with a dangling reference.
        g_logger.setOnLog(nullptr);
        g_atlas.terminate();
        TextureTestContext::TearDown();
    }

    // Drops the needsDraw answer for tests that only care about position. The default id is 1, not
    // 0, because 0 would skip the owner check.
    static Point take(std::uint64_t key, const Size& size, std::uint64_t uniqueId = 1)
    {
        bool needsDraw = false;
        return g_atlas.cache(key, size, needsDraw, uniqueId);
    }

    // The warnings logged while work runs.
    static std::vector<std::string> warningsOf(const std::function<void()>& work)
    {
        std::vector<std::string> warnings;
        g_logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64_t) {
            if(level == Fw::LogWarning)
                warnings.push_back(text);
        });
        work();
        // Log callbacks are delivered by the dispatcher.
        g_dispatcher.poll();
        // The callback holds a reference to the local vector, so it has to go before the function
        // returns.
        g_logger.setOnLog(nullptr);
        return warnings;
    }
};

TEST_F(AtlasTest, SplitsBlocksOnDemandAndHandsOutTheFirstFreeSlot)
{
    EXPECT_EQ(g_atlas.getFreeSlots(6), (Points{{0, 0}, {2048, 0}, {0, 2048}, {2048, 2048}}));
    EXPECT_EQ(take(1, Size(20, 30)), Point(0, 0));
    EXPECT_EQ(g_atlas.getFreeSlots(6), (Points{{2048, 0}, {0, 2048}, {2048, 2048}}));
    // The first 2048px block was halved down to 32px, and each halving left three free siblings:
    // right, below and diagonal. For bucket 0 these are (32,0), (0,32) and (32,32).
    for(int bucket = 0; bucket < 6; ++bucket) {
        const int side = Atlas::slotSize(bucket);
        EXPECT_EQ(g_atlas.getFreeSlots(bucket), (Points{{side, 0}, {0, side}, {side, side}})) << bucket;
    }
    // A side of exactly 32 still fits a 32px slot. It takes a sibling left by the first split, so
    // only the 32px count drops, from 3 to 2.
    EXPECT_EQ(take(2, Size(32, 1)), Point(32, 0));
    EXPECT_EQ(g_atlas.getStats(), "32px:2 64px:3 128px:3 256px:3 512px:3 1024px:3 2048px:3 | cached:2 | atlas:4096px");
}

TEST_F(AtlasTest, RefusesImagesOverTheLargestSlot)
{
    struct Case {
        Size size;
        Point slot;
    };
    // One side over 1024 is enough to refuse. The refused requests use up no slot, so the third
    // case still gets (0,0); 513 is past 512 and needs the next 1024px slot.
    const Case cases[] = {
        {Size(1025, 10), Point(-1, -1)},
        {Size(10, 1025), Point(-1, -1)},
        {Size(1024, 1024), Point(0, 0)},
        {Size(513, 2), Point(1024, 0)},
    };
    std::uint64_t key = 0;
    for(const Case& test : cases)
        EXPECT_EQ(take(++key, test.size), test.slot) << test.size;
    EXPECT_EQ(g_atlas.getCachedCount(), 2u);
}

TEST_F(AtlasTest, FindsAKeyAgainWithoutAskingForAnotherCopy)
{
    bool needsDraw = false;
    const Point first = g_atlas.cache(7, Size(40, 40), needsDraw, 3);
    EXPECT_TRUE(needsDraw);
    EXPECT_EQ(g_atlas.cache(7, Size(40, 40), needsDraw, 3), first);
    EXPECT_FALSE(needsDraw);
    // A caller without an id is not checked against the owner.
    EXPECT_EQ(g_atlas.cache(7, Size(40, 40), needsDraw, 0), first);
}

TEST_F(AtlasTest, KeyHeldByAnotherTextureIsAMissReportedOncePerPair)
{
    take(7, Size(16, 16), 3);
    // Starts as true so that the check below proves a collision clears it: the caller must not
    // draw into a slot it does not own.
    bool needsDraw = true;
    std::vector<std::string> warnings = warningsOf([&] {
        EXPECT_EQ(g_atlas.cache(7, Size(16, 16), needsDraw, 4), Point(-1, -1));
        EXPECT_EQ(g_atlas.cache(7, Size(16, 16), needsDraw, 4), Point(-1, -1));
    });
    EXPECT_FALSE(needsDraw);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("[Atlas::cache] hash collision at hash=0x0000000000000007"), std::string::npos);
    EXPECT_NE(warnings[0].find("stored uniqueId=3, requested uniqueId=4, slot=(0,0) bucket=0"), std::string::npos);

    // Ids start at 5 because the pair 3 and 4 is already reported. Ten more ids than the limit are
    // tried, and the last warning logged is the notice that the limit was reached.
    warnings = warningsOf([] {
        for(std::uint64_t id = 5; id < 5 + Atlas::MaxCollisionPairs + 10; ++id)
            take(7, Size(16, 16), id);
    });
    ASSERT_EQ(warnings.size(), 256u);
    EXPECT_NE(warnings.back().find("reached 256 distinct collision pairs"), std::string::npos);

    // Reset forgets the reported pairs along with the entries, so key 7 needs an owner again
    // before the same pair can collide and be logged a second time.
    g_atlas.reset();
    take(7, Size(16, 16), 3);
    EXPECT_EQ(warningsOf([] { take(7, Size(16, 16), 4); }).size(), 1u);
}

TEST_F(AtlasTest, InvalidationGivesEverySlotOfATextureBackAtTheEndOfItsList)
{
    take(1, Size(16, 16), 9);
    take(2, Size(16, 16), 5);
    take(3, Size(16, 16), 9);
    take(4, Size(100, 100), 9);
    // Id 0 stands for a caller without an id, so it matches no entry and all four stay.
    g_atlas.invalidate(0);
    EXPECT_EQ(g_atlas.getCachedCount(), 4u);

    g_atlas.invalidate(9);
    EXPECT_EQ(g_atlas.getCachedCount(), 1u);
    // Keys 1, 2 and 3 took (0,0), (32,0) and (0,32), leaving (32,32) free. Key 2 belongs to id 5
    // and keeps its slot; the two slots of id 9 are appended behind the free one.
    EXPECT_EQ(g_atlas.getFreeSlots(0), (Points{{32, 32}, {0, 0}, {0, 32}}));
    EXPECT_EQ(g_atlas.getFreeSlots(2).back(), Point(128, 0));
    // Slots that were free before come first.
    EXPECT_EQ(take(5, Size(8, 8)), Point(32, 32));
    EXPECT_EQ(take(6, Size(8, 8)), Point(0, 0));
}

TEST_F(AtlasTest, InvalidationFromAnotherThreadWaitsForTheGraphicsThread)
{
    take(1, Size(16, 16), 9);
    // Joining first means the request has been made in full, so the unchanged count shows it is
    // deferred and not merely late.
    std::thread([] { g_atlas.invalidate(9); }).join();
    EXPECT_EQ(g_atlas.getCachedCount(), 1u);
    g_atlas.flushClear();
    EXPECT_EQ(g_atlas.getCachedCount(), 0u);
}

TEST_F(AtlasTest, ReloadFromAnotherThreadRunsOnTheGraphicsThread)
{
    take(1, Size(16, 16));
    std::thread([] { g_atlas.reload(); }).join();
    EXPECT_EQ(g_atlas.getCachedCount(), 1u);
    // Unlike invalidation, which flushClear applies, a reload is queued on the graphics dispatcher
    // and runs when that is polled.
    g_graphicsDispatcher.poll();
    EXPECT_EQ(g_atlas.getCachedCount(), 0u);
}

TEST_F(AtlasTest, DumpWritesTheStateNowAndTheImageOnTheGraphicsThread)
{
    // The process id keeps test runs in progress at the same time out of each other's directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("korin-atlas-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    g_resources.init(program, {program}, "wynclient");
    ASSERT_TRUE(g_resources.setWriteDir(root.string() + "/"));
    take(0x1abc, Size(20, 30), 12);
    // The longer side picks the slot: 100 needs 128px, which is bucket 2, although the height is
    // only 10.
    take(0x2, Size(100, 10), 13);

    g_atlas.dumpState("a b/c");
    std::vector<std::filesystem::path> files;
    for(const auto& entry : std::filesystem::directory_iterator(root / "atlas_dump"))
        files.push_back(entry.path());
    // Only the text file exists so far; the image waits for flushClear below.
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("atlas_") && name.ends_with("_a_b_c.txt")) << name;
    std::stringstream text;
    text << std::ifstream(files[0]).rdbuf();
    const std::string dump = text.str();
    EXPECT_TRUE(dump.starts_with("=== Atlas state dump ===\nTimestamp:  ")) << dump;
    EXPECT_NE(dump.find("Tag:        a_b_c\nAtlas size: 4096x4096 px\nEnabled:    yes\n\n"
                        "--- Free slot counts per bucket ---\n  32px:\t3 free\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("--- Cached entries (2 total) ---\n"
                        "  pos=(0,0) sz=32x32 bucket=0 uniqueId=12 hash=0x1abc\n"
                        "  pos=(128,0) sz=128x128 bucket=2 uniqueId=13 hash=0x2\n"),
              std::string::npos)
        << dump;

    g_atlas.flushClear();
    std::filesystem::path image = files[0];
    image.replace_extension(".png");
    EXPECT_TRUE(std::filesystem::exists(image));
    g_resources.terminate();
    std::filesystem::remove_all(root);
}

}
