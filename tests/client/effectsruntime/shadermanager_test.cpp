/*
 * Checks how shader programs are built, registered by name and loaded for the corruption effects.
 * Without a device painter the create calls return null, yet the corruption load reports success
 * at once. With one, a load request queues work that runs when the dispatchers are polled and then
 * answers the waiting callbacks. The shader manager is a global, and its terminate call returns
 * the load to idle.
 */
#include "corruptiontest.h"

#include <framework/graphics/paintershaderprogram.h>
#include <framework/util/stdext/exception.h>

#include <vector>

namespace {

// Without the device painter (a headless start) nothing is built, and the corruption load counts as done.
class HeadlessShaderManagerTest : public testing::Test {
protected:
    void TearDown() override { g_shaders.terminate(); }
    // Collects the log, so that the tests can count the messages written while they run.
    LogCapture m_log;
};

TEST_F(HeadlessShaderManagerTest, CreateOperationsNeedTheDevicePainter)
{
    // Guards the premise of the test: with a painter present the calls below would try to build
    // programs.
    ASSERT_EQ(g_painterKorin, nullptr);
    EXPECT_FALSE(g_shaders.canUseOutfitShaders());
    EXPECT_EQ(g_shaders.createShader("a"), nullptr);
    EXPECT_EQ(g_shaders.createOutfitShader("b", "b"), nullptr);
    EXPECT_EQ(g_shaders.createFragmentShaderFromCode("c", "x"), nullptr);
    EXPECT_EQ(g_shaders.createOutfitShaderFromFiles("d", "v", "f"), nullptr);
    // Each of the four create functions must log its refusal once, under the name it was given.
    for(const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(m_log.count(std::string("ERROR: unable to create shader '") + name + "', shaders are not supported"),
                  1);

    // Starting up without a painter must work too and simply leaves the default shaders null.
    g_shaders.init();
    EXPECT_EQ(g_shaders.getDefaultItemShader(), nullptr);
    EXPECT_EQ(g_shaders.getDefaultMapShader(), nullptr);
}

TEST_F(HeadlessShaderManagerTest, CorruptionLoadSucceedsAtOnce)
{
    std::vector<bool> outcomes;
    g_shaders.requestCorruptionResources([&](bool ok) { outcomes.push_back(ok); });
    // No dispatcher is polled before this check, so the callback ran inside the request itself.
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_TRUE(g_shaders.areCorruptionResourcesReady());
    EXPECT_TRUE(g_shaders.ensureCorruptionResources());
    // Ready does not mean that the programs exist: without a painter the state is ready and the
    // lookup still gives null.
    EXPECT_EQ(g_shaders.getShader(ShaderManager::MapCorruptedName), nullptr);
}

using ShaderManagerTest = CorruptionTest;

TEST_F(ShaderManagerTest, OutfitShaderIsBuiltOnceUnderItsName)
{
    writeShader("glow", MarginColourEffect);
    const PainterShaderProgramPtr program = g_shaders.createOutfitShader("glow", "/shaders/glow");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getEffectText(), MarginColourEffect);
    EXPECT_FLOAT_EQ(program->getQuadMargin(), 4.0f);
    EXPECT_EQ(g_shaders.getShader("glow"), program);
    // Registered: the file argument is not even read.
    EXPECT_EQ(g_shaders.createOutfitShader("glow", "/shaders/missing"), program);
    // World and outfit shaders share one set of names, so this call finds the outfit program and
    // does not touch the missing file.
    EXPECT_EQ(g_shaders.createWorldShader("glow", "/shaders/missing"), program);
    // The extension is added only when it is missing.
    const PainterShaderProgramPtr same = g_shaders.createOutfitShader("glow2", "/shaders/glow.hlsl");
    ASSERT_NE(same, nullptr);
    // Both paths lead to the same file: "/shaders/glow" gains the extension and
    // "/shaders/glow.hlsl" is left as it is.
    EXPECT_EQ(same->getEffectText(), MarginColourEffect);
    EXPECT_EQ(g_shaders.getShader("nothing"), nullptr);
}

// An empty source makes the builders log an error and return null, while a file that does not
// exist throws. Either way the name must stay free, or later create calls would return a broken
// program.
TEST_F(ShaderManagerTest, FailedBuildLeavesNothingUnderTheName)
{
    writeShader("empty", "");
    EXPECT_EQ(g_shaders.createOutfitShader("empty", "/shaders/empty"), nullptr);
    EXPECT_TRUE(logged("unable to load outfit shader 'empty' from file '/shaders/empty.hlsl'"));
    EXPECT_EQ(g_shaders.createOutfitShaderFromFiles("empty2", "", "/shaders/empty"), nullptr);
    EXPECT_TRUE(logged("unable to compile fragment shader 'empty2' from '/shaders/empty.hlsl'"));
    EXPECT_EQ(g_shaders.createFragmentShaderFromCode("code", ""), nullptr);
    EXPECT_TRUE(logged("unable to link shader 'code'"));
    EXPECT_THROW(g_shaders.createOutfitShader("missing", "/shaders/missing"), stdext::exception);
    for(const char* name : {"empty", "empty2", "code", "missing"})
        EXPECT_EQ(g_shaders.getShader(name), nullptr) << name;
}

TEST_F(ShaderManagerTest, CreateShaderReplacesTheRegisteredProgram)
{
    const PainterShaderProgramPtr first = g_shaders.createFragmentShaderFromCode("fx", ColourEffect);
    ASSERT_NE(first, nullptr);
    // Unlike createOutfitShader, which returns the program already registered, createShader puts a
    // new one under the name. The old one lives on through its shared pointer.
    const PainterShaderProgramPtr second = g_shaders.createShader("fx");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(g_shaders.getShader("fx"), second);
    EXPECT_EQ(first->getEffectText(), ColourEffect) << "holders keep the old program";
}

TEST_F(ShaderManagerTest, ReadsProgramAttributesFromTheSource)
{
    // A margin must be a number from 0 to 32. Anything else becomes 0 and is not clamped: 32 is
    // kept, while 32.5 and -3 give 0. Text after the number is ignored, so 0.25px reads as 0.25.
    // Names are case-sensitive, which is why //!Mask-Pass sets nothing.
    const struct {
        const char* source;
        float margin;
        bool preserve;
        bool mask;
    } cases[] = {
        {"", 0, false, false},
        {"//!quad-margin\t \t32\n", 32, false, false},
        {"//!quad-margin 32.5", 0, false, false},
        {"//!quad-margin 0.25px //!mask-pass", 0.25f, false, true},
        {"//!quad-margin -3 //!preserve-body-mapping", 0, true, false},
        {"//!quad-margin abc", 0, false, false},
        {"x //!quad-margin", 0, false, false},
        {"//!quad-margin   ", 0, false, false},
        {"//!Mask-Pass //!quad-margin 12.5", 12.5f, false, false},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // A new program for every row, so that no attribute carries over from the row before.
        PainterShaderProgram program;
        ShaderManager::readProgramAttributes(program, c.source);
        EXPECT_FLOAT_EQ(program.getQuadMargin(), c.margin);
        EXPECT_EQ(program.isPreserveBodyMapping(), c.preserve);
        EXPECT_EQ(program.isMaskPass(), c.mask);
    }
}

TEST_F(ShaderManagerTest, CorruptionProgramsCompileAndDrawTheirEffect)
{
    std::vector<bool> outcomes;
    g_shaders.requestCorruptionResources([&](bool ok) { outcomes.push_back(ok); });
    // Stores the opposite value, so the result {true, false} proves that both callbacks ran and in
    // which order.
    g_shaders.requestCorruptionResources([&](bool ok) { outcomes.push_back(!ok); });
    EXPECT_TRUE(g_shaders.isCorruptionResourcesLoading());
    // While the load is under way this returns false without waiting for it, and the two requests
    // together raise a single "requested" event.
    EXPECT_FALSE(g_shaders.ensureCorruptionResources());
    EXPECT_EQ(takeEvents(), "requested");
    EXPECT_TRUE(outcomes.empty());

    pump();
    EXPECT_TRUE(g_shaders.areCorruptionResourcesReady());
    EXPECT_EQ(takeEvents(), "ready true");
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false})) << "both callbacks, in request order";

    const PainterShaderProgramPtr map = g_shaders.getShader(ShaderManager::MapCorruptedName);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(g_shaders.getShader(ShaderManager::OutfitCorruptedName), nullptr);
    // The pixel shader exists before anything has been drawn, so the first corrupted draw does not
    // have to compile it.
    EXPECT_NE(map->getPixelShader(), nullptr) << "compiled by the load";
    EXPECT_FLOAT_EQ(map->getQuadMargin(), 4.0f);

    // The effect paints its first colour over a white square and the margin its pragma asks for.
    painter->setAlphaWriting(true);
    clearTarget();
    painter->setShaderProgram(map.get());
    painter->m_effectFx.colors[0] = Color(0.0f, 1.0f, 0.0f, 1.0f);
    painter->setColor(Color::white);
    painter->drawTexturedRect(corners(8, 8, 23, 23), solidTexture(Size(16, 16), {255, 255, 255, 255}),
                              corners(0, 0, 15, 15));
    painter->setShaderProgram(nullptr);
    // The square covers 8 to 23 with both ends included. A margin of 4 widens it to 8 - 4 = 4 and
    // 23 + 4 = 27 on both axes.
    expectRect(target(), corners(4, 4, 27, 27), {0, 255, 0, 255});

    // A later request is answered at once.
    bool answered = false;
    // The callback has to run inside the call, since nothing is polled before the check.
    g_shaders.requestCorruptionResources([&](bool ok) { answered = ok; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(ShaderManagerTest, ProgramThatDoesNotCompileFailsTheLoad)
{
    // Replaces the source before the request, because the request is what reads it. The null
    // callback shows that a caller may leave it out.
    writeShader("outfit_corrupted", BrokenEffect);
    g_shaders.requestCorruptionResources(nullptr);
    pump();
    EXPECT_EQ(g_shaders.getCorruptionState(), ShaderManager::Failed);
    EXPECT_EQ(takeEvents(), "requested ready false");
    EXPECT_EQ(m_log.count("ERROR: Unable to compile corruption shader 'outfit_corrupted'"), 1);
    const auto& lines = m_log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("undefined_name") != std::string::npos; }),
              1)
        << "the compiler's message, once";
    // One broken program fails the load as a whole, but the other is not taken back. Code that
    // sees the failed state can therefore still find the map program.
    EXPECT_NE(g_shaders.getShader(ShaderManager::MapCorruptedName), nullptr) << "the program that built stays";
    EXPECT_EQ(g_shaders.getShader(ShaderManager::OutfitCorruptedName), nullptr);

    // Failed is not retried: a later request is answered at once.
    std::vector<bool> outcomes;
    g_shaders.requestCorruptionResources([&](bool ok) { outcomes.push_back(ok); });
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_FALSE(g_shaders.ensureCorruptionResources());
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(ShaderManagerTest, MissingSourceFailsWithoutBuilding)
{
    std::filesystem::remove(m_dir.path() + "/shaders/outfit_corrupted.hlsl");
    std::vector<bool> outcomes;
    g_shaders.requestCorruptionResources([&](bool ok) { outcomes.push_back(ok); });
    // The sources are read during the request, so a missing one fails it before anything is queued
    // and the callback answers without a poll.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_EQ(g_shaders.getCorruptionState(), ShaderManager::Failed);
    EXPECT_EQ(takeEvents(), "requested ready false");
    EXPECT_TRUE(logged("Unable to load corruption shaders: unable to open file '/shaders/outfit_corrupted.hlsl'"));
    // Polling afterwards proves that no build was left waiting in a queue.
    pump();
    EXPECT_EQ(g_shaders.getShader(ShaderManager::MapCorruptedName), nullptr) << "nothing was built";
}

TEST_F(ShaderManagerTest, ProgramRegisteredMeanwhileIsKept)
{
    g_shaders.requestCorruptionResources(nullptr);
    writeShader("mine", ColourEffect);
    // Takes the name between the request and its completion. The load must then keep this program
    // and still count as ready.
    const PainterShaderProgramPtr mine =
        g_shaders.createOutfitShader(ShaderManager::OutfitCorruptedName, "/shaders/mine");
    ASSERT_NE(mine, nullptr);
    pump();
    EXPECT_TRUE(g_shaders.areCorruptionResourcesReady());
    EXPECT_EQ(g_shaders.getShader(ShaderManager::OutfitCorruptedName), mine);
}

TEST_F(ShaderManagerTest, TerminateDuringLoadDropsTheLateCompletion)
{
    bool called = false;
    g_shaders.requestCorruptionResources([&](bool) { called = true; });
    // Only the graphics side runs here, so the work is done but its completion has not been
    // handled when terminate is called. Polling the main dispatcher afterwards delivers it late,
    // and it must neither call back nor register a program.
    g_graphicsDispatcher.poll();
    g_shaders.terminate();
    g_dispatcher.poll();
    EXPECT_FALSE(called);
    EXPECT_EQ(g_shaders.getCorruptionState(), ShaderManager::Idle);
    EXPECT_EQ(g_shaders.getShader(ShaderManager::MapCorruptedName), nullptr);
    EXPECT_EQ(takeEvents(), "requested");

    // Back in the idle state, the manager accepts a new request and can load everything again.
    g_shaders.requestCorruptionResources(nullptr);
    EXPECT_EQ(takeEvents(), "requested") << "a fresh load";
    pump();
    EXPECT_TRUE(g_shaders.areCorruptionResourcesReady());
}

}
