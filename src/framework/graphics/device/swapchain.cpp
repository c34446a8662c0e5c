/*
 * Keeps the back buffer as an ordinary texture and copies it to the window's framebuffer on
 * present. The read framebuffer lives as long as the swap chain, while resizeBuffers replaces the
 * texture and attaches the new one to it. present borrows GL state from the device context and
 * puts it back before swapping.
 */
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/swapchain.h>

#include <SDL.h>

#include <algorithm>

namespace gpu {

SwapChain::SwapChain(Device& device, SDL_Window* window, int width, int height) : m_device(device), m_window(window)
{
    glGenFramebuffers(1, &m_readFramebuffer);
    resizeBuffers(width, height);
}

SwapChain::~SwapChain()
{
    glDeleteFramebuffers(1, &m_readFramebuffer);
}

void SwapChain::resizeBuffers(int width, int height)
{
    // A minimised window may report 0 by 0, which becomes a 1 by 1 buffer.
    const int limit = m_device.getMaxTextureSize();
    m_buffer = m_device.createTexture2D({std::clamp(width, 1, limit), std::clamp(height, 1, limit), Usage::Default,
                                         BindRenderTarget | BindShaderResource});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_buffer->getName(), 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void SwapChain::present(int syncInterval)
{
    DeviceContext& context = m_device.getImmediateContext();
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GL_GetDrawableSize(m_window, &windowWidth, &windowHeight);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would clip the blit as well; applyRasterizerState below restores the
    // context's setting.
    glDisable(GL_SCISSOR_TEST);
    // The window's row 0 is its bottom row: the copy turns the buffer upside down.
    glBlitFramebuffer(0, 0, getWidth(), getHeight(), 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
                      getWidth() == windowWidth && getHeight() == windowHeight ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.m_boundFramebuffer);
    context.applyRasterizerState();

    // m_syncInterval starts at -1, so the first present with 0 or 1 sets the interval; later calls
    // do so only on a change.
    if(syncInterval != m_syncInterval) {
        SDL_GL_SetSwapInterval(syncInterval > 0 ? 1 : 0);
        m_syncInterval = syncInterval;
    }
    SDL_GL_SwapWindow(m_window);
    m_device.collectReleased();
}

}
