/*
 * Gives textures their identity and keeps the matrix from pixels to texture coordinates in step
 * with size and orientation. Both setupSize and setUpsideDown rebuild that matrix.
 */
#include <framework/graphics/texture.h>

#include <framework/graphics/graphics.h>

#include <algorithm>
#include <atomic>

namespace {

// Counting from 1 leaves 0 unused. Relaxed order is enough, as only distinct values matter.
std::atomic<uint64_t> g_nextUniqueId{1};

// Rounds up: 100 gives 128, 64 stays 64, and 0 or less gives 1.
int nextPowerOfTwo(int value)
{
    int power = 1;
    while(power < value)
        power *= 2;
    return power;
}

}

Texture::Texture() : m_uniqueId(g_nextUniqueId.fetch_add(1, std::memory_order_relaxed)) {}

Texture::Texture(const Size&) : Texture() {}

Texture::Texture(const ImagePtr&, bool, bool) : Texture() {}

void Texture::setUpsideDown(bool upsideDown)
{
    if(m_upsideDown == upsideDown)
        return;
    m_upsideDown = upsideDown;
    setupTranformMatrix();
}

bool Texture::setupSize(const Size& size, bool forcePowerOfTwo)
{
    Size storageSize = size;
    if(forcePowerOfTwo || !g_graphics.canUseNonPowerOfTwoTextures())
        storageSize = Size(nextPowerOfTwo(size.width()), nextPowerOfTwo(size.height()));
    if(std::max(storageSize.width(), storageSize.height()) > g_graphics.getMaxTextureSize())
        return false;
    m_size = size;
    m_storageSize = storageSize;
    setupTranformMatrix();
    return true;
}

void Texture::setupTranformMatrix()
{
    const auto width = static_cast<float>(m_storageSize.width());
    const auto height = static_cast<float>(m_storageSize.height());
    // Flipped, y runs backwards from the image's height, not the storage's: with height 100 in
    // storage 128, y = 0 maps to 0.78125 and y = 100 to 0.
    if(m_upsideDown)
        m_transformMatrix =
            Matrix3f({1.0f / width, 0, 0, 0, -1.0f / height, 0, 0, static_cast<float>(m_size.height()) / height, 1});
    else
        m_transformMatrix = Matrix3f({1.0f / width, 0, 0, 0, 1.0f / height, 0, 0, 0, 1});
}
