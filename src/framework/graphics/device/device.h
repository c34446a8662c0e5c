#pragma once

#include <framework/graphics/device/buffer.h>
#include <framework/graphics/device/shaders.h>
#include <framework/graphics/device/states.h>
#include <framework/graphics/device/texture2d.h>
#include <framework/graphics/device/views.h>

#include <memory>
#include <string>
#include <vector>

namespace gpu {

class DeviceContext;
class ProgramCache;

// The GPU device: makes resources, state objects and shaders, and owns the immediate context. It is built
// on the OpenGL 3.3 core context current on the creating thread (the window makes it with SDL; no depth or
// stencil buffer is needed), which becomes the device's thread: every call except the release of objects
// happens there. Objects dropped on another thread are released at the next present or collectReleased.
// Destroy the device before the GL context; objects still held then are dropped without GL calls.
class Device {
public:
    // Null (logged) when no context of at least OpenGL 3.3 is current.
    static std::unique_ptr<Device> create();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Null (logged) for sizes outside 1 .. getMaxTextureSize(). Initial data: rows top first, rowPitch bytes
    // apart (0: width × 4); without it the contents are undefined (staging textures start zeroed).
    Texture2DPtr createTexture2D(const Texture2DDesc& desc, const void* initialData = nullptr, int rowPitch = 0);
    // Null (logged) for a size below 1 or a constant buffer that is not a multiple of 16 bytes.
    BufferPtr createBuffer(const BufferDesc& desc, const void* initialData = nullptr);
    // Null when the texture was not made with the matching bind flag.
    ShaderResourceViewPtr createShaderResourceView(const Texture2DPtr& texture);
    RenderTargetViewPtr createRenderTargetView(const Texture2DPtr& texture);
    SamplerStatePtr createSamplerState(const SamplerDesc& desc);
    BlendStatePtr createBlendState(const BlendDesc& desc);
    RasterizerStatePtr createRasterizerState(const RasterizerDesc& desc);
    // From the shader service's output; null (logged) when the code is of another stage or GL refuses it.
    VertexShaderPtr createVertexShader(const ShaderCodePtr& code);
    PixelShaderPtr createPixelShader(const ShaderCodePtr& code);
    // Null (logged) when an input of the vertex shader has no element of its semantic.
    InputLayoutPtr createInputLayout(const std::vector<InputElementDesc>& elements, const ShaderCode& vertexCode);

    DeviceContext& getImmediateContext() { return *m_context; }
    // The GL renderer's name and version, as the driver reports them.
    const std::string& getAdapterName() const { return m_adapterName; }
    const std::string& getVersion() const { return m_version; }
    int getMaxTextureSize() const { return m_maxTextureSize; }

    // Device thread: releases what other threads dropped.
    void collectReleased();

    const ReleaseQueuePtr& getReleaseQueue() const { return m_queue; }
    ProgramCache& getPrograms() { return *m_programs; }
    const Texture2DPtr& getDefaultTexture() const { return m_defaultTexture; }
    const SamplerStatePtr& getDefaultSampler() const { return m_defaultSampler; }
    GLuint getReadFramebuffer() const { return m_readFramebuffer; }

private:
    Device();
    GLuint compileShader(GLenum type, const ShaderCodePtr& code, ShaderStage stage);

    ReleaseQueuePtr m_queue;
    std::shared_ptr<ProgramCache> m_programs;
    std::unique_ptr<DeviceContext> m_context;
    std::string m_adapterName;
    std::string m_version;
    int m_maxTextureSize = 0;
    GLuint m_vertexArray = 0;
    GLuint m_readFramebuffer = 0;
    Texture2DPtr m_defaultTexture;    // 1 × 1 transparent black, for slots without a texture
    SamplerStatePtr m_defaultSampler; // linear, clamped: Direct3D's default sampler
};

}
