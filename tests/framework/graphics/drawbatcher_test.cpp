/*
 * Checks what the global batcher does with quads inside and outside a batch, by counting the
 * painter's draw calls and reading pixels back. Between begin and flush quads are queued and
 * matching neighbours share a draw; while paused or without a batch they are drawn at once. In
 * both cases the painter's opacity must be left as it was.
 */
#include "painterpixeltest.h"

#include <framework/graphics/drawbatcher.h>

#include <gtest/gtest.h>

namespace {

class DrawBatcherTest : public PainterPixelTest {
protected:
    static constexpr Rgba Red{255, 0, 0, 255};
    static constexpr Rgba Green{0, 255, 0, 255};

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        if(!HasFatalFailure())
            painter->setAlphaWriting(true);
    }

    void TearDown() override
    {
        // The batcher is global and outlives the test, so a batch still open is finished here
        // while the painter can still draw it.
        g_batcher.flush();
        PainterPixelTest::TearDown();
    }

    int64_t drawCallsOf(const std::function<void()>& work)
    {
        // The counter keeps running, so only the difference belongs to the work passed in.
        const int64_t before = painter->getDrawCalls();
        work();
        return painter->getDrawCalls() - before;
    }

    TexturePtr red = solidTexture(Size(8, 8), Red);
    TexturePtr green = solidTexture(Size(8, 8), Green);
};

TEST_F(DrawBatcherTest, MergesNeighboursOfOneTextureAndColourIntoOneDraw)
{
    g_batcher.begin();
    // Both reds queue as byte 127.
    g_batcher.addTexturedRect(Rect(0, 0, 8, 8), red, Rect(0, 0, 8, 8), Color(0.5f, 1.0f, 1.0f, 1.0f));
    // 0.5 · 255 = 127.5 and 0.501 · 255 = 127.755 are both cut to 127, so the two quads count as
    // one colour and can merge.
    g_batcher.addTexturedRect(Rect(8, 0, 8, 8), red, Rect(0, 0, 8, 8), Color(0.501f, 1.0f, 1.0f, 1.0f));
    g_batcher.addTexturedRect(Rect(16, 0, 8, 8), green, Rect(0, 0, 8, 8), Color::white);
    g_batcher.addFilledRect(Rect(24, 0, 8, 8), Color::white);
    g_batcher.addFilledRect(Rect(32, 0, 8, 8), Color::white);
    g_batcher.addTexturedRect(Rect(40, 0, 8, 8), red, Rect(0, 0, 8, 8), Color::white);
    EXPECT_EQ(drawCallsOf([] {}), 0);
    EXPECT_EQ(g_batcher.getQueuedCount(), 6u);

    // Runs: the two reds, the green, each filled quad, the last red.
    EXPECT_EQ(drawCallsOf([] { g_batcher.flush(); }), 5);
    const std::vector<std::uint8_t> pixels = target();
    EXPECT_EQ(pixel(pixels, 1, 1), (Rgba{127, 0, 0, 255}));
    EXPECT_EQ(pixel(pixels, 9, 1), (Rgba{127, 0, 0, 255}));
    EXPECT_EQ(pixel(pixels, 17, 1), Green);
    EXPECT_EQ(pixel(pixels, 33, 7), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(pixels, 41, 1), Red);
    EXPECT_FALSE(g_batcher.isBatching());
}

TEST_F(DrawBatcherTest, PauseDrawsTheQueueFirstSoTheOrderHolds)
{
    painter->setOpacity(0.25f);
    g_batcher.begin();
    g_batcher.addFilledRect(Rect(0, 0, 16, 16), Color::red);
    g_batcher.pause();
    g_batcher.pause();
    // Drawn at once, over the red drawn by the first pause.
    g_batcher.addFilledRect(Rect(8, 8, 16, 16), Color::green);
    // Two pauses are matched by two resumes, after which the batch is open again with an empty
    // queue.
    g_batcher.resume();
    g_batcher.resume();
    EXPECT_TRUE(g_batcher.isBatching());
    EXPECT_FALSE(g_batcher.hasQueued());
    EXPECT_EQ(drawCallsOf([] { g_batcher.flush(); }), 0);

    const std::vector<std::uint8_t> pixels = target();
    // The batcher draws with opacity 1 and gives the painter's back.
    EXPECT_EQ(pixel(pixels, 2, 2), Red);
    // This pixel lies in both rectangles, so green proves that the queued red was drawn first.
    EXPECT_EQ(pixel(pixels, 10, 10), Green);
    EXPECT_FLOAT_EQ(painter->getOpacity(), 0.25f);
}

TEST_F(DrawBatcherTest, QueuesNothingThatCannotDraw)
{
    g_batcher.begin();
    // In turn: an empty source, a destination without width, a texture object with nothing loaded,
    // no texture at all, and a negative height.
    g_batcher.addTexturedRect(Rect(0, 0, 8, 8), red, Rect(0, 0, 0, 0), Color::white);
    g_batcher.addTexturedRect(Rect(0, 0, 0, 8), red, Rect(0, 0, 8, 8), Color::white);
    g_batcher.addTexturedRect(Rect(0, 0, 8, 8), TexturePtr(new Texture), Rect(0, 0, 8, 8), Color::white);
    g_batcher.addTexturedRect(Rect(0, 0, 8, 8), nullptr, Rect(0, 0, 8, 8), Color::white);
    g_batcher.addFilledRect(Rect(0, 0, 8, -1), Color::white);
    EXPECT_FALSE(g_batcher.hasQueued());
}

TEST_F(DrawBatcherTest, OutsideABatchEveryQuadDrawsAtOnceInItsFloatColour)
{
    // Half opacity must not reach the quad: the pixel checked below is opaque, with 0.5 · 255 =
    // 127.5 rounded up to 128.
    painter->setOpacity(0.5f);
    EXPECT_EQ(drawCallsOf(
                  [&] { g_batcher.addTexturedRect(Rect(0, 0, 8, 8), red, Rect(0, 0, 8, 8), Color(0.5f, 1.0f, 1.0f)); }),
              1);
    // Rounded, not cut to 127 as a queued colour would be.
    EXPECT_EQ(pixel(target(), 1, 1), (Rgba{128, 0, 0, 255}));
    EXPECT_FLOAT_EQ(painter->getOpacity(), 0.5f);
}

}
