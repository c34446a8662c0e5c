/*
 * Checks the shared layout cache g_text: which requests share a layout, which layouts a sweep
 * drops, what a drawn layout leaves in the pixels, and that one thread can add while another draws
 * and sweeps. Tests take a key from addText(), hand it to drawText() and read the result back
 * through target(). Since g_text and g_clock are globals, the fixture empties the one and sets the
 * other before each test, and tests then move time on with setMillis().
 */
#include "fonttestcontext.h"

#include <framework/core/clock.h>
#include <framework/graphics/textrender.h>

#include <thread>

// g_text emptied around each test, the clock at a known time, and the test font.
class TextRenderTest : public FontTestContext {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for before the font is loaded.
        FontTestContext::SetUp();
        if(HasFatalFailure())
            return;
        g_text.terminate();
        setMillis(1'000'000);
        font = loadFont();
    }
    void TearDown() override
    {
        // g_text outlives the fixture, so its layouts are dropped while what the base class set up
        // still exists.
        g_text.terminate();
        FontTestContext::TearDown();
    }

    // The clock is set in thousandths of a millisecond: 1'005'000 ms is passed on as
    // 1'005'000'000.
    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }
    // Every shard once.
    static void sweepAll()
    {
        // Relies on successive polls moving from shard to shard, so it does not matter which one
        // is next at the start.
        for(int i = 0; i < TextRender::ShardCount; ++i)
            g_text.poll();
    }
    // count texts, new to this test, whose layouts fall into the given shard.
    std::vector<std::string> textsInShard(int shard, int count, const std::string& prefix) const
    {
        std::vector<std::string> texts;
        // Tries prefix0, prefix1 and so on until enough keys match, so a shard outside
        // 0..ShardCount - 1 would never let the loop end. The key covers size and alignment too:
        // callers must add the texts with LayoutSize and AlignTopLeft, or they land in other
        // shards.
        for(int i = 0; static_cast<int>(texts.size()) < count; ++i) {
            const std::string text = prefix + std::to_string(i);
            if(TextRender::layoutKey(*font, text, LayoutSize, Fw::AlignTopLeft) % TextRender::ShardCount ==
               uint64_t(shard))
                texts.push_back(text);
        }
        return texts;
    }

    static inline const Size LayoutSize{40, 14};
    BitmapFontPtr font;
};

TEST_F(TextRenderTest, OneLayoutPerTextFontSizeAndAlignment)
{
    // Key 0 means "no layout": a null font, an empty text or a negative width gets it and stores
    // nothing.
    EXPECT_EQ(g_text.addText(nullptr, "D", LayoutSize, Fw::AlignTopLeft), 0u);
    EXPECT_EQ(g_text.addText(font, "", LayoutSize, Fw::AlignTopLeft), 0u);
    EXPECT_EQ(g_text.addText(font, "D", Size(-1, 14), Fw::AlignTopLeft), 0u);
    EXPECT_EQ(g_text.size(), 0u);

    const uint64_t key = g_text.addText(font, "D", LayoutSize, Fw::AlignTopLeft);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(g_text.addText(font, "D", LayoutSize, Fw::AlignTopLeft), key);
    EXPECT_EQ(g_text.size(), 1u);

    const BitmapFontPtr other = loadFont("", "other");
    // Each variant differs from the first request in one respect only, so every part must enter
    // the key: 1 + 4 = 5 layouts.
    const uint64_t variants[] = {
        g_text.addText(font, "D", LayoutSize, Fw::AlignCenter),
        g_text.addText(font, "D", Size(41, 14), Fw::AlignTopLeft),
        g_text.addText(font, "E", LayoutSize, Fw::AlignTopLeft),
        g_text.addText(other, "D", LayoutSize, Fw::AlignTopLeft),
    };
    for(const uint64_t variant : variants)
        EXPECT_NE(variant, key);
    EXPECT_EQ(g_text.size(), 5u);
}

TEST_F(TextRenderTest, FullShardsDropIdleLayouts)
{
    // Under 100 entries a shard keeps everything, however long it sat idle.
    const std::vector<std::string> texts = textsInShard(3, 300, "t");
    for(int i = 0; i < 99; ++i)
        g_text.addText(font, texts[i], LayoutSize, Fw::AlignTopLeft);
    setMillis(1'005'000);
    sweepAll();
    EXPECT_EQ(g_text.size(), 99u);

    // At 300 entries, layouts idle for more than 100 ms go; those drawn since stay.
    for(int i = 99; i < 300; ++i)
        g_text.addText(font, texts[i], LayoutSize, Fw::AlignTopLeft);
    // The newest 201 layouts are now 150 ms old and the first 99 are 5150 ms old, so without a
    // draw at this moment all 300 would go.
    setMillis(1'005'150);
    // Looking a layout up does not count as use. Both texts are requested at the same time, but
    // only texts[299] is also drawn, and it alone survives the sweep.
    const uint64_t drawn = g_text.addText(font, texts[299], LayoutSize, Fw::AlignTopLeft);
    const uint64_t evicted = g_text.addText(font, texts[0], LayoutSize, Fw::AlignTopLeft);
    g_text.drawText(Point(0, 0), drawn, Color::white, false);
    const std::vector<std::uint8_t> drawnPixels = target();
    EXPECT_TRUE(std::any_of(drawnPixels.begin(), drawnPixels.end(), [](std::uint8_t byte) { return byte != 0; }));
    // Wiped so that the final check sees nothing but the draws with the evicted key and with key
    // 0.
    context().clearRenderTargetView(targetView, {0, 0, 0, 0});
    sweepAll();
    EXPECT_EQ(g_text.size(), 1u);

    g_text.drawText(Point(0, 0), evicted, Color::white, false);
    g_text.drawText(Point(0, 0), 0, Color::white, false);
    for(const std::uint8_t byte : target())
        ASSERT_EQ(byte, 0);
}

TEST_F(TextRenderTest, AShadowIsABlackCopyOnePixelRightAndDown)
{
    // A blue background keeps the black shadow distinguishable from untouched pixels.
    context().clearRenderTargetView(targetView, {0, 0, 1, 0});
    const uint64_t key = g_text.addText(font, "D", LayoutSize, Fw::AlignTopLeft);
    g_text.drawText(Point(2, 3), key, Color(255, 0, 0), true);

    const std::vector<std::uint8_t> pixels = target();
    const Rgba red{255, 0, 0, 0};
    const Rgba black{0, 0, 0, 0};
    const Rgba background{0, 0, 255, 0};
    // D is 5 wide and 14 high: red at 2..6 × 3..16, its shadow showing at column 7 and row 17.
    EXPECT_EQ(pixel(pixels, 2, 3), red);
    EXPECT_EQ(pixel(pixels, 6, 16), red);
    EXPECT_EQ(pixel(pixels, 7, 4), black);
    EXPECT_EQ(pixel(pixels, 3, 17), black);
    // The shadow covers columns 3..7 and rows 4..17, so (2, 17) lies left of it and (7, 3) above
    // it, both outside the red glyph as well.
    EXPECT_EQ(pixel(pixels, 2, 17), background);
    EXPECT_EQ(pixel(pixels, 7, 3), background);
    EXPECT_EQ(pixel(pixels, 8, 10), background);
}

TEST_F(TextRenderTest, ARecordingThreadAddsWhileTheGraphicsThreadDrawsAndSweeps)
{
    std::atomic<bool> done = false;
    // Touched only by the recorder until join(), so it needs no lock.
    std::vector<uint64_t> keys;
    std::thread recorder([&] {
        for(int i = 0; i < 3000; ++i)
            keys.push_back(g_text.addText(font, "text " + std::to_string(i % 700), LayoutSize, Fw::AlignTopLeft));
        done = true;
    });
    int64_t millis = 1'000'000;
    while(!done) {
        g_text.drawText(Point(0, 0), g_text.addText(font, "D", LayoutSize, Fw::AlignTopLeft), Color::white, false);
        // Ages the layouts by 5 ms a turn, so one left undrawn passes the 100 ms limit after 21
        // turns.
        setMillis(millis += 5);
        g_text.poll();
    }
    recorder.join();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0u), 0);
    // 700 different recorded texts plus "D". This is an upper bound because sweeps may have
    // dropped some.
    EXPECT_LE(g_text.size(), 701u);
}
