/*
 * Defines the destructor, which has nothing of its own to free.
 */
#include <framework/graphics/framebuffer.h>

FrameBuffer::~FrameBuffer() = default;
