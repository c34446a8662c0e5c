/*
 * Follows the pixels of a TextureKorin from an image in memory to a device texture and on to its
 * release. An image given to the constructor or to uploadPixels() stays pending until
 * ensureUploaded() turns it into a device texture, and it is kept if that cannot be done. The
 * tests share the device published through korinSetShared(), and observe lifetimes through weak
 * pointers so that they do not prolong them.
 */
#include "texturetestcontext.h"

#include <framework/core/logcapture.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/texturekorin.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

using TextureKorinTest = TextureTestContext;

TEST_F(TextureKorinTest, MadeOnAnotherThreadKeepsThePixelsUntilTheFirstBind)
{
    const ImagePtr image = patternImage(Size(100, 50));
    TextureKorinPtr texture;
    // Joining first makes the new texture visible to this thread without a lock.
    std::thread([&] { texture = TextureKorinPtr(new TextureKorin(image)); }).join();

    EXPECT_EQ(texture->getSize(), Size(100, 50));
    // Storage is the exact image size here, not rounded up to powers of two as setupSize() does,
    // so the scales are 1 / 100 and 1 / 50.
    EXPECT_EQ(texture->getStorageSize(), Size(100, 50));
    EXPECT_EQ(texture->getTransformMatrix(), Matrix3f({0.01f, 0, 0, 0, 0.02f, 0, 0, 0, 1}));
    EXPECT_FALSE(texture->isEmpty());
    EXPECT_EQ(texture->getDxTexture(), nullptr);

    texture->ensureUploaded();

    ASSERT_NE(texture->getDxTexture(), nullptr);
    ASSERT_NE(texture->getShaderResourceView(), nullptr);
    EXPECT_EQ(texture->getShaderResourceView()->getTexture(), texture->getDxTexture());
    EXPECT_FALSE(texture->hasPendingImage());
    EXPECT_FALSE(texture->isEmpty());
    EXPECT_EQ(texture->getDxTexture()->getDesc().width, 100);
    EXPECT_EQ(texture->getDxTexture()->getDesc().height, 50);
    EXPECT_EQ(readBack(texture->getDxTexture()), image->getPixels());
}

TEST_F(TextureKorinTest, NewPixelsReplaceTheDeviceTextureAtTheNextBind)
{
    TextureKorin texture(patternImage(Size(32, 32)));
    texture.ensureUploaded();
    const std::weak_ptr<gpu::Texture2D> old = texture.getDxTexture();

    const ImagePtr bigger = patternImage(Size(64, 64), 99);
    texture.uploadPixels(bigger);
    // Until the next bind the two disagree on purpose: the size is already 64x64 while the device
    // texture is still the old 32x32 one.
    EXPECT_EQ(texture.getSize(), Size(64, 64));
    EXPECT_EQ(texture.getDxTexture(), old.lock());

    texture.ensureUploaded();
    // Released at once: this is the device's thread.
    EXPECT_TRUE(old.expired());
    ASSERT_NE(texture.getDxTexture(), nullptr);
    EXPECT_EQ(texture.getDxTexture()->getDesc().width, 64);
    EXPECT_EQ(readBack(texture.getDxTexture()), bigger->getPixels());
}

TEST_F(TextureKorinTest, LastReferenceDroppedOnAnotherThreadIsReleasedWhenTheGraphicsThreadCollects)
{
    TextureKorinPtr texture(new TextureKorin(patternImage(Size(8, 8))));
    texture->ensureUploaded();
    const std::weak_ptr<gpu::Texture2D> deviceTexture = texture->getDxTexture();
    // Read now because the texture is moved away below; the number lets OpenGL be asked about it
    // after the object is gone.
    const GLuint name = texture->getDxTexture()->getName();

    // The lambda owns the last reference and drops it on the other thread, where the OpenGL
    // texture must not be deleted. It therefore outlives the thread until collectReleased() runs
    // here.
    std::thread([moved = std::move(texture)]() mutable { moved.reset(); }).join();
    EXPECT_FALSE(deviceTexture.expired());
    EXPECT_TRUE(glIsTexture(name));

    device->collectReleased();
    EXPECT_TRUE(deviceTexture.expired());
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureKorinTest, StaysPendingUntilADeviceIsPublished)
{
    // With no device published, ensureUploaded() leaves the image pending, so the same call
    // succeeds once there is one.
    korinSetShared(nullptr, nullptr, nullptr);
    TextureKorin texture(patternImage(Size(4, 4)));
    texture.ensureUploaded();
    EXPECT_EQ(texture.getDxTexture(), nullptr);
    EXPECT_TRUE(texture.hasPendingImage());

    korinSetShared(device.get(), &context(), nullptr);
    texture.ensureUploaded();
    EXPECT_NE(texture.getDxTexture(), nullptr);
    EXPECT_FALSE(texture.hasPendingImage());
}

TEST_F(TextureKorinTest, FailedCreationIsLoggedAndRetriedAtEveryBind)
{
    LogCapture log;
    // A width of 0 makes creation fail, while the image itself is still accepted as pending.
    TextureKorin texture(ImagePtr(new Image(Size(0, 4))));
    texture.ensureUploaded();
    texture.ensureUploaded();

    const std::string message = "ERROR: TextureKorin::createDxTexture failed (hr=0x80070057, size=0x4)";
    // Two binds give two messages: a failure is not remembered, and the kept image is why the
    // texture does not count as empty.
    EXPECT_EQ(log.count(message), 2);
    EXPECT_EQ(texture.getDxTexture(), nullptr);
    EXPECT_TRUE(texture.hasPendingImage());
    EXPECT_FALSE(texture.isEmpty());
}

TEST(TextureKorinPlainTest, EmptyWithoutPixelsAndIgnoresNullOrNonRgbaImages)
{
    TextureKorin texture;
    texture.uploadPixels(nullptr);
    // Three channels instead of four. Like the null image, it is dropped without changing the size
    // or leaving anything pending.
    texture.uploadPixels(ImagePtr(new Image(Size(4, 4), 3)));

    EXPECT_TRUE(texture.isEmpty());
    EXPECT_EQ(texture.getSize(), Size(-1, -1));
    EXPECT_EQ(texture.getId(), 0u);
}

}
