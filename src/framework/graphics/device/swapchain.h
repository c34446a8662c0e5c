#pragma once

#include <framework/graphics/device/texture2d.h>

struct SDL_Window;

namespace gpu {

class Device;

// The window's back buffer: a render-target texture whose row 0 is the top row like every other target.
// Present copies it to the window, flipped, in one blit and swaps. Device thread only.
class SwapChain {
public:
    // The window must carry the device's GL context. Sizes are clamped to 1 .. the maximum texture size.
    SwapChain(Device& device, SDL_Window* window, int width, int height);
    ~SwapChain();
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;

    // Buffer 0, made with the render-target and shader-resource bind flags.
    const Texture2DPtr& getBuffer() const { return m_buffer; }
    int getWidth() const { return m_buffer->getDesc().width; }
    int getHeight() const { return m_buffer->getDesc().height; }

    // syncInterval 1 waits for vertical sync, 0 does not. Stretches the buffer over the window's drawable
    // area, swaps, then releases what other threads dropped.
    void present(int syncInterval);
    // A new buffer of the new size; views of the old one stay valid but are no longer presented.
    void resizeBuffers(int width, int height);

private:
    Device& m_device;
    SDL_Window* m_window;
    Texture2DPtr m_buffer;
    GLuint m_readFramebuffer = 0;
    int m_syncInterval = -1;
};

}
