/*
 * Turns effect text into a pixel shader and supplies what that shader reads. Adding text only
 * stores it; ensureCompiled later puts the boilerplate in front, compiles the result and makes the
 * shader together with its constant buffer. After that, uploadEffectState fills the buffer and
 * bindMultiTextures fills the extra texture slots, both through the context of g_painterKorin and
 * both doing nothing without one. An upload before a successful compile does nothing either, as
 * there is no buffer yet.
 */
#include <framework/graphics/paintershaderprogram.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/animatedtexturekorin.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/shadercompiler.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/texturekorin.h>
#include <framework/graphics/texturemanager.h>
#include <framework/util/stdext/format.h>

#include <array>
#include <cstring>

namespace {

// The constant buffer's fields must stay in the order and at the offsets of the upload below: the GPU reads
// the 160 bytes as they are.
constexpr const char* Boilerplate = R"(cbuffer OutfitEffect : register(b1)
{
    float u_Time;
    float u_Opacity;
    float2 u_Resolution;
    float4 u_ColorCB;
    float2 u_TexelSize;
    float2 u_FxPad0;
    float4 u_SpriteBounds;
    float4 u_FxParams0;
    float4 u_FxParams1;
    float4 u_FxColor0;
    float4 u_FxColor1;
    float4 u_FxColor2;
    float4 u_FxColor3;
};
Texture2D u_Tex0 : register(t0);
Texture2D u_Tex1 : register(t1);
Texture2D u_Tex2 : register(t2);
Texture2D u_Tex3 : register(t3);
SamplerState u_Smp0 : register(s0);
SamplerState u_SmpFx : register(s1);
struct PSIn
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
};
static float4 u_Color;
static float2 v_TexCoord;
static float4 v_FragCoord;
float4 calculatePixel();
float4 ps_main(PSIn input) : SV_Target
{
    u_Color = u_ColorCB;
    v_TexCoord = input.texCoord;
    v_FragCoord = input.position;
    float4 c = calculatePixel();
    c.a *= u_Opacity;
    return c;
}
)";

// Equals the size of the cbuffer above: 40 floats, or ten registers of 16 bytes. A field added
// there needs this number and the upload's indices changed with it.
constexpr int ConstantBufferBytes = 160;
// These slots mirror the registers declared in the boilerplate: extra textures from t1, their
// sampler at s1, the constants at b1. Slot 0 is left to the sprite's own texture and sampler.
constexpr int ExtraTextureSlot = 1;
constexpr int EffectSamplerSlot = 1;
constexpr int EffectConstantSlot = 1;

gpu::DeviceContext* painterContext()
{
    return g_painterKorin ? g_painterKorin->getContext() : nullptr;
}

void putColor(float* at, const Color& color)
{
    at[0] = color.rF();
    at[1] = color.gF();
    at[2] = color.bF();
    at[3] = color.aF();
}

} // namespace

const std::string& PainterShaderProgram::boilerplate()
{
    static const std::string text = Boilerplate;
    return text;
}

PainterShaderProgram::~PainterShaderProgram()
{
    // The lambda's copies outlive this destructor, so the program's references are let go where
    // the texture manager runs the deferred work, not on the destroying thread. A program that was
    // never compiled queues nothing.
    if(m_pixelShader || m_constantBuffer)
        g_textures.deferComRelease([shader = m_pixelShader, buffer = m_constantBuffer]() mutable {
            shader.reset();
            buffer.reset();
        });
}

bool PainterShaderProgram::addShaderFromSourceCode(int type, const std::string& code)
{
    // Replaces any earlier text. Once a shader exists or compilation has failed, ensureCompiled
    // returns early, so text set after that is not compiled.
    if(type != Vertex)
        m_effectText = code;
    return true;
}

bool PainterShaderProgram::addShaderFromSourceFile(int type, const std::string& path)
{
    if(type == Vertex)
        return true;
    std::string text = g_resources.readFileContents(path, true);
    // An empty read leaves the previous effect text in place.
    if(text.empty())
        return false;
    m_effectText = std::move(text);
    return true;
}

bool PainterShaderProgram::ensureCompiled()
{
    if(m_pixelShader)
        return true;
    // Missing text or a missing device returns false without marking failure, so a later draw can
    // try again; only the errors below are final.
    if(m_failed || m_effectText.empty() || !g_painterKorin || !g_painterKorin->getDevice())
        return false;

    // The entry point ps_main lives in the boilerplate and calls the effect's calculatePixel. Line
    // numbers in compile errors count from the boilerplate's first line, not the effect's.
    const gpu::ShaderCompiler::Result result =
        gpu::ShaderCompiler::compile(boilerplate() + m_effectText, "outfiteffect", "ps_main", "ps_4_0");
    if(!result.code) {
        std::string message = result.errors.empty() ? std::string("unknown error") : result.errors;
        while(!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        g_logger.error(stdext::format("KORIN outfit-effect shader compilation failed: %s", message));
        m_failed = true;
        return false;
    }

    gpu::Device* device = g_painterKorin->getDevice();
    m_pixelShader = device->createPixelShader(result.code);
    if(!m_pixelShader) {
        g_logger.error("KORIN outfit-effect CreatePixelShader failed");
        m_failed = true;
        return false;
    }
    m_constantBuffer = device->createBuffer({ConstantBufferBytes, gpu::Usage::Dynamic, gpu::BindConstantBuffer});
    if(!m_constantBuffer) {
        g_logger.error("KORIN outfit-effect constant buffer creation failed");
        // Dropping the shader keeps the pair whole: the test at the top takes an existing shader
        // as proof that the buffer exists too.
        m_pixelShader.reset();
        m_failed = true;
        return false;
    }
    // u_Time counts from here, so an effect starts near 0 at its first use, not at program start.
    m_startTime = g_clock.seconds();
    return true;
}

void PainterShaderProgram::uploadEffectState(const Color& color, float opacity, const Size& resolution,
                                             float texelWidth, float texelHeight, const float* bounds,
                                             const EffectFx& fx)
{
    gpu::DeviceContext* context = painterContext();
    if(!context || !m_constantBuffer)
        return;

    // Indices are byte offsets divided by 4, so u_TexelSize at byte 32 is state[8]. Starting from
    // zeros means the padding at 10 and 11 is uploaded as 0.
    std::array<float, ConstantBufferBytes / sizeof(float)> state{};
    state[0] = g_clock.seconds() - m_startTime;
    state[1] = opacity;
    state[2] = static_cast<float>(resolution.width());
    state[3] = static_cast<float>(resolution.height());
    putColor(&state[4], color);
    state[8] = texelWidth;
    state[9] = texelHeight;
    const float noBounds[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(&state[12], bounds ? bounds : noBounds, 4 * sizeof(float));
    // The parameters fill 16 to 23 and the four colours 24 to 39; the last colour starts at 24 + 4
    // * 3 = 36.
    std::copy(fx.params.begin(), fx.params.end(), &state[16]);
    for(std::size_t i = 0; i < fx.colors.size(); ++i)
        putColor(&state[24 + 4 * i], fx.colors[i]);

    // Discarding gives fresh memory, so draws already queued keep the values they were issued
    // with. The old contents are lost, which is why the whole block is copied each time.
    const gpu::MappedSubresource mapped = context->map(m_constantBuffer, gpu::MapType::WriteDiscard);
    if(mapped.data) {
        std::memcpy(mapped.data, state.data(), sizeof(state));
        context->unmap(m_constantBuffer);
    }
    context->setConstantBuffer(gpu::ShaderStage::Pixel, EffectConstantSlot, m_constantBuffer);
}

void PainterShaderProgram::bindMultiTextures()
{
    gpu::DeviceContext* context = painterContext();
    if(m_multiTextures.empty() || !context)
        return;

    int slot = ExtraTextureSlot;
    for(const TexturePtr& texture : m_multiTextures) {
        gpu::ShaderResourceViewPtr view;
        // A texture without a device counterpart binds an empty view but still uses up its slot,
        // so the ones after it keep their registers: if the second has none, t2 is empty and the
        // third is still at t3.
        if(TextureKorin* deviceTexture = deviceTextureOf(texture.get())) {
            deviceTexture->ensureUploaded();
            view = deviceTexture->getShaderResourceView();
        }
        context->setShaderResource(gpu::ShaderStage::Pixel, slot++, view);
    }
    if(const gpu::SamplerStatePtr& sampler = g_painterKorin->getWrapSampler())
        context->setSampler(gpu::ShaderStage::Pixel, EffectSamplerSlot, sampler);
}

void PainterShaderProgram::addMultiTexture(const std::string& path)
{
    if(m_multiTextures.size() >= MaxMultiTextures) {
        g_logger.error("cannot add more multi textures to shader, the max is 3");
        return;
    }
    const TexturePtr texture = g_textures.getTexture(path);
    // A texture that can't be had takes no place in the list, so the next one added moves into its
    // slot.
    if(!texture)
        return;
    texture->setSmooth(true);
    m_multiTextures.push_back(texture);
}
