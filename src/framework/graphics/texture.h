#pragma once

#include <framework/graphics/declarations.h>
#include <framework/util/matrix.h>
#include <framework/util/rect.h>
#include <framework/util/stdext/shared_object.h>

#include <atomic>
#include <cstdint>

// An image on the GPU as the rest of the program sees it: a size, sampling flags and an identity. The base
// holds no GPU object; TextureKorin does. Shared between threads through the atomic reference count.
class Texture : public stdext::shared_object {
public:
    // All three only set the defaults and take a unique id; the size and the image are for subclasses.
    Texture();
    explicit Texture(const Size& size);
    Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    ~Texture() override = default;

    virtual void uploadPixels(const ImagePtr&, bool /*buildMipmaps*/ = false, bool /*compress*/ = false) {}
    virtual bool buildHardwareMipmaps() { return false; }
    virtual void setSmooth(bool smooth) { m_smooth = smooth; }
    virtual void setRepeat(bool repeat) { m_repeat = repeat; }
    virtual uint32_t getId() { return m_id; }
    virtual bool isEmpty() const { return m_id == 0; }
    virtual bool isAnimatedTexture() const { return false; }

    void bind() {}
    void copyFromScreen(const Rect&) {}
    void setUpsideDown(bool upsideDown);
    // Storage sides are rounded up to powers of two when forced or when the graphics layer needs it. False,
    // changing nothing, when the larger storage side exceeds the maximum texture size.
    bool setupSize(const Size& size, bool forcePowerOfTwo = false);
    // Seconds since 1970 of the last load from a file.
    void setTime(int64_t time) { m_time = time; }
    // Cleared by owners that change the content after creation, so no atlas keeps a stale copy. The logic
    // thread sets it while the graphics thread may be replaying a recorded frame that asks it.
    void setAtlasEligible(bool eligible) { m_atlasEligible.store(eligible, std::memory_order_relaxed); }

    uint64_t getUniqueId() const { return m_uniqueId; }
    int64_t getTime() const { return m_time; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Size& getStorageSize() const { return m_storageSize; }
    // Pixel (x, y, 1) as a row vector times this gives the normalised texture coordinate.
    const Matrix3f& getTransformMatrix() const { return m_transformMatrix; }
    bool hasMipmaps() const { return m_hasMipmaps; }
    bool isSmooth() const { return m_smooth; }
    bool isUpsideDown() const { return m_upsideDown; }
    bool isRepeat() const { return m_repeat; }
    bool isAtlasEligible() const { return m_atlasEligible.load(std::memory_order_relaxed); }

protected:
    void setupTranformMatrix();

    uint32_t m_id = 0;
    const uint64_t m_uniqueId;
    int64_t m_time = 0;
    Size m_size{-1, -1};
    Size m_storageSize{-1, -1};
    Matrix3f m_transformMatrix;
    bool m_hasMipmaps = false;
    bool m_smooth = false;
    bool m_upsideDown = false;
    bool m_repeat = false;
    std::atomic<bool> m_atlasEligible{true};
};
