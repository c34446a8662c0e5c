/*
 * Shares ownership of each frame buffer it makes, so these objects live at least until terminate,
 * even when the caller drops its own reference at once.
 */
#include <framework/graphics/framebuffermanager.h>

#include <framework/graphics/framebuffer.h>

FrameBufferManager g_framebuffers;

void FrameBufferManager::init()
{
    m_temporaryFramebuffer = FrameBufferPtr(new FrameBuffer);
}

void FrameBufferManager::terminate()
{
    m_framebuffers.clear();
    m_temporaryFramebuffer = nullptr;
}

FrameBufferPtr FrameBufferManager::createFrameBuffer()
{
    FrameBufferPtr framebuffer(new FrameBuffer);
    m_framebuffers.push_back(framebuffer);
    return framebuffer;
}
