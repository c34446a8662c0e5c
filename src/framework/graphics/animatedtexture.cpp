/*
 * Presents a list of textures as one whose id changes over time. updateAnimation lets advance
 * decide whether the current frame's delay has passed, then takes over the id of the frame it
 * moved to. Smoothing, repeat and mipmap settings are passed on to the frames, since theirs are
 * the ids handed out.
 */
#include <framework/graphics/animatedtexture.h>

#include <framework/graphics/graphics.h>

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& images, const std::vector<int>& delays,
                                 bool buildMipmaps, bool compress)
{
    if(!setupSize(size, buildMipmaps))
        return;
    for(const ImagePtr& image : images)
        m_frames.emplace_back(new Texture(image, buildMipmaps, compress));
    m_framesDelay = delays;
    // Zero marks the id as not yet known; getId then asks the current frame for it.
    m_id = 0;
    m_currentFrame = 0;
    m_hasMipmaps = buildMipmaps;
    m_animTimer.restart();
}

void AnimatedTexture::updateAnimation()
{
    if(advance(m_frames.size()))
        m_id = m_frames[m_currentFrame]->getId();
}

bool AnimatedTexture::advance(std::size_t frameCount)
{
    // Also keeps the modulo below from dividing by zero.
    if(frameCount == 0)
        return false;
    const int delay = m_currentFrame < m_framesDelay.size() ? m_framesDelay[m_currentFrame] : 0;
    if(m_animTimer.ticksElapsed() < delay)
        return false;
    // Time beyond the delay is dropped: with a delay of 100 and a call at 112, the next frame
    // still gets its full delay, counted from 112.
    m_animTimer.restart();
    m_currentFrame = (m_currentFrame + 1) % frameCount;
    return true;
}

bool AnimatedTexture::buildHardwareMipmaps()
{
    if(!g_graphics.canUseHardwareMipmaps())
        return false;
    for(const TexturePtr& frame : m_frames)
        frame->buildHardwareMipmaps();
    m_hasMipmaps = true;
    return true;
}

void AnimatedTexture::setSmooth(bool smooth)
{
    for(const TexturePtr& frame : m_frames)
        frame->setSmooth(smooth);
    m_smooth = smooth;
}

void AnimatedTexture::setRepeat(bool repeat)
{
    for(const TexturePtr& frame : m_frames)
        frame->setRepeat(repeat);
    m_repeat = repeat;
}

uint32_t AnimatedTexture::getId()
{
    if(m_id == 0 && !m_frames.empty())
        m_id = m_frames[m_currentFrame]->getId();
    return m_id;
}
