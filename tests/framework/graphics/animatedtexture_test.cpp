/*
 * Checks when animated textures change frames, for textures built from other textures and from
 * images. The fixture fixes g_clock at a known time, and changes moves it on in 16 ms steps, calls
 * updateAnimation after each step and records when the frame index moves. The expected times are
 * therefore multiples of 16 and not the exact delays.
 */
#include "texturetestcontext.h"

#include <framework/core/clock.h>
#include <framework/graphics/animatedtexturekorin.h>

namespace {

class AnimatedTextureTest : public TextureTestContext {
protected:
    void SetUp() override
    {
        TextureTestContext::SetUp();
        // The clock is set in microseconds but read with millis, so each run here starts at 1000
        // ms; changes multiplies by 1000 for the same reason.
        g_clock.set(1'000'000);
    }

    static TextureKorinPtr frame() { return TextureKorinPtr(new TextureKorin(patternImage(Size(8, 8)))); }

    // Polls every 16 ms, as the texture manager does, and gives the time of each frame change.
    static std::vector<std::pair<int64_t, uint32_t>> changes(AnimatedTexture& texture, int64_t untilMillis)
    {
        std::vector<std::pair<int64_t, uint32_t>> result;
        const int64_t start = g_clock.millis();
        for(int64_t t = 16; t <= untilMillis; t += 16) {
            g_clock.set((start + t) * 1000);
            // The index is read before the update, so a change is credited to the poll that caused
            // it.
            const uint32_t before = texture.getCurrentFrame();
            texture.updateAnimation();
            if(texture.getCurrentFrame() != before)
                result.emplace_back(t, texture.getCurrentFrame());
        }
        return result;
    }
};

TEST_F(AnimatedTextureTest, ShowsEachFrameForAtLeastItsDelay)
{
    AnimatedTextureKorin texture(Size(8, 8), {frame(), frame()}, {100, 250});
    EXPECT_EQ(texture.getCurrentFrameTexture(), texture.getFrames()[0]);

    // 112 is the first poll at or past 100 ms; frame 1 then needs 250 ms more: 112 + 256.
    const std::vector<std::pair<int64_t, uint32_t>> expected{{112, 1}, {368, 0}, {480, 1}};
    // The third change shows where waiting starts: frame 0 came back at 368, and 368 + 112 = 480
    // is the first poll at least 100 ms later.
    EXPECT_EQ(changes(texture, 500), expected);
    EXPECT_EQ(texture.getCurrentFrameTexture(), texture.getFrames()[1]);
    EXPECT_EQ(texture.getId(), 0u);
    EXPECT_EQ(texture.getSize(), Size(8, 8));
    EXPECT_EQ(texture.getStorageSize(), Size(8, 8));
}

TEST_F(AnimatedTextureTest, WithoutFramesIsEmptyAndNeverAdvances)
{
    AnimatedTextureKorin texture(Size(8, 8), {}, {100});
    EXPECT_TRUE(texture.isEmpty());
    EXPECT_TRUE(texture.isAnimatedTexture());
    EXPECT_TRUE(changes(texture, 300).empty());
    EXPECT_EQ(texture.getCurrentFrameTexture(), nullptr);
}

TEST_F(AnimatedTextureTest, SizeBeyondTheDeviceKeepsNoDelaysSoNeverAdvances)
{
    // One pixel wider than the device allows. The frames are kept, so the texture is not empty,
    // but it stays on the first one.
    AnimatedTextureKorin texture(Size(g_graphics.getMaxTextureSize() + 1, 8), {frame(), frame()}, {10, 10});
    EXPECT_FALSE(texture.isEmpty());
    EXPECT_TRUE(changes(texture, 300).empty());
}

TEST_F(AnimatedTextureTest, EmptyWhileTheCurrentFrameIsEmpty)
{
    AnimatedTextureKorin texture(Size(8, 8), {TextureKorinPtr(new TextureKorin), frame()}, {10, 10});
    EXPECT_TRUE(texture.isEmpty());
    // One poll at 16 ms is past the 10 ms delay, so the texture moves from the empty frame to the
    // filled one.
    changes(texture, 16);
    EXPECT_FALSE(texture.isEmpty());
}

TEST_F(AnimatedTextureTest, ImageFramesAdvanceAndWrapAndTakeTheFlags)
{
    AnimatedTexture texture(Size(8, 8), {patternImage(Size(8, 8)), patternImage(Size(8, 8)), patternImage(Size(8, 8))},
                            {20, 20, 20});
    EXPECT_FALSE(texture.isEmpty());
    EXPECT_EQ(texture.getStorageSize(), Size(8, 8));

    // With 20 ms delays, the poll at 16 ms is too early and the one at 32 is the first that fits.
    // Each frame thus lasts two polls, and the third change wraps to frame 0.
    const std::vector<std::pair<int64_t, uint32_t>> expected{{32, 1}, {64, 2}, {96, 0}};
    EXPECT_EQ(changes(texture, 100), expected);

    texture.setSmooth(true);
    texture.setRepeat(true);
    EXPECT_TRUE(texture.isSmooth());
    EXPECT_TRUE(texture.isRepeat());
    EXPECT_FALSE(texture.buildHardwareMipmaps());
}

}
