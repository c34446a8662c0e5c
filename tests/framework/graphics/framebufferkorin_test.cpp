/*
 * Draws into off-screen frame buffers and reads pixels back to check what binding, releasing,
 * resizing and drawing them do. Binding makes the frame buffer the painter's target and its size
 * the resolution; releasing puts back what was there before, so nested buffers have to be released
 * in reverse order. Most checks compare single pixels, with corners chosen so that an area one
 * pixel too large or small would show. The last part covers the manager that creates frame buffers
 * and keeps a reference to them.
 */
#include "../core/logcapture.h"
#include "paintertestcontext.h"

#include <framework/graphics/framebuffer.h>
#include <framework/graphics/framebufferkorin.h>
#include <framework/graphics/framebuffermanager.h>

namespace {

class FrameBufferKorinTest : public PainterTestContext {
protected:
    // Alpha written, so draws into the transparent original target show up whole.
    void SetUp() override
    {
        // A fatal assertion in the base only leaves the base's own SetUp, so its failure has to be
        // checked before the painter is used.
        PainterTestContext::SetUp();
        if(!HasFatalFailure())
            painter->setAlphaWriting(true);
    }

    // The frame buffer's pixels with their alpha as stored.
    static std::vector<std::uint8_t> read(FrameBufferKorin& frameBuffer)
    {
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(frameBuffer.readPixels(pixels, width, height, true));
        EXPECT_EQ(Size(width, height), frameBuffer.getSize());
        return pixels;
    }

    // Leaves the painter's colour set to the given one.
    void fill(const Rect& rect, const Color& color)
    {
        painter->setColor(color);
        painter->drawFilledRect(rect);
    }
};

using Rgba8 = std::array<std::uint8_t, 4>;

constexpr Rgba8 Red{255, 0, 0, 255};
constexpr Rgba8 Green{0, 255, 0, 255};
constexpr Rgba8 OpaqueBlack{0, 0, 0, 255};
constexpr Rgba8 Transparent{0, 0, 0, 0};

TEST_F(FrameBufferKorinTest, ResizeKeepsContentsForTheSameSizeAndRecreatesForANewOne)
{
    FrameBufferKorin frameBuffer;
    EXPECT_FALSE(frameBuffer.hasTexture());
    EXPECT_EQ(frameBuffer.getSize(), Size(-1, -1));

    frameBuffer.resize(Size(8, 4));
    ASSERT_TRUE(frameBuffer.hasTexture());
    frameBuffer.bind(true);
    fill(Rect(0, 0, 8, 4), Color::red);
    frameBuffer.release();

    // The same size again must not recreate the texture, or the red would be lost; (7, 3) is its
    // last pixel.
    frameBuffer.resize(Size(8, 4));
    EXPECT_EQ(pixel(read(frameBuffer), 7, 3, 8), Red);

    // 16 × 2 has as many pixels as 8 × 4, so comparing areas would miss this change.
    frameBuffer.resize(Size(16, 2));
    EXPECT_TRUE(frameBuffer.hasTexture());
    EXPECT_EQ(frameBuffer.getSize(), Size(16, 2));
    EXPECT_EQ(read(frameBuffer).size(), 16u * 2 * 4);
}

TEST_F(FrameBufferKorinTest, BindClearsToOpaqueBlackOnlyWhenAsked)
{
    const struct {
        bool clear;
        Rgba expected;
    } cases[] = {{true, OpaqueBlack}, {false, Red}};
    for(const auto& c : cases) {
        FrameBufferKorin frameBuffer;
        frameBuffer.resize(Size(4, 4));
        // The first bind and fill leave known red contents, so the second bind shows whether it
        // cleared them.
        frameBuffer.bind(true);
        fill(Rect(0, 0, 4, 4), Color::red);
        frameBuffer.release();

        frameBuffer.bind(c.clear);
        // Read while the frame buffer is still bound, so reading can't depend on a release.
        const std::vector<std::uint8_t> pixels = read(frameBuffer);
        frameBuffer.release();
        EXPECT_EQ(pixel(pixels, 0, 0, 4), c.expected) << "clear " << c.clear;
        EXPECT_EQ(pixel(pixels, 3, 3, 4), c.expected) << "clear " << c.clear;
    }
}

TEST_F(FrameBufferKorinTest, NestedFrameBuffersRestoreTargetAndResolutionInReverseOrder)
{
    // A marker in the original target, set before any bind, to show later that its contents
    // survive.
    fill(Rect(63, 31, 1, 1), Color::green);
    FrameBufferKorin outer;
    FrameBufferKorin inner;
    outer.resize(Size(16, 16));
    inner.resize(Size(8, 8));

    outer.bind(true);
    EXPECT_EQ(painter->getResolution(), Size(16, 16));
    inner.bind(true);
    EXPECT_EQ(painter->getResolution(), Size(8, 8));
    fill(Rect(0, 0, 4, 4), Color::red);
    inner.release();
    EXPECT_EQ(painter->getResolution(), Size(16, 16));
    // The inner buffer is red in its top-left 4 × 4 and black elsewhere. Copied to x = 8, the red
    // covers x 8 to 11 and y 0 to 3 of the outer one.
    inner.draw(Rect(8, 0, 8, 8), Rect(0, 0, 8, 8));
    outer.release();
    EXPECT_EQ(painter->getResolution(), Size(Width, Height));
    EXPECT_EQ(context().getRenderTarget(), targetView);

    const std::vector<std::uint8_t> outerPixels = read(outer);
    const struct {
        int x, y;
        // (12, 0) and (8, 4) are the first black pixels right of and below the red; (7, 0) lies
        // outside the copied area.
        Rgba expected;
    } outerCases[] = {{8, 0, Red}, {11, 3, Red}, {12, 0, OpaqueBlack}, {8, 4, OpaqueBlack}, {7, 0, OpaqueBlack}};
    for(const auto& c : outerCases)
        EXPECT_EQ(pixel(outerPixels, c.x, c.y, 16), c.expected) << c.x << "," << c.y;

    // Nothing drawn into the frame buffers reached the original target, and it still maps pixels 1:1.
    std::vector<std::uint8_t> original = target();
    EXPECT_EQ(pixel(original, 63, 31), Green);
    EXPECT_EQ(pixel(original, 0, 0), Transparent);
    EXPECT_EQ(pixel(original, 8, 0), Transparent);
    // Drawn at x = 32, the red that began at 8 in the outer buffer now begins at 40 and ends at
    // 43. A resolution left at a frame buffer's size would scale and shift it.
    outer.draw(Rect(32, 0, 16, 16), Rect(0, 0, 16, 16));
    original = target();
    EXPECT_EQ(pixel(original, 40, 0), Red);
    EXPECT_EQ(pixel(original, 43, 3), Red);
    EXPECT_EQ(pixel(original, 44, 0), OpaqueBlack);
    EXPECT_EQ(pixel(original, 31, 0), Transparent);
}

TEST_F(FrameBufferKorinTest, DrawsWhatWasLastDrawnIntoIt)
{
    FrameBufferKorin frameBuffer;
    frameBuffer.resize(Size(4, 4));
    // One buffer is refilled between draws, so each draw has to show the contents of its own
    // moment; if they took effect late, all three places would have the last colour. Red returns
    // in the third round so that a stale green would be noticed.
    const struct {
        Color color;
        int x;
        Rgba expected;
    } rounds[] = {{Color::red, 0, Red}, {Color::green, 8, Green}, {Color::red, 16, Red}};
    for(const auto& round : rounds) {
        frameBuffer.bind(true);
        fill(Rect(0, 0, 4, 4), round.color);
        frameBuffer.release();
        frameBuffer.draw(Rect(round.x, 0, 4, 4), Rect(0, 0, 4, 4));
    }
    const std::vector<std::uint8_t> pixels = target();
    for(const auto& round : rounds)
        EXPECT_EQ(pixel(pixels, round.x + 3, 3), round.expected) << "at " << round.x;
}

TEST_F(FrameBufferKorinTest, ReleaseFallsBackToTheViewportSizeWhenTheResolutionWasUnknown)
{
    // The viewport size belongs to the global graphics object, so it is put back at the end for
    // the tests that follow.
    const Size viewport = g_graphics.getViewportSize();
    g_graphics.resize(Size(50, 20));
    // One negative side is enough to make a resolution unknown: (40, -1) falls back to the
    // viewport's 50 × 20 just as (-1, -1) does, while (40, 10) is restored as it was.
    const struct {
        Size before;
        Size after;
    } cases[] = {{Size(-1, -1), Size(50, 20)}, {Size(40, -1), Size(50, 20)}, {Size(40, 10), Size(40, 10)}};
    for(const auto& c : cases) {
        FrameBufferKorin frameBuffer;
        frameBuffer.resize(Size(4, 4));
        painter->setResolution(c.before);
        frameBuffer.bind(false);
        frameBuffer.release();
        EXPECT_EQ(painter->getResolution(), c.after) << c.before;
    }
    g_graphics.resize(viewport);
}

TEST_F(FrameBufferKorinTest, ReadPixelsGivesRowsOfRgbaWithAlphaOpaqueUnlessKept)
{
    FrameBufferKorin frameBuffer;
    frameBuffer.resize(Size(2, 1));
    frameBuffer.bind(false);
    painter->clear(Color(10, 20, 30, 40));
    // Replacing stores the colour and its alpha of 80 as given; blending would mix them with the
    // cleared pixel underneath.
    painter->setCompositionMode(Painter::CompositionReplace);
    painter->setAlphaWriting(true);
    fill(Rect(1, 0, 1, 1), Color(50, 60, 70, 80));
    frameBuffer.release();

    const struct {
        bool keepAlpha;
        std::vector<std::uint8_t> expected;
    } cases[] = {{true, {10, 20, 30, 40, 50, 60, 70, 80}}, {false, {10, 20, 30, 255, 50, 60, 70, 255}}};
    // Both readings use the same buffer. Dropping the alpha changes only every fourth byte to 255;
    // the colours aren't multiplied by it.
    for(const auto& c : cases) {
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(frameBuffer.readPixels(pixels, width, height, c.keepAlpha));
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 1);
        EXPECT_EQ(pixels, c.expected) << "keepAlpha " << c.keepAlpha;
    }
}

TEST_F(FrameBufferKorinTest, WithoutDeviceObjectsBindLogsAndChangesNothing)
{
    const struct {
        const char* name;
        Size size; // (-1, -1): never resized
        const char* creationLine;
    } cases[] = {
        {"never resized", Size(-1, -1), nullptr},
        {"empty", Size(0, 0), "ERROR: FrameBufferKorin: CreateTexture2D failed (size=0x0)"},
    };
    for(const auto& c : cases) {
        LogCapture log;
        FrameBufferKorin frameBuffer;
        if(c.size != Size(-1, -1))
            frameBuffer.resize(c.size);
        // The bind fails, so the release after it has nothing of its own to restore and must leave
        // the target and resolution alone, as checked below.
        frameBuffer.bind(true);
        frameBuffer.release();

        EXPECT_FALSE(frameBuffer.hasTexture()) << c.name;
        EXPECT_EQ(log.count("ERROR: FrameBufferKorin::bind - no render target or context!"), 1) << c.name;
        // Only the buffer resized to 0 × 0 tried to create a texture. The attempt may be logged
        // more than once, hence the lower bound.
        if(c.creationLine) {
            EXPECT_GE(log.count(c.creationLine), 1) << c.name;
        }
        EXPECT_EQ(context().getRenderTarget(), targetView) << c.name;
        EXPECT_EQ(painter->getResolution(), Size(Width, Height)) << c.name;
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        EXPECT_FALSE(frameBuffer.readPixels(pixels, width, height, false)) << c.name;
    }
}

// Uses a manager of its own and no painter fixture, so only the references are under test.
TEST(FrameBufferManagerTest, KeepsHandedOutFrameBuffersUntilTerminate)
{
    FrameBufferManager manager;
    EXPECT_FALSE(manager.getTemporaryFrameBuffer());
    manager.init();
    ASSERT_TRUE(manager.getTemporaryFrameBuffer());

    const FrameBufferPtr handedOut = manager.createFrameBuffer();
    ASSERT_TRUE(handedOut);
    EXPECT_NE(handedOut.get(), manager.createFrameBuffer().get());
    // One reference is the local pointer, the other the manager's. Terminate drops the manager's,
    // and the frame buffer lives on with its holder.
    EXPECT_EQ(handedOut->ref_count(), 2u);

    manager.terminate();
    EXPECT_EQ(handedOut->ref_count(), 1u);
    EXPECT_FALSE(manager.getTemporaryFrameBuffer());
}

// The manager is never started here by hand: the fixture's graphics set-up has to have done it.
TEST_F(FrameBufferKorinTest, GraphicsStartsTheFrameBufferManager)
{
    EXPECT_TRUE(g_framebuffers.getTemporaryFrameBuffer());
}

}
