#pragma once

#include <framework/graphics/device/buffer.h>
#include <framework/graphics/device/shaders.h>
#include <framework/graphics/device/states.h>
#include <framework/graphics/device/views.h>
#include <framework/graphics/painter.h>

#include <cstdint>
#include <map>
#include <vector>

namespace gpu {
class Device;
class DeviceContext;
}

// One vertex of the painter's vertex buffer: a position in target pixels (already transformed), the colour
// as bytes R, G, B, A, and a texture coordinate normalised to 0..1.
struct KorinVertex {
    float x;
    float y;
    std::uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(KorinVertex) == 20);

// The painter on the GPU device layer. Every draw builds its few vertices on the CPU, transformed to target
// pixels, writes them into one dynamic vertex buffer and makes one draw call; the vertex shader only maps
// pixels to clip space through the resolution. The state objects are made once (blend states on demand,
// cached by key), and what was last bound is remembered so that setters that change nothing cost no device
// call.
//
// Threads: the graphics thread only.
class PainterKorin : public Painter {
public:
    PainterKorin() = default;
    ~PainterKorin() override;

    // Builds the shaders and state objects on the given device, then resets and sends the whole state.
    // Neither pointer is owned. A shader or state object that cannot be made ends the program.
    void init(gpu::Device* device, gpu::DeviceContext* context);

    void bind() override { refreshState(); }
    void unbind() override {}
    // Sends the whole state to the device again and forgets what was bound, after someone else changed it.
    void refreshState();

    void clear(const Color& color) override;
    void drawCoords(CoordsBuffer& coordsBuffer, DrawMode drawMode = Triangles) override;
    void drawTextureCoords(CoordsBuffer& coordsBuffer, const TexturePtr& texture) override;
    void drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) override;
    void drawUpsideDownTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) override;
    void drawRepeatedTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) override;
    void drawFilledRect(const Rect& dest) override;
    // Draws from the texture set by setDrawCacheTexture; nothing without one.
    void drawCache(const float* positions, const float* texCoords, const float* colors, int count) override;
    // The atlas texture drawCache samples (side × side texels); null to stop batching from it.
    void setDrawCacheTexture(const gpu::ShaderResourceViewPtr& view, int sideLength);
    void drawFilledTriangle(const Point& a, const Point& b, const Point& c) override;
    void drawBoundingRect(const Rect& dest, int width = 1) override;
    // The source rect of a view of size `size`, stretched over dest with the painter's blending and clip but
    // neither its transform, colour nor opacity (frame buffers draw themselves this way).
    void drawExternalSRV(const gpu::ShaderResourceViewPtr& view, const Rect& dest, const Rect& src, const Size& size);

    void setTexture(const TexturePtr& texture) override;
    void setClipRect(const Rect& clipRect) override;
    void setAlphaWriting(bool enable) override;
    void setBlendEquation(BlendEquation equation) override;
    void setResolution(const Size& resolution) override;
    void setCompositionMode(CompositionMode compositionMode) override;

    bool hasShaders() override { return false; }
    bool hasDrawCache() const override { return static_cast<bool>(m_psCache); }

    // Leaves texture slot 0 empty, for code that is about to draw into the texture bound there.
    void unbindTexture();
    // The colour and opacity as KorinVertex bytes.
    std::uint32_t currentPackedColor() const;
    // Components 0..1, rounded to bytes and clamped.
    static std::uint32_t packColor(float red, float green, float blue, float alpha);

    // The submission every draw ends in: count vertices as a strip (TriangleStrip) or a list (any other
    // mode). Textured draws take the shader program's effect when one is set and compiles.
    void drawVertices(const KorinVertex* vertices, int count, DrawMode mode, bool textured);
    void drawVerticesWithShader(const KorinVertex* vertices, int count, DrawMode mode,
                                const gpu::PixelShaderPtr& pixelShader);
    // Binds the current texture's view and its sampler when they changed.
    void updateTexture();

    gpu::Device* getDevice() const { return m_device; }
    gpu::DeviceContext* getContext() const { return m_context; }
    const gpu::SamplerStatePtr& getWrapSampler() const { return m_wrapSampler; }
    const gpu::SamplerStatePtr& getPointSampler() const { return m_pointSampler; }
    int getVertexCapacity() const { return m_vertexCapacity; }
    std::size_t getBlendStateCount() const { return m_blendStates.size(); }

private:
    bool ensureVertexCapacity(int count);
    void compileShaders();
    void createStaticResources();
    void resetDeviceState();
    gpu::BlendStatePtr getBlendState(CompositionMode mode, BlendEquation equation, bool alphaWriting);
    void updateBlendState();
    void updateRasterizerState();
    void updateScissorRect();
    void updateViewport();
    void updateConstantBuffer();
    // Forgets the bound view and sampler, so the next updateTexture sends them again.
    void forgetBoundTexture();
    // The effect of a textured draw when a program is set and compiles; texel size and sprite bounds follow
    // the overrides when they are set.
    void drawWithEffect(const KorinVertex* vertices, int count, DrawMode mode);
    // Size for normalising texture coordinates: the storage size (of the current frame of an animation),
    // each side at least 1.
    Size textureSizeOf(Texture* texture, bool currentFrame = true) const;
    void drawTexturedQuad(const Rect& dest, Texture* texture, const Rect& src, bool upsideDown);
    void drawQuadWithMargin(const Rect& dest, Texture* texture, const Rect& src);
    // Room for count vertices, kept from draw to draw so that large draws don't allocate each time.
    KorinVertex* scratchVertices(int count);

    gpu::Device* m_device = nullptr;
    gpu::DeviceContext* m_context = nullptr;
    gpu::VertexShaderPtr m_vertexShader;
    gpu::PixelShaderPtr m_psTex;
    gpu::PixelShaderPtr m_psColor;
    gpu::PixelShaderPtr m_psCache;
    gpu::InputLayoutPtr m_inputLayout;
    gpu::BufferPtr m_vertexBuffer;
    int m_vertexCapacity = 0;
    // Where the next draw's vertices go.
    int m_vertexCursor = 0;
    gpu::BufferPtr m_viewportBuffer;
    gpu::SamplerStatePtr m_linearSampler;
    gpu::SamplerStatePtr m_pointSampler;
    gpu::SamplerStatePtr m_wrapSampler;
    gpu::RasterizerStatePtr m_rasterizer;
    gpu::RasterizerStatePtr m_rasterizerScissor;
    std::map<std::uint32_t, gpu::BlendStatePtr> m_blendStates;
    // What was last sent; held so that a released object's address can't come back as a false match.
    gpu::ShaderResourceViewPtr m_boundView;
    gpu::SamplerStatePtr m_boundSampler;
    gpu::BlendStatePtr m_boundBlendState;
    gpu::RasterizerStatePtr m_boundRasterizer;

    gpu::ShaderResourceViewPtr m_cacheView;
    int m_cacheSideLength = 0;
    std::vector<KorinVertex> m_scratchVertices;

    // While set, the effect reads these sprite bounds or texel sizes instead of measuring them.
    bool m_spriteBoundsOverride = false;
    std::array<float, 4> m_spriteBounds{};
    bool m_texelSizeOverride = false;
    std::array<float, 2> m_texelSize{};
};

// The painter the graphics layer made; null before its init and after its terminate.
extern PainterKorin* g_painterKorin;
