#include "framework/graphics/painterpixeltest.h"

#include <client/mapview/lightview.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A light view whose light map covers the 64 × 32 target exactly (a 256 × 128 frame buffer), with one white
// light of radius 64 in the middle: a bubble 32 light-map pixels wide centred on (32, 16). The target is
// cleared opaque white, so the composition leaves the light map itself in it.
class LightViewTest : public PainterPixelTest {
protected:
    static constexpr int CentreX = 32;
    static constexpr int CentreY = 16;

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        if(HasFatalFailure())
            return;
        m_view = LightViewPtr(new LightView);
        m_view->resize(Size(Width * 4, Height * 4));
        m_view->addLightSource(Point(CentreX * 4, CentreY * 4), 1.0f, Light{2, 215});
        ASSERT_EQ(m_view->getLightSources().size(), 1u);
    }

    void TearDown() override
    {
        m_view = nullptr;
        g_graphicsDispatcher.poll();
        PainterPixelTest::TearDown();
    }

    // The light map at a clock time in milliseconds.
    std::vector<std::uint8_t> lightMapAt(std::int64_t millis)
    {
        g_clock.set(millis * 1000);
        clearTarget({1, 1, 1, 1});
        m_view->draw(Rect(0, 0, Width, Height), Rect(0, 0, Width * 4, Height * 4));
        return target();
    }

    // The red channel summed along the bubble's middle row, or its middle column.
    static int rowLight(const std::vector<std::uint8_t>& pixels)
    {
        int sum = 0;
        for(int x = 0; x < Width; ++x)
            sum += pixel(pixels, x, CentreY)[0];
        return sum;
    }
    static int columnLight(const std::vector<std::uint8_t>& pixels)
    {
        int sum = 0;
        for(int y = 0; y < Height; ++y)
            sum += pixel(pixels, CentreX, y)[0];
        return sum;
    }

    LightViewPtr m_view;
};

// The wobble stretches the bubble across and squeezes it down by a factor that follows the glitch; a small
// change of the glitch moves the corners by a fraction of a light-map pixel, which must still show.
TEST_F(LightViewTest, IntensityGivesTheRadiusAndTheBrightness)
{
    LightView lights;
    lights.addLightSource(Point(21, 18), 1.0f, Light{3, 215});
    ASSERT_EQ(lights.getLightSources().size(), 1u);
    const LightView::LightSource& source = lights.getLightSources()[0];
    EXPECT_EQ(source.center, Point(21, 18));
    // Intensity 3 reaches 3 tiles at scale 1; colour 215 is white, at brightness 0.5 + 3 / 16.
    EXPECT_EQ(source.radius, 96);
    EXPECT_FLOAT_EQ(source.color.rF(), 0.6875f);
    EXPECT_FLOAT_EQ(source.color.bF(), 0.6875f);
}

TEST_F(LightViewTest, AWobblingBubbleStretchesSmoothlyWithTheGlitch)
{
    // The moment of the widest stretch within one period of the wobble (about 11.4 s).
    m_view->setGlitch(1.0f);
    std::int64_t widest = 0;
    int widestLight = -1;
    for(std::int64_t millis = 0; millis < 11500; millis += 100) {
        const int light = rowLight(lightMapAt(millis));
        if(light > widestLight) {
            widestLight = light;
            widest = millis;
        }
    }
    m_view->setGlitch(0.0f);
    EXPECT_GT(widestLight, rowLight(lightMapAt(widest))) << "the glitch stretches the bubble";

    // Steps of 0.2 move each side edge by about 0.38 light-map pixels, and each step must widen the light.
    int lastRow = -1;
    int lastColumn = 1 << 30;
    for(const float glitch : {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
        SCOPED_TRACE(glitch);
        m_view->setGlitch(glitch);
        const std::vector<std::uint8_t> pixels = lightMapAt(widest);
        EXPECT_GT(rowLight(pixels), lastRow);
        EXPECT_LT(columnLight(pixels), lastColumn);
        lastRow = rowLight(pixels);
        lastColumn = columnLight(pixels);
    }
}

} // namespace
