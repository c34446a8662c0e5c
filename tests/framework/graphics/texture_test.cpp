/*
 * Checks the size, flag and coordinate bookkeeping of Texture and TextureKorin. The plain tests
 * run without a fixture, while the size tests use the texture context, as they depend on the
 * maximum texture size or on a device texture. Coordinates are checked by sending pixel positions
 * through the texture's own matrix with normalised().
 */
#include "texturetestcontext.h"

#include <framework/graphics/texturekorin.h>

#include <array>

namespace {

// The normalised coordinate of pixel (x, y): the row vector (x, y, 1) times the transform.
std::array<float, 2> normalised(const Texture& texture, float x, float y)
{
    // With row vectors the offset sits in the third row, m(2, 0) and m(2, 1); it is what lets a
    // flipped texture start at 1 instead of 0.
    const Matrix3f& m = texture.getTransformMatrix();
    return {x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1)};
}

TEST(TexturePlainTest, StartsWithDefaultsAndTheNextUniqueIdOfAnyKind)
{
    Texture plain;
    TextureKorin korin;
    Texture sized(Size(8, 8));

    // All kinds draw from one counter, so the order of the three declarations matters, and another
    // texture made between them would break the differences.
    EXPECT_EQ(korin.getUniqueId(), plain.getUniqueId() + 1);
    EXPECT_EQ(sized.getUniqueId(), plain.getUniqueId() + 2);
    EXPECT_EQ(sized.getId(), 0u);
    EXPECT_TRUE(sized.isEmpty());
    EXPECT_EQ(sized.getSize(), Size(-1, -1));
    EXPECT_EQ(sized.getStorageSize(), Size(-1, -1));
    EXPECT_EQ(sized.getTransformMatrix(), Matrix3f());
    EXPECT_EQ(sized.getTime(), 0);
    EXPECT_FALSE(sized.isAnimatedTexture());
    EXPECT_TRUE(sized.isAtlasEligible());
    EXPECT_FALSE(sized.isSmooth() || sized.isRepeat() || sized.isUpsideDown() || sized.hasMipmaps());
}

TEST(TexturePlainTest, SamplingFlagsAreStored)
{
    TextureKorin texture;
    texture.setSmooth(true);
    texture.setRepeat(true);
    texture.setAtlasEligible(false);

    EXPECT_TRUE(texture.isSmooth());
    EXPECT_TRUE(texture.isRepeat());
    EXPECT_FALSE(texture.isAtlasEligible());
    EXPECT_FALSE(texture.buildHardwareMipmaps());
}

TEST(TexturePlainTest, UpsideDownCountsRowsFromTheBottomOfTheImage)
{
    TextureKorin texture(ImagePtr(new Image(Size(32, 32))));
    texture.setUpsideDown(true);
    // Row 0 maps to 1, row 8 to 24 / 32 = 0.75 and row 32 to 0; columns are not mirrored.
    for(float y : {0.0f, 8.0f, 32.0f})
        EXPECT_FLOAT_EQ(normalised(texture, 16, y)[1], (32 - y) / 32) << y;
    EXPECT_FLOAT_EQ(normalised(texture, 16, 0)[0], 0.5f);

    // Switching back must leave a pure scale, with no offset remaining from the flip.
    texture.setUpsideDown(false);
    EXPECT_EQ(texture.getTransformMatrix(), Matrix3f({1 / 32.0f, 0, 0, 0, 1 / 32.0f, 0, 0, 0, 1}));
}

using TextureSizeTest = TextureTestContext;

TEST_F(TextureSizeTest, SetupSizeRoundsStorageUpToPowersOfTwo)
{
    struct Case {
        Size size;
        Size storage;
    };
    const Case cases[] = {{Size(100, 50), Size(128, 64)}, {Size(1, 1), Size(1, 1)}, {Size(64, 3), Size(64, 4)}};
    for(const Case& c : cases) {
        Texture texture;
        ASSERT_TRUE(texture.setupSize(c.size));
        EXPECT_EQ(texture.getSize(), c.size);
        EXPECT_EQ(texture.getStorageSize(), c.storage);
        // The matrix divides by the storage, not by the size: for 100x50 the corner (128, 64) maps
        // to (1, 1), while column 100 maps to 100 / 128 = 0.78125.
        const std::array<float, 2> corner = normalised(texture, float(c.storage.width()), float(c.storage.height()));
        EXPECT_FLOAT_EQ(corner[0], 1.0f) << c.size;
        EXPECT_FLOAT_EQ(corner[1], 1.0f) << c.size;
    }
}

TEST_F(TextureSizeTest, SetupSizeRefusesStorageBeyondTheMaximumTextureSize)
{
    const int max = g_graphics.getMaxTextureSize();
    Texture texture;
    // Passes only if the maximum is itself a power of two, since storage is rounded up before it
    // is compared.
    ASSERT_TRUE(texture.setupSize(Size(max, 2)));

    // One pixel more would round up to twice the maximum. The refusal must leave the earlier size
    // and storage as they were.
    EXPECT_FALSE(texture.setupSize(Size(max + 1, 2)));
    EXPECT_EQ(texture.getSize(), Size(max, 2));
    EXPECT_EQ(texture.getStorageSize(), Size(max, 2));
}

TEST_F(TextureSizeTest, SizeConstructorCreatesTheDeviceTextureAtOnce)
{
    // Made from a size instead of an image, the texture has no pixels to wait for, so no
    // ensureUploaded() is needed.
    TextureKorin texture(Size(16, 8));
    ASSERT_NE(texture.getDxTexture(), nullptr);
    EXPECT_NE(texture.getShaderResourceView(), nullptr);
    EXPECT_EQ(texture.getDxTexture()->getDesc().width, 16);
    EXPECT_EQ(texture.getDxTexture()->getDesc().height, 8);
    EXPECT_EQ(texture.getStorageSize(), Size(16, 8));
}

}
