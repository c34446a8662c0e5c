/*
 * Ties a frame buffer's deletion to the graphics thread through the deleter of its shared pointer.
 */
#include <client/mapview/graphicsframebuffer.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/threadvalidation.h>

#include <thread>

std::shared_ptr<FrameBufferKorin> makeGraphicsFrameBuffer()
{
    return std::shared_ptr<FrameBufferKorin>(new FrameBufferKorin, [](FrameBufferKorin* frameBuffer) {
        // The deleter runs on whichever thread drops the last reference.
        if(std::this_thread::get_id() == g_graphicsThreadId)
            delete frameBuffer;
        else
            g_graphicsDispatcher.addEvent([frameBuffer] { delete frameBuffer; });
    });
}
