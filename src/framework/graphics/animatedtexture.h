#pragma once

#include <framework/core/timer.h>
#include <framework/graphics/texture.h>

#include <vector>

// A list of frames with a delay in milliseconds each. The texture manager calls updateAnimation on the
// graphics thread about every 16 ms; a frame advances once its delay has passed since the last advance, so
// it shows for at least its delay.
class AnimatedTexture : public Texture {
public:
    // Frames and delays stay empty when the size does not fit the device.
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& images, const std::vector<int>& delays,
                    bool buildMipmaps = false, bool compress = false);

    virtual void updateAnimation();

    bool buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    // The current frame's id, remembered once known.
    uint32_t getId() override;
    bool isEmpty() const override { return m_frames.empty(); }
    bool isAnimatedTexture() const override { return true; }

    uint32_t getCurrentFrame() const { return m_currentFrame; }

protected:
    // Restarts the timer and moves to the next of frameCount frames, when the current one's delay has passed.
    // A frame without a delay shows until the next call.
    bool advance(std::size_t frameCount);

    std::vector<int> m_framesDelay;
    uint32_t m_currentFrame = 0;
    Timer m_animTimer;
    std::vector<TexturePtr> m_frames;
};
