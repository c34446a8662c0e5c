/*
 * Animates TextureKorin frames, kept in a list of their own while the base class's frame list
 * stays empty. The base still supplies the timer, the delays and the frame index.
 */
#include <framework/graphics/animatedtexturekorin.h>

#include <framework/graphics/image.h>

AnimatedTextureKorin::AnimatedTextureKorin(const Size& size, const std::vector<TextureKorinPtr>& frames,
                                           const std::vector<int>& delays)
    : AnimatedTexture(size, {}, delays), m_korinFrames(frames)
{
    m_size = size;
    m_storageSize = size;
    setupTranformMatrix();
    m_currentFrame = 0;
    m_animTimer.restart();
}

void AnimatedTextureKorin::updateAnimation()
{
    // Without delays the first frame stays; advance would otherwise count each delay as 0 and move
    // on at every call.
    if(m_framesDelay.empty())
        return;
    advance(m_korinFrames.size());
}

bool AnimatedTextureKorin::isEmpty() const
{
    return m_korinFrames.empty() || m_korinFrames[m_currentFrame]->isEmpty();
}

TextureKorinPtr AnimatedTextureKorin::getCurrentFrameTexture() const
{
    return m_korinFrames.empty() ? nullptr : m_korinFrames[m_currentFrame];
}

// An animation resolves to its current frame, and one of another kind to null. The animation keeps
// owning that frame, so the raw pointer must not outlive it.
TextureKorin* deviceTextureOf(Texture* texture)
{
    if(texture && texture->isAnimatedTexture()) {
        const auto* animation = dynamic_cast<AnimatedTextureKorin*>(texture);
        return animation ? animation->getCurrentFrameTexture().get() : nullptr;
    }
    return dynamic_cast<TextureKorin*>(texture);
}
