#pragma once

#include <framework/graphics/declarations.h>

#include <vector>

// Hands out FrameBuffer objects and keeps a reference to each until terminate.
//
// Threads: the graphics thread, which starts and stops it with the graphics layer.
class FrameBufferManager {
public:
    // Makes a new temporary frame buffer, dropping the previous one.
    void init();
    // Drops every frame buffer handed out, then the temporary one.
    void terminate();

    FrameBufferPtr createFrameBuffer();
    // Null before init and after terminate.
    const FrameBufferPtr& getTemporaryFrameBuffer() const { return m_temporaryFramebuffer; }

private:
    FrameBufferPtr m_temporaryFramebuffer;
    std::vector<FrameBufferPtr> m_framebuffers;
};

extern FrameBufferManager g_framebuffers;
