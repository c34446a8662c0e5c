#include "client/effectsruntime/corruptiontest.h"

#include <client/mapview/lightview.h>
#include <client/mapview/mapview.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/graphics.h>

namespace {

// A map view over the corruption session of g_map: the world shader it composes through and the light override
// that forces its lights.
class MapViewShaderTest : public CorruptionTest {
protected:
    void SetUp() override
    {
        CorruptionTest::SetUp();
        if(HasFatalFailure())
            return;
        g_map.setCorruptionEnabled(true);
        pump();
        ASSERT_TRUE(g_map.isCorruptionReady());
        m_view = MapViewPtr(new MapView);
        m_view->setCameraPosition(Position(100, 100, 7));
    }

    void TearDown() override
    {
        m_view = nullptr;
        g_drawQueue.reset();
        CorruptionTest::TearDown();
    }

    // The target starts blue, so that the black of an empty map shows that it was composed; the composition
    // leaves the target's alpha as it was.
    static constexpr std::array<float, 4> Blue{0, 0, 1, 0};
    static constexpr Rgba Red{255, 0, 0, 0};
    static constexpr Rgba Black{0, 0, 0, 0};

    MapViewPtr m_view;
};

TEST_F(MapViewShaderTest, TheMapIsComposedThroughTheWorldShaderOnlyUpClose)
{
    // The world program paints its first colour over whatever the frame buffer holds (black here).
    ASSERT_TRUE(g_map.setWorldShader("map_corrupted", 1.0f, 0.0f, "ff0000", 0));
    const Rect whole(0, 0, Width, Height);
    clearTarget(Blue);
    m_view->draw(whole);
    expectPixels(
        target(), [](int, int) { return true; }, Red, {}, 1);

    // What the recorded frame carries for the graphics thread: the program and its packed parameters.
    MapRenderBundle bundle;
    m_view->buildBundle(whole, bundle);
    ASSERT_TRUE(bundle.worldShader);
    EXPECT_FALSE(bundle.mapShader);
    EXPECT_EQ(bundle.worldShaderFx.params[0], worldShaderPack(1.0f, 0.0f));
    EXPECT_FLOAT_EQ(bundle.worldShaderFx.params[4], 1.0f) << "one over the scale at 32 pixels a tile";
    EXPECT_EQ(bundle.worldShaderFx.params[7], 255.0f * 256.0f) << "no pulse";
    clearTarget(Blue);
    m_view->executeBundle(bundle);
    expectPixels(
        target(), [](int, int) { return true; }, Red, {}, 1);

    // A far view mode leaves the map as it is.
    m_view->setAutoViewMode(false);
    m_view->setViewMode(MapView::MidView);
    clearTarget(Blue);
    m_view->draw(whole);
    expectPixels(
        target(), [](int, int) { return true; }, Black, {}, 1);
    MapRenderBundle far;
    m_view->buildBundle(whole, far);
    EXPECT_FALSE(far.worldShader);

    // Without a session nothing applies either.
    m_view->setViewMode(MapView::NearView);
    g_map.setCorruptionEnabled(false);
    clearTarget(Blue);
    m_view->draw(whole);
    expectPixels(
        target(), [](int, int) { return true; }, Black, {}, 1);
}

TEST_F(MapViewShaderTest, TheLightOverrideForcesLightsWithItsAmbientAndGlitch)
{
    g_map.setLight(Light{0, 215});
    EXPECT_FALSE(m_view->lightsEnabled());
    g_map.setLightOverride(true, 50);
    g_map.setLightOverrideGlitch(51);
    EXPECT_FALSE(m_view->isDrawingLights());
    EXPECT_TRUE(m_view->lightsEnabled());
    EXPECT_FLOAT_EQ(m_view->effectiveMinimumAmbientLight(), 0.5f);
    EXPECT_FLOAT_EQ(m_view->lightGlitch(), 0.2f);

    // Drawn at once, the light view is made on demand; recorded, each redraw fills one of its own.
    ASSERT_FALSE(m_view->getLightView());
    m_view->draw(Rect(0, 0, Width, Height));
    ASSERT_TRUE(m_view->getLightView());
    EXPECT_GE(m_view->getLightView()->getGlobalLight().intensity, 127);
    m_view->setCameraPosition(Position(100, 100, 7));
    MapRenderBundle bundle;
    m_view->buildBundle(Rect(0, 0, Width, Height), bundle);
    ASSERT_TRUE(bundle.redraw);
    const auto* recorded = static_cast<LightView*>(bundle.lightView.get());
    ASSERT_TRUE(recorded);
    EXPECT_GE(recorded->getGlobalLight().intensity, 127);

    // Switched off by the override, the view's own switch no longer counts.
    m_view->setDrawLights(true);
    g_map.setLightOverride(false, 0);
    EXPECT_FALSE(m_view->lightsEnabled());
    EXPECT_FLOAT_EQ(m_view->effectiveMinimumAmbientLight(), 0.0f);
    g_map.clearLightOverride();
    EXPECT_TRUE(m_view->lightsEnabled());
}

}
