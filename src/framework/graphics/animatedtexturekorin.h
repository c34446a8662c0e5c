#pragma once

#include <framework/graphics/animatedtexture.h>
#include <framework/graphics/texturekorin.h>

// An animation whose frames are device textures of one size. The painter binds the current frame's view and
// samples it by this texture's own smooth flag.
class AnimatedTextureKorin : public AnimatedTexture {
public:
    // The delays are kept only when the size, rounded up to powers of two, fits the device.
    AnimatedTextureKorin(const Size& size, const std::vector<TextureKorinPtr>& frames, const std::vector<int>& delays);

    // Advances the frame; the id stays as it is.
    void updateAnimation() override;
    bool isEmpty() const override;

    // Null without frames.
    TextureKorinPtr getCurrentFrameTexture() const;
    const std::vector<TextureKorinPtr>& getFrames() const { return m_korinFrames; }

private:
    std::vector<TextureKorinPtr> m_korinFrames;
};

// The device texture a draw samples: the current frame of an animation, else the texture itself; null for a
// texture without one (or null).
TextureKorin* deviceTextureOf(Texture* texture);
