#pragma once

#include <framework/graphics/device/buffer.h>
#include <framework/graphics/device/shaders.h>
#include <framework/graphics/device/states.h>
#include <framework/graphics/device/views.h>

#include <array>
#include <utility>

namespace gpu {

class Device;
struct LinkedProgram;

// The immediate context: pipeline state and the commands that use it, on the device's thread only.
// Setters keep what they are given (holding a reference, as Direct3D does); blend, rasterizer, viewport,
// scissor and render target take effect at once, the rest at the next draw. A null state object means the
// Direct3D default.
class DeviceContext {
public:
    static constexpr int SlotCount = RegisterSlotsPerStage;

    explicit DeviceContext(Device& device);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    void setInputLayout(InputLayoutPtr layout);
    void setVertexBuffer(BufferPtr buffer, int stride, int offset);
    void setPrimitiveTopology(Topology topology) { m_topology = topology; }
    void setVertexShader(VertexShaderPtr shader) { m_vertexShader = std::move(shader); }
    void setPixelShader(PixelShaderPtr shader) { m_pixelShader = std::move(shader); }
    void setConstantBuffer(ShaderStage stage, int slot, BufferPtr buffer);
    // A slot left empty samples as transparent black.
    void setShaderResource(ShaderStage stage, int slot, ShaderResourceViewPtr view);
    void setSampler(ShaderStage stage, int slot, SamplerStatePtr sampler);
    void setBlendState(BlendStatePtr state);
    void setRasterizerState(RasterizerStatePtr state);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const Box& rect);
    // Unbinds the target's texture from every shader-resource slot, so no draw reads what it writes.
    void setRenderTarget(RenderTargetViewPtr target);

    const RenderTargetViewPtr& getRenderTarget() const { return m_renderTarget; }
    const BlendStatePtr& getBlendState() const { return m_blendState; }
    const RasterizerStatePtr& getRasterizerState() const { return m_rasterizerState; }
    const ShaderResourceViewPtr& getShaderResource(ShaderStage stage, int slot) const;

    // Fills the whole target, whatever the scissor rectangle and the write mask.
    void clearRenderTargetView(const RenderTargetViewPtr& target, const std::array<float, 4>& rgba);
    void draw(int vertexCount, int startVertex);

    // Dynamic buffers with WriteDiscard (the old contents are lost) or, vertex buffers only, WriteNoOverwrite;
    // staging textures with Read (rows top first, rowPitch bytes apart). Null data when the resource cannot be
    // mapped that way.
    MappedSubresource map(const BufferPtr& buffer, MapType type);
    MappedSubresource map(const Texture2DPtr& texture, MapType type);
    void unmap(const BufferPtr& buffer);
    void unmap(const Texture2DPtr&) {}
    // Replaces the box of a default texture (the whole texture when box is null) with rows rowPitch apart.
    void updateSubresource(const Texture2DPtr& texture, const Box* box, const void* data, int rowPitch);
    // Replaces a constant buffer's bytes.
    void updateSubresource(const BufferPtr& buffer, const void* data);
    // Copies a whole texture into one of the same size: a staging texture (read-back) or a default one.
    void copyResource(const Texture2DPtr& destination, const Texture2DPtr& source);

private:
    friend class SwapChain;

    void applyBlendState();
    void applyRasterizerState();
    void applyVertexInput();
    void uploadConstants(LinkedProgram& program);
    void bindSamplers(const LinkedProgram& program);
    void bindFramebuffer(GLuint framebuffer);

    Device& m_device;
    InputLayoutPtr m_inputLayout;
    BufferPtr m_vertexBuffer;
    int m_stride = 0;
    int m_offset = 0;
    bool m_vertexInputDirty = true;
    unsigned m_enabledAttributes = 0;
    Topology m_topology = Topology::TriangleList;
    VertexShaderPtr m_vertexShader;
    PixelShaderPtr m_pixelShader;
    std::array<std::array<BufferPtr, SlotCount>, 2> m_constantBuffers;
    std::array<std::array<ShaderResourceViewPtr, SlotCount>, 2> m_shaderResources;
    std::array<std::array<SamplerStatePtr, SlotCount>, 2> m_samplers;
    BlendStatePtr m_blendState;
    RasterizerStatePtr m_rasterizerState;
    RenderTargetViewPtr m_renderTarget;

    // The program of the last drawn shader pair.
    std::pair<std::uint64_t, std::uint64_t> m_programSerials{0, 0};
    LinkedProgram* m_program = nullptr;

    // What GL has bound now, to skip repeated calls.
    GLuint m_boundProgram = 0;
    GLuint m_boundFramebuffer = 0;
    // References, so that no name here can be deleted and reused while it still counts as bound.
    std::array<Texture2DPtr, VertexUnitBase + MaxSamplersPerStage> m_boundTextures;
    std::array<SamplerStatePtr, VertexUnitBase + MaxSamplersPerStage> m_boundSamplers;
};

}
