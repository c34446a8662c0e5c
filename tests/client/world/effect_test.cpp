/*
 * Checks that an effect takes its lifetime and current phase from the durations in a native
 * catalogue, unless it was given a phase time of its own. The set-up loads two effects that differ
 * only in loop count; the test lets each appear and then asks for phases at chosen times.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/appearance/appearancetest.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/effect.h>

namespace {

// Native effects whose phases carry their own durations.
class NativeEffectTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        g_things.init();
        fixtures::DatFile file;
        file.native = true;
        file.highestEffect = 2;
        // The entries become effects 1 and 2: a loop count of 2 plays the phases twice, -1 plays
        // them there and back.
        for(int loopCount : {2, -1}) {
            fixtures::Group group;
            group.body.phases = 3;
            group.timed = true;
            group.timing.loopCount = loopCount;
            // Both ends of each range are equal, so the sums are exact: 2 × (100 + 50 + 100) = 500
            // and 100 + 50 + 100 + 50 = 300.
            group.timing.durations = {{100, 100}, {50, 50}, {100, 100}};
            file.entries.push_back(fixtures::nativeEntry({group}));
        }
        write("native.dat", fixtures::datFile(file));
        ASSERT_TRUE(g_things.loadDat("native.dat"));
    }
    void TearDown() override
    {
        g_things.terminate();
        AppearanceTest::TearDown();
    }
};

TEST_F(NativeEffectTest, LifetimeSumsThePhasesOverTheLoops)
{
    const struct {
        int id;
        std::int64_t lifetime;
    } cases[] = {{1, 500}, {2, 300}}; // twice through; there and back without repeating the ends
    for(const auto& c : cases) {
        EffectPtr effect(new Effect);
        effect->setId(static_cast<std::uint32_t>(c.id));
        effect->onAppear();
        EXPECT_EQ(effect->getLifetime(), c.lifetime) << c.id;
        EXPECT_EQ(effect->getPhase(0, true), 0);
        EXPECT_EQ(effect->getPhase(100, true), 1);
        EXPECT_EQ(effect->getPhase(150, true), 2);
        EXPECT_EQ(effect->getPhase(101, false), 0);
    }
    // A server-made effect keeps its own phase time over the native durations.
    EffectPtr special(new Effect);
    special->setId(1);
    special->setPhaseDuration(120);
    special->onAppear();
    // Three phases of 120 make 360, with the loop count of 2 left out; at 250 the phase is 250 /
    // 120 = 2.
    EXPECT_EQ(special->getLifetime(), 360);
    EXPECT_EQ(special->getPhase(250, true), 2);
    g_dispatcher.poll();
}

}
