/*
 * Carries out the painter's state changes and vertex draws on a gpu::DeviceContext. init builds
 * the shaders, samplers and rasterizer states once, resets the state and sends it whole through
 * refreshState; from then on a setter stores its value in the base and calls the update method for
 * the device state that depends on it. Setters and update methods skip values they believe are
 * already in place, so after members are written directly, or other code has used the context,
 * refreshState must run. Draws share one dynamic vertex buffer, filled from front to back, and
 * pick either a built-in pixel shader or that of the current effect.
 */
#include <framework/graphics/painterkorin.h>

#include <framework/core/logger.h>
#include <framework/graphics/animatedtexturekorin.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/shadercompiler.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texturekorin.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cstring>

PainterKorin* g_painterKorin = nullptr;

namespace {

// Positions arrive in target pixels; the vertex shader maps them to clip space, (0, 0) being the top-left
// corner of the target. ps_cache draws atlas vertices whose u is negative in their colour alone.
constexpr const char* ShaderSource = R"(cbuffer Viewport : register(b0)
{
    float2 invViewport;
    float2 viewportPad;
};

struct VSIn
{
    float2 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

struct PSIn
{
    float4 pos : SV_Position;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

Texture2D tex0 : register(t0);
SamplerState smp0 : register(s0);

PSIn vs_main(VSIn input)
{
    PSIn output;
    output.pos = float4(input.pos.x * invViewport.x * 2.0 - 1.0, 1.0 - input.pos.y * invViewport.y * 2.0, 0.0, 1.0);
    output.color = input.color;
    output.uv = input.uv;
    return output;
}

float4 ps_tex(PSIn input) : SV_Target
{
    return tex0.Sample(smp0, input.uv) * input.color;
}

float4 ps_color(PSIn input) : SV_Target
{
    return input.color;
}

float4 ps_cache(PSIn input) : SV_Target
{
    if(input.uv.x < 0.0)
        return input.color;
    return tex0.Sample(smp0, input.uv) * input.color;
}
)";

// Also the smallest size ensureVertexCapacity allocates, so small draws share one buffer instead
// of growing it step by step.
constexpr int InitialVertexCapacity = 8192;

// failure is a format string whose %s takes the compiler's errors. Callers that pass fatal use the
// returned code without checking it; with fatal off the result can be null and the caller has to
// test it.
gpu::ShaderCodePtr compileOrLog(const char* entryPoint, const char* profile, const char* failure, bool fatal)
{
    gpu::ShaderCompiler::Result result =
        gpu::ShaderCompiler::compile(ShaderSource, "painterkorin", entryPoint, profile);
    if(!result.code) {
        const std::string message =
            stdext::format(failure, result.errors.empty() ? std::string("unknown error") : result.errors);
        if(fatal)
            g_logger.fatal(message);
        g_logger.error(message);
    }
    return result.code;
}

// For objects the painter cannot draw without: a null one ends in a fatal log that names it, so
// later code uses the members without testing them.
template <typename T> T requireCreated(T object, const char* failure)
{
    if(!object)
        g_logger.fatal(failure);
    return object;
}

} // namespace

PainterKorin::~PainterKorin()
{
    // A context that still holds the painter's objects keeps them alive; drop them with the painter.
    if(m_context) {
        m_context->setBlendState(nullptr);
        m_context->setRasterizerState(nullptr);
        m_context->setShaderResource(gpu::ShaderStage::Pixel, 0, nullptr);
        m_context->setSampler(gpu::ShaderStage::Pixel, 0, nullptr);
        m_context->setConstantBuffer(gpu::ShaderStage::Vertex, 0, nullptr);
        m_context->setVertexBuffer(nullptr, 0, 0);
        m_context->setInputLayout(nullptr);
        m_context->setVertexShader(nullptr);
        m_context->setPixelShader(nullptr);
    }
}

void PainterKorin::init(gpu::Device* device, gpu::DeviceContext* context)
{
    m_device = device;
    m_context = context;
    // The order matters: refreshState binds the shaders and layout and reads the state members, so
    // the objects must exist and resetState must have written the defaults before it runs.
    compileShaders();
    createStaticResources();
    resetState();
    refreshState();
}

void PainterKorin::compileShaders()
{
    const gpu::ShaderCodePtr vertexCode =
        compileOrLog("vs_main", "vs_4_0", "KORIN vertex shader compilation failed: %s", true);
    const gpu::ShaderCodePtr texCode =
        compileOrLog("ps_tex", "ps_4_0", "KORIN pixel shader (tex) compilation failed: %s", true);
    const gpu::ShaderCodePtr colorCode =
        compileOrLog("ps_color", "ps_4_0", "KORIN pixel shader (color) compilation failed: %s", true);
    // The one shader that may fail: m_psCache is then not created, and the three shaders above
    // still serve the other draws.
    const gpu::ShaderCodePtr cacheCode =
        compileOrLog("ps_cache", "ps_4_0",
                     "KORIN pixel shader (cache) compilation failed: %s \u2014 atlas batching disabled", false);

    m_vertexShader = requireCreated(m_device->createVertexShader(vertexCode), "KORIN CreateVertexShader failed");
    m_psTex = requireCreated(m_device->createPixelShader(texCode), "KORIN CreatePixelShader (tex) failed");
    m_psColor = requireCreated(m_device->createPixelShader(colorCode), "KORIN CreatePixelShader (color) failed");
    if(cacheCode) {
        m_psCache = m_device->createPixelShader(cacheCode);
        if(!m_psCache)
            g_logger.error("KORIN CreatePixelShader (cache) failed \u2014 atlas batching disabled");
    }
    // The semantics and formats must agree with VSIn, and the offsets with KorinVertex. The colour
    // is four bytes in the vertex, and the UNorm format hands them to the shader as floats from 0
    // to 1.
    const std::vector<gpu::InputElementDesc> elements{
        {"POSITION", 0, gpu::Format::R32G32Float, offsetof(KorinVertex, x)},
        {"COLOR", 0, gpu::Format::R8G8B8A8UNorm, offsetof(KorinVertex, color)},
        {"TEXCOORD", 0, gpu::Format::R32G32Float, offsetof(KorinVertex, u)},
    };
    // The layout is checked against the input signature of the vertex shader, hence the compiled
    // code is passed along with the elements.
    m_inputLayout =
        requireCreated(m_device->createInputLayout(elements, *vertexCode), "KORIN CreateInputLayout failed");
}

void PainterKorin::createStaticResources()
{
    // Forgetting the old capacity makes ensureVertexCapacity create a buffer on this device even
    // if init has run before.
    m_vertexCapacity = 0;
    ensureVertexCapacity(InitialVertexCapacity);
    // Sixteen bytes hold the four floats of the shader's Viewport block; updateConstantBuffer
    // fills them.
    m_viewportBuffer = requireCreated(m_device->createBuffer({16, gpu::Usage::Dynamic, gpu::BindConstantBuffer}),
                                      "KORIN constant buffer creation failed");
    using gpu::AddressMode;
    using gpu::Filter;
    m_linearSampler =
        requireCreated(m_device->createSamplerState({Filter::Linear, AddressMode::Clamp, AddressMode::Clamp}),
                       "KORIN linear sampler creation failed");
    m_pointSampler =
        requireCreated(m_device->createSamplerState({Filter::Point, AddressMode::Clamp, AddressMode::Clamp}),
                       "KORIN point sampler creation failed");
    m_wrapSampler = requireCreated(m_device->createSamplerState({Filter::Linear, AddressMode::Wrap, AddressMode::Wrap}),
                                   "KORIN wrap sampler creation failed");
    // The two rasterizer states differ only in the scissor test. Culling is off in both, since a
    // mirroring transform such as scale(-1, 1) reverses the winding of the triangles.
    m_rasterizer = requireCreated(m_device->createRasterizerState({gpu::CullMode::None, false, false}),
                                  "KORIN rasterizer state creation failed");
    m_rasterizerScissor = requireCreated(m_device->createRasterizerState({gpu::CullMode::None, false, true}),
                                         "KORIN rasterizer state (scissor) creation failed");
}

bool PainterKorin::ensureVertexCapacity(int count)
{
    if(m_vertexCapacity >= count && m_vertexBuffer)
        return true;
    // Doubling keeps reallocations rare: from 8192, a draw of 20000 vertices goes through 16384 to
    // 32768.
    int capacity = std::max(m_vertexCapacity, InitialVertexCapacity);
    while(capacity < count)
        capacity *= 2;
    m_vertexBuffer.reset();
    m_vertexBuffer = m_device->createBuffer(
        {capacity * static_cast<int>(sizeof(KorinVertex)), gpu::Usage::Dynamic, gpu::BindVertexBuffer});
    if(!m_vertexBuffer) {
        g_logger.error(stdext::format("KORIN vertex buffer creation failed (%d verts)", capacity));
        // A capacity of zero makes the next draw try the allocation again, starting from the
        // initial size.
        m_vertexCapacity = 0;
        return false;
    }
    m_vertexCapacity = capacity;
    // Nothing has been drawn from the new buffer yet, so writing starts at its beginning.
    m_vertexCursor = 0;
    return true;
}

void PainterKorin::refreshState()
{
    if(!m_context)
        return;
    m_context->setInputLayout(m_inputLayout);
    m_context->setVertexShader(m_vertexShader);
    m_context->setConstantBuffer(gpu::ShaderStage::Vertex, 0, m_viewportBuffer);
    // What the context holds now may differ from these records. Emptying them makes the
    // comparisons in the update methods fail, so the blend state, rasterizer state, view and
    // sampler are sent again.
    m_boundView.reset();
    m_boundSampler.reset();
    m_boundBlendState.reset();
    m_boundRasterizer.reset();
    updateBlendState();
    updateRasterizerState();
    updateScissorRect();
    updateViewport();
    updateConstantBuffer();
    updateTexture();
}

void PainterKorin::clear(const Color& color)
{
    if(!m_context || !m_context->getRenderTarget())
        return;
    // Cuts each component down to a whole step of 1/255: 0.5 gives 127.5, then 127, and clears
    // with 127/255. packColor rounds instead, so the same 0.5 becomes 128 in a vertex.
    const auto quantise = [](float c) { return static_cast<float>(static_cast<int>(c * 255.0f) & 0xFF) / 255.0f; };
    m_context->clearRenderTargetView(m_context->getRenderTarget(), {quantise(color.rF()), quantise(color.gF()),
                                                                    quantise(color.bF()), quantise(color.aF())});
}

void PainterKorin::setCompositionMode(CompositionMode compositionMode)
{
    // The comparison is with the member, not with the context, so it holds only while the device
    // matches the stored state; refreshState restores that match.
    if(compositionMode == m_compositionMode)
        return;
    Painter::setCompositionMode(compositionMode);
    updateBlendState();
}

void PainterKorin::setBlendEquation(BlendEquation equation)
{
    if(equation == m_blendEquation)
        return;
    Painter::setBlendEquation(equation);
    updateBlendState();
}

void PainterKorin::setAlphaWriting(bool enable)
{
    if(enable == m_alphaWriting)
        return;
    Painter::setAlphaWriting(enable);
    updateBlendState();
}

void PainterKorin::setClipRect(const Rect& clipRect)
{
    if(clipRect == m_clipRect)
        return;
    Painter::setClipRect(clipRect);
    // The rectangle is set before the rasterizer state that may switch the scissor test on, so the
    // test does not start with an old rectangle.
    updateScissorRect();
    updateRasterizerState();
}

void PainterKorin::setResolution(const Size& resolution)
{
    Painter::setResolution(resolution);
    // The viewport and the divisors in vs_main both come from the resolution and must change
    // together, or positions in target pixels land in the wrong place.
    updateViewport();
    updateConstantBuffer();
}

void PainterKorin::setTexture(const TexturePtr& texture)
{
    if(texture == m_texture)
        return;
    Painter::setTexture(texture);
    updateTexture();
}

std::uint32_t PainterKorin::currentPackedColor() const
{
    // Opacity is folded into the vertex alpha, so the built-in shaders need no constant for it:
    // alpha 1 at opacity 0.5 is stored as 128. Vertices already packed keep the opacity they were
    // packed with.
    return packColor(m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF() * m_opacity);
}

std::uint32_t PainterKorin::packColor(float red, float green, float blue, float alpha)
{
    // Adding 0.5 before the cast rounds to the nearest step, and the clamp keeps a component
    // outside 0 to 1 from spilling into its neighbour's byte.
    const auto toByte = [](float component) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(component * 255.0f + 0.5f), 0, 255));
    };
    // Red sits in the lowest byte, which a little-endian machine stores first, as the R8G8B8A8
    // vertex format expects. Opaque red is 0xFF0000FF.
    return toByte(red) | toByte(green) << 8 | toByte(blue) << 16 | toByte(alpha) << 24;
}

gpu::BlendStatePtr PainterKorin::getBlendState(CompositionMode mode, BlendEquation equation, bool alphaWriting)
{
    // The mode takes the low four bits, the equation bit 4 and alpha writing bit 5. CompositionAdd
    // with the maximum equation and alpha writing gives 2 + 16 + 32 = 50.
    const std::uint32_t key = static_cast<std::uint32_t>(mode) | static_cast<std::uint32_t>(equation) << 4 |
                              static_cast<std::uint32_t>(alphaWriting) << 5;
    const auto cached = m_blendStates.find(key);
    if(cached != m_blendStates.end())
        return cached->second;
    gpu::BlendStatePtr state = m_device->createBlendState(blendDesc(mode, equation, alphaWriting));
    // A failure is not cached, so the next request for the same combination tries again.
    if(!state) {
        g_logger.error("KORIN CreateBlendState failed");
        return nullptr;
    }
    m_blendStates.emplace(key, state);
    return state;
}

void PainterKorin::updateBlendState()
{
    if(!m_context)
        return;
    gpu::BlendStatePtr state = getBlendState(m_compositionMode, m_blendEquation, m_alphaWriting);
    // When no state could be created, the one bound before stays in force.
    if(state && state != m_boundBlendState) {
        m_context->setBlendState(state);
        m_boundBlendState = std::move(state);
    }
}

void PainterKorin::updateRasterizerState()
{
    if(!m_context)
        return;
    // An invalid clip rectangle selects the state without the scissor test. That is why
    // updateScissorRect may leave the old rectangle in the context.
    const gpu::RasterizerStatePtr& state = m_clipRect.isValid() ? m_rasterizerScissor : m_rasterizer;
    if(state != m_boundRasterizer) {
        m_context->setRasterizerState(state);
        m_boundRasterizer = state;
    }
}

void PainterKorin::updateScissorRect()
{
    if(!m_context || !m_clipRect.isValid())
        return;
    // Rect includes its right and bottom pixels while the device's scissor excludes them, hence
    // the + 1: a clip from x = 10 to 14 is sent as 10 to 15 and keeps five columns.
    m_context->setScissorRect({m_clipRect.left(), m_clipRect.top(), m_clipRect.right() + 1, m_clipRect.bottom() + 1});
}

void PainterKorin::updateViewport()
{
    if(!m_context)
        return;
    gpu::Viewport viewport;
    viewport.width = static_cast<float>(m_resolution.width());
    viewport.height = static_cast<float>(m_resolution.height());
    m_context->setViewport(viewport);
}

void PainterKorin::updateConstantBuffer()
{
    // The resolution starts at -1 by -1, so the buffer is left alone until a real size arrives;
    // this also rules out a division by zero.
    if(!m_context || !m_viewportBuffer || m_resolution.width() <= 0 || m_resolution.height() <= 0)
        return;
    const gpu::MappedSubresource mapped = m_context->map(m_viewportBuffer, gpu::MapType::WriteDiscard);
    if(!mapped.data)
        return;
    // Reciprocals let the vertex shader multiply. With a width of 800, x = 400 becomes 400 / 800 ·
    // 2 - 1 = 0, the middle of clip space.
    const float values[4] = {1.0f / static_cast<float>(m_resolution.width()),
                             1.0f / static_cast<float>(m_resolution.height()), 0.0f, 0.0f};
    std::memcpy(mapped.data, values, sizeof(values));
    m_context->unmap(m_viewportBuffer);
}

void PainterKorin::forgetBoundTexture()
{
    // Only the painter's records are dropped; the context keeps its bindings. The next
    // updateTexture then sends the view and sampler again.
    m_boundView.reset();
    m_boundSampler.reset();
}

void PainterKorin::unbindTexture()
{
    if(!m_context)
        return;
    // Takes the texture out of the sampling slot, which a texture has to leave before it can be a
    // render target. m_texture stays set, so the next updateTexture binds its view again.
    m_context->setShaderResource(gpu::ShaderStage::Pixel, 0, nullptr);
    m_boundView.reset();
}

void PainterKorin::updateTexture()
{
    if(!m_context)
        return;
    gpu::ShaderResourceViewPtr view;
    if(TextureKorin* texture = deviceTextureOf(m_texture.get())) {
        // The upload comes before the view is fetched, so the draw samples the current pixels.
        // Without a device texture the view stays null and the slot is cleared.
        texture->ensureUploaded();
        view = texture->getShaderResourceView();
    }
    // The context is the truth: binding a render target unbinds its texture from sampling behind our back.
    if(view != m_boundView || m_context->getShaderResource(gpu::ShaderStage::Pixel, 0) != view) {
        m_context->setShaderResource(gpu::ShaderStage::Pixel, 0, view);
        m_boundView = view;
    }
    // With no texture set, the point sampler is chosen.
    const gpu::SamplerStatePtr& sampler = m_texture && m_texture->isSmooth() ? m_linearSampler : m_pointSampler;
    if(sampler != m_boundSampler) {
        m_context->setSampler(gpu::ShaderStage::Pixel, 0, sampler);
        m_boundSampler = sampler;
    }
}

void PainterKorin::drawVerticesWithShader(const KorinVertex* vertices, int count, DrawMode mode,
                                          const gpu::PixelShaderPtr& pixelShader)
{
    if(!m_context || count <= 0 || !pixelShader || !ensureVertexCapacity(count))
        return;
    // A strip of 4 vertices makes 2 triangles, while a list needs 3 vertices for each. Too few for
    // a single triangle means nothing is written or drawn.
    const int primitives = mode == TriangleStrip ? count - 2 : count / 3;
    if(primitives <= 0)
        return;
    // Each draw writes after the previous one; only a draw that no longer fits discards the buffer and starts
    // again at its beginning, so the driver gives it new storage a few times a frame instead of at every draw.
    const bool discard = m_vertexCursor + count > m_vertexCapacity;
    const int first = discard ? 0 : m_vertexCursor;
    // WriteNoOverwrite promises the driver that vertices of earlier draws stay untouched while the
    // GPU may still read them. The cursor keeps that promise by moving only forward between
    // discards.
    const gpu::MappedSubresource mapped =
        m_context->map(m_vertexBuffer, discard ? gpu::MapType::WriteDiscard : gpu::MapType::WriteNoOverwrite);
    if(!mapped.data)
        return;
    std::memcpy(static_cast<KorinVertex*>(mapped.data) + first, vertices,
                static_cast<std::size_t>(count) * sizeof(KorinVertex));
    m_context->unmap(m_vertexBuffer);
    m_vertexCursor = first + count;
    m_context->setVertexBuffer(m_vertexBuffer, sizeof(KorinVertex), 0);
    m_context->setPrimitiveTopology(mode == TriangleStrip ? gpu::Topology::TriangleStrip : gpu::Topology::TriangleList);
    m_context->setPixelShader(pixelShader);
    // The buffer is bound at offset 0, so first alone selects this draw's vertices.
    m_context->draw(count, first);
}

void PainterKorin::drawVertices(const KorinVertex* vertices, int count, DrawMode mode, bool textured)
{
    // An effect applies to textured draws only. If its program does not compile, the draw falls
    // back to the plain texture shader instead of being lost.
    if(textured && m_shaderProgram && m_shaderProgram->ensureCompiled())
        drawWithEffect(vertices, count, mode);
    else
        drawVerticesWithShader(vertices, count, mode, textured ? m_psTex : m_psColor);
}

void PainterKorin::drawWithEffect(const KorinVertex* vertices, int count, DrawMode mode)
{
    float texelWidth = 0.0f;
    float texelHeight = 0.0f;
    // An override wins over the size of the current texture. With neither an override nor a
    // texture, the effect receives a texel size of zero.
    if(m_texelSizeOverride) {
        texelWidth = m_texelSize[0];
        texelHeight = m_texelSize[1];
    } else if(m_texture) {
        const Size size = textureSizeOf(m_texture.get());
        texelWidth = 1.0f / static_cast<float>(size.width());
        texelHeight = 1.0f / static_cast<float>(size.height());
    }
    std::array<float, 4> bounds{0.0f, 0.0f, 1.0f, 1.0f};
    if(m_spriteBoundsOverride) {
        bounds = m_spriteBounds;
    } else if(count >= 1) {
        // The smallest and largest u and v of the vertices give the part of the texture being
        // drawn, as left, top, right, bottom. A sprite over the right half of a sheet yields 0.5,
        // 0, 1, 1.
        bounds = {vertices[0].u, vertices[0].v, vertices[0].u, vertices[0].v};
        for(int i = 1; i < count; ++i) {
            bounds[0] = std::min(bounds[0], vertices[i].u);
            bounds[1] = std::min(bounds[1], vertices[i].v);
            bounds[2] = std::max(bounds[2], vertices[i].u);
            bounds[3] = std::max(bounds[3], vertices[i].v);
        }
    }
    // The effect's parameters and extra textures must be in place before the draw is issued. If
    // the program has no pixel shader, drawVerticesWithShader draws nothing.
    m_shaderProgram->uploadEffectState(m_color, m_opacity, m_resolution, texelWidth, texelHeight, bounds.data(),
                                       m_effectFx);
    m_shaderProgram->bindMultiTextures();
    drawVerticesWithShader(vertices, count, mode, m_shaderProgram->getPixelShader());
}

Size PainterKorin::textureSizeOf(Texture* texture, bool currentFrame) const
{
    // The texture must not be null. With currentFrame set, an animated texture is measured by the
    // device texture found for it, and by its own storage size when there is none.
    const TextureKorin* frame = currentFrame && texture->isAnimatedTexture() ? deviceTextureOf(texture) : nullptr;
    const Size size = frame ? frame->getStorageSize() : texture->getStorageSize();
    // Callers divide by the result, so an empty texture counts as 1 by 1.
    return Size(std::max(size.width(), 1), std::max(size.height(), 1));
}
