/*
 * Wraps sampler, blend and rasterizer descriptions in objects that offer no way to edit them, so
 * one can be shared between users.
 */
#pragma once

#include <framework/graphics/device/releasequeue.h>
#include <framework/graphics/device/types.h>

#include <memory>

namespace gpu {

/* Takes over the GL sampler passed as name: the handle gets the release queue and the function
   that deletes it. */
class SamplerState {
public:
    SamplerState(const SamplerDesc& desc, ReleaseQueuePtr queue, GLuint name)
        : m_desc(desc), m_sampler(std::move(queue), name, [](GLuint n) { glDeleteSamplers(1, &n); })
    {
    }

    const SamplerDesc& getDesc() const { return m_desc; }
    GLuint getName() const { return m_sampler.get(); }

private:
    SamplerDesc m_desc;
    GlHandle m_sampler;
};

/* OpenGL has no blend object, only context state, so the description is all there is to keep. */
class BlendState {
public:
    explicit BlendState(const BlendDesc& desc) : m_desc(desc) {}
    const BlendDesc& getDesc() const { return m_desc; }

private:
    BlendDesc m_desc;
};

class RasterizerState {
public:
    explicit RasterizerState(const RasterizerDesc& desc) : m_desc(desc) {}
    const RasterizerDesc& getDesc() const { return m_desc; }

private:
    RasterizerDesc m_desc;
};

using SamplerStatePtr = std::shared_ptr<SamplerState>;
using BlendStatePtr = std::shared_ptr<BlendState>;
using RasterizerStatePtr = std::shared_ptr<RasterizerState>;

}
