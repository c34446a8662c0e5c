#pragma once

#include <framework/graphics/declarations.h>

// What the frame-buffer manager hands out: an object that holds and draws nothing. Off-screen drawing is
// done by FrameBufferKorin; callers that still ask the manager for a frame buffer only keep the reference.
class FrameBuffer : public stdext::shared_object {
public:
    ~FrameBuffer() override;
};
