/*
 * Drives a device on a real OpenGL context through its Direct3D-style interface and judges it by
 * the pixels that come back. The fixture binds a complete pipeline; a test then changes one part
 * of it, draws rectangles given in pixels into a small target, and compares bytes copied out
 * through a staging texture. The shaders are entry points of a single HLSL source, so translation
 * to GLSL, linking and state handling are exercised together. State a test sets stays bound for
 * all its later draws, while the next test starts from a new device.
 */
#include "gltestcontext.h"

#include <framework/graphics/device/programcache.h>
#include <framework/graphics/device/shadercompiler.h>
#include <framework/graphics/device/swapchain.h>

#include <array>
#include <cstring>
#include <thread>

namespace {

using Pixel = std::array<int, 4>;

// Pixel positions in, as the painter sends them; the vertex shader maps them through the viewport size.
constexpr const char* ShaderSource = R"(
cbuffer Viewport : register(b0) { float2 invViewport; float2 unused; };
struct VSIn { float2 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : SV_Position; float4 color : COLOR0; float2 uv : TEXCOORD0; };
VSOut vs_main(VSIn i)
{
    VSOut o;
    o.pos = float4(i.pos.x * invViewport.x * 2 - 1, 1 - i.pos.y * invViewport.y * 2, 0, 1);
    o.color = i.color;
    o.uv = i.uv;
    return o;
}
Texture2D tex0 : register(t0);
SamplerState smp0 : register(s0);
float4 ps_color(VSOut i) : SV_Target { return i.color; }
float4 ps_tex(VSOut i) : SV_Target { return tex0.Sample(smp0, i.uv) * i.color; }
float4 ps_tex_twice(VSOut i) : SV_Target { return tex0.Sample(smp0, i.uv * 2); }
float4 ps_load(VSOut i) : SV_Target { return tex0.Load(int3(1, 0, 0)); }
float4 tapAt(Texture2D t, SamplerState s, float2 uv) { return t.Sample(s, uv); }
struct Tap { Texture2D t; SamplerState s; };
float4 ps_tap(VSOut i) : SV_Target
{
    Tap tap;
    tap.t = tex0;
    tap.s = smp0;
    return tapAt(tap.t, tap.s, i.uv.yx);
}
cbuffer Packed : register(b1) {
    float scale;
    float3x3 mixing;
    float afterMatrix;
    float weights[3];
    float2 offset;
    float4 tint;
};
float4 ps_packed(VSOut i) : SV_Target
{
    float3 m = mul(tex0.Sample(smp0, i.uv).rgb, mixing) * scale;
    return float4(m.r + weights[1], m.g + offset.y, m.b + tint.b, weights[2] + offset.x + afterMatrix);
}
)";

// The memory layout has to agree with the input layout built in SetUp: position at byte 0, colour
// at 8, texture coordinates at 12, 20 bytes in all. The colour bytes reach the shader as floats
// from 0 to 1, because that element's format is UNorm.
struct Vertex {
    float x, y;
    std::uint8_t rgba[4];
    float u, v;
};

// The viewport constants are made from these sizes, so a rectangle's coordinates equal target
// pixels only while the viewport is 8 × 8 too. For example x = 2 becomes 2 · 1/8 · 2 - 1 = -0.5 in
// clip space, a quarter of the way across.
constexpr int Width = 8;
constexpr int Height = 8;

// Gives every test a working pipeline, so that a test states only what it varies. Drawing goes
// through drawRect, and checking through readBack or pixel.
class DeviceTest : public GlTestContext {
protected:
    void SetUp() override
    {
        GlTestContext::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the lines below would go on without a device.
        if(HasFatalFailure())
            return;
        // Kept in a variable because the input layout is matched against this code's inputs
        // further down.
        const gpu::ShaderCodePtr vertexCode = compile("vs_main", "vs_4_0");
        ASSERT_NE(vertexCode, nullptr);
        vertexShader = device->createVertexShader(vertexCode);
        colorShader = device->createPixelShader(compile("ps_color", "ps_4_0"));
        textureShader = device->createPixelShader(compile("ps_tex", "ps_4_0"));
        ASSERT_TRUE(vertexShader && colorShader && textureShader);
        // The last number of each element is its byte offset in Vertex: two floats put the colour
        // at 8, and its four bytes put the texture coordinates at 12.
        auto layout = device->createInputLayout({{"POSITION", 0, gpu::Format::R32G32Float, 0},
                                                 {"COLOR", 0, gpu::Format::R8G8B8A8UNorm, 8},
                                                 {"TEXCOORD", 0, gpu::Format::R32G32Float, 12}},
                                                *vertexCode);
        ASSERT_NE(layout, nullptr);
        // Dynamic, because drawRect maps and rewrites the buffer for each rectangle.
        vertices = device->createBuffer({1024 * int(sizeof(Vertex)), gpu::Usage::Dynamic, gpu::BindVertexBuffer});
        // Fills the 16-byte Viewport block of the vertex shader: the two reciprocals, then the two
        // unused floats that complete the register.
        const float viewport[4] = {1.0f / Width, 1.0f / Height, 0, 0};
        auto viewportConstants = device->createBuffer({16, gpu::Usage::Dynamic, gpu::BindConstantBuffer}, viewport);
        target = makeTarget(Width, Height);
        pointSampler = device->createSamplerState({gpu::Filter::Point});

        context().setInputLayout(layout);
        context().setVertexBuffer(vertices, sizeof(Vertex), 0);
        context().setPrimitiveTopology(gpu::Topology::TriangleStrip);
        context().setVertexShader(vertexShader);
        context().setPixelShader(colorShader);
        context().setConstantBuffer(gpu::ShaderStage::Vertex, 0, viewportConstants);
        context().setSampler(gpu::ShaderStage::Pixel, 0, pointSampler);
        // Without culling the winding of a rectangle has no effect, until a test binds another
        // rasterizer state.
        context().setRasterizerState(device->createRasterizerState({gpu::CullMode::None}));
        context().setRenderTarget(target);
        context().setViewport({0, 0, Width, Height});
        // Pixels that no draw reaches therefore read back as 0, 0, 0, 0, which several tests rely
        // on.
        context().clearRenderTargetView(target, {0, 0, 0, 0});
    }

    void TearDown() override
    {
        // Released while the device lives, so their GL objects are deleted rather than dropped.
        vertexShader.reset();
        colorShader.reset();
        textureShader.reset();
        vertices.reset();
        target.reset();
        pointSampler.reset();
        // Has to come last: it checks glGetError, which then covers the releases above as well,
        // and afterwards destroys the device.
        GlTestContext::TearDown();
    }

    static gpu::ShaderCodePtr compile(const std::string& entry, const std::string& profile)
    {
        // Fatal assertions need a function returning void, so a compile error is only recorded
        // here, with the compiler's text, and the test carries on with the code it got.
        auto result = gpu::ShaderCompiler::compile(ShaderSource, "devicetest", entry, profile);
        EXPECT_EQ(result.errors, "");
        return result.code;
    }

    gpu::RenderTargetViewPtr makeTarget(int width, int height)
    {
        // Both bind flags are set so that a test can draw into the texture and later sample from
        // it.
        auto texture = device->createTexture2D(
            {width, height, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
        return device->createRenderTargetView(texture);
    }

    gpu::ShaderResourceViewPtr makeTexture(int width, int height, const std::vector<std::uint8_t>& rgba)
    {
        // The vector must hold width · height · 4 bytes, top row first and with no padding between
        // rows.
        auto texture = device->createTexture2D({width, height}, rgba.data());
        return device->createShaderResourceView(texture);
    }

    // Pixel rectangle [x1, x2) × [y1, y2), texture coordinates 0..1 over it.
    void drawRect(float x1, float y1, float x2, float y2, std::array<std::uint8_t, 4> rgba = {255, 255, 255, 255})
    {
        // The order top left, top right, bottom left, bottom right forms a two-triangle strip
        // whose first triangle runs clockwise on screen. The culling test depends on that
        // direction.
        const Vertex quad[4] = {{x1, y1, {rgba[0], rgba[1], rgba[2], rgba[3]}, 0, 0},
                                {x2, y1, {rgba[0], rgba[1], rgba[2], rgba[3]}, 1, 0},
                                {x1, y2, {rgba[0], rgba[1], rgba[2], rgba[3]}, 0, 1},
                                {x2, y2, {rgba[0], rgba[1], rgba[2], rgba[3]}, 1, 1}};
        // Discarding the old contents lets each rectangle start at byte 0 again, whatever an
        // earlier draw still reads.
        gpu::MappedSubresource mapped = context().map(vertices, gpu::MapType::WriteDiscard);
        // On failure this leaves drawRect only; the calling test continues and its pixel checks
        // run against an undrawn rectangle.
        ASSERT_NE(mapped.data, nullptr);
        std::memcpy(mapped.data, quad, sizeof(quad));
        context().unmap(vertices);
        context().draw(4, 0);
    }

    std::vector<std::uint8_t> readBack(const gpu::Texture2DPtr& texture)
    {
        const gpu::Texture2DDesc& desc = texture->getDesc();
        // In Direct3D only a staging texture can be mapped for reading, and it takes no bind
        // flags, so the contents are first copied into one of the same size.
        auto staging = device->createTexture2D({desc.width, desc.height, gpu::Usage::Staging, 0});
        context().copyResource(staging, texture);
        gpu::MappedSubresource mapped = context().map(staging, gpu::MapType::Read);
        std::vector<std::uint8_t> pixels;
        for(int row = 0; row < desc.height; ++row) {
            // The mapped rows may be further apart than width · 4 bytes, so each is copied on its
            // own. The result is packed tightly, top row first, which is what the index (y · width
            // + x) · 4 in the tests expects.
            const auto* begin = static_cast<const std::uint8_t*>(mapped.data) + row * mapped.rowPitch;
            pixels.insert(pixels.end(), begin, begin + desc.width * 4);
        }
        // Only after the copying: the mapped pointer is valid no longer than the mapping.
        context().unmap(staging);
        return pixels;
    }

    Pixel pixel(int x, int y, const gpu::RenderTargetViewPtr& of = nullptr)
    {
        // Without an explicit view the fixture's own target is read. Each call copies the whole
        // texture back, so tests that look at many pixels call readBack once instead.
        const auto& texture = (of ? of : target)->getTexture();
        const std::vector<std::uint8_t> pixels = readBack(texture);
        // For x = 3, y = 2 in a texture 8 wide this is byte (2 · 8 + 3) · 4 = 76.
        const std::uint8_t* p = &pixels[(y * texture->getDesc().width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    static void expectNear(const Pixel& actual, const Pixel& expected)
    {
        // One step of tolerance per channel allows for the rounding of shader and blend arithmetic
        // to 8 bits.
        for(int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1) << "channel " << i;
    }

    // Held beyond SetUp because tests rebind the shaders, read the target and, in one case, drop
    // colorShader early to watch its program go.
    gpu::VertexShaderPtr vertexShader;
    gpu::PixelShaderPtr colorShader;
    gpu::PixelShaderPtr textureShader;
    gpu::BufferPtr vertices;
    gpu::RenderTargetViewPtr target;
    gpu::SamplerStatePtr pointSampler;
};

// A clear in OpenGL obeys the scissor box and the colour mask, one in Direct3D does not. The
// device therefore has to lift both for the clear.
TEST_F(DeviceTest, ClearFillsWholeTargetWhateverScissorAndWriteMask)
{
    gpu::BlendDesc noWrites;
    noWrites.writeMask = 0;
    context().setBlendState(device->createBlendState(noWrites));
    // The last value turns the scissor test on; together with the 1 × 1 rectangle below, a clear
    // that obeyed it would reach one pixel only.
    context().setRasterizerState(device->createRasterizerState({gpu::CullMode::None, false, true}));
    context().setScissorRect({0, 0, 1, 1});

    context().clearRenderTargetView(target, {0.5f, 0.25f, 1.0f, 1.0f});

    const std::vector<std::uint8_t> pixels = readBack(target->getTexture());
    // Rounded to bytes, 0.5 · 255 = 127.5 reads as 128 and 0.25 · 255 = 63.75 as 64. The ASSERT
    // stops at the first wrong pixel instead of reporting all 64.
    for(std::size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ(Pixel({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}), Pixel({128, 64, 255, 255}));
}

// OpenGL counts rows from the bottom and Direct3D from the top; the device has to hide the
// difference.
TEST_F(DeviceTest, TopRowOfDrawingIsRowZeroOfMemory)
{
    drawRect(0, 0, Width, 2, {255, 0, 0, 255});

    EXPECT_EQ(pixel(3, 0), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixel(3, 1), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixel(3, 2), Pixel({0, 0, 0, 0}));
    // In an image stored upside down the red would be found here.
    EXPECT_EQ(pixel(3, Height - 1), Pixel({0, 0, 0, 0}));
}

TEST_F(DeviceTest, TextureUploadKeepsFirstRowAtTop)
{
    // 2 × 2: red, green on top; blue, white below.
    context().setShaderResource(
        gpu::ShaderStage::Pixel, 0,
        makeTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    context().setPixelShader(textureShader);

    drawRect(0, 0, Width, Height);

    // Each texel covers 4 × 4 pixels. The centre of pixel 1 gives 1.5 / 8 = 0.19, in the first
    // texel, and that of pixel 6 gives 6.5 / 8 = 0.81, in the second.
    EXPECT_EQ(pixel(1, 1), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixel(6, 1), Pixel({0, 255, 0, 255}));
    EXPECT_EQ(pixel(1, 6), Pixel({0, 0, 255, 255}));
    EXPECT_EQ(pixel(6, 6), Pixel({255, 255, 255, 255}));
}

// The shader names no sampler, while GLSL reads even single texels through a sampler uniform, so
// the texture must get a unit without a sampler slot to pair it with.
TEST_F(DeviceTest, TexelLoadWorksWithoutASampler)
{
    context().setShaderResource(gpu::ShaderStage::Pixel, 0, makeTexture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255}));
    context().setPixelShader(device->createPixelShader(compile("ps_load", "ps_4_0")));

    drawRect(0, 0, Width, Height);

    // The load asks for texel (1, 0) by number and ignores the coordinates, so the second texel,
    // green, covers the whole target.
    EXPECT_EQ(pixel(0, 0), Pixel({0, 255, 0, 255}));
}

// Textures and samplers kept in a local structure and handed to a helper: code that has to be legalised on its
// way to GLSL.
TEST_F(DeviceTest, HelperSamplesTheTextureAndSamplerItIsGiven)
{
    context().setShaderResource(
        gpu::ShaderStage::Pixel, 0,
        makeTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    const gpu::ShaderCodePtr code = compile("ps_tap", "ps_4_0");
    ASSERT_NE(code, nullptr);
    context().setPixelShader(device->createPixelShader(code));

    drawRect(0, 0, Width, Height);

    // The helper reads with the coordinates swapped: top right shows the bottom-left texel.
    EXPECT_EQ(pixel(6, 1), Pixel({0, 0, 255, 255}));
    // Pixel (1, 6) has coordinates (0.19, 0.81); swapped to (0.81, 0.19) they fall in the
    // top-right texel, green.
    EXPECT_EQ(pixel(1, 6), Pixel({0, 255, 0, 255}));
}

TEST_F(DeviceTest, ConstantBufferBytesFollowDirect3DPacking)
{
    // The float after the matrix shares its last register, each array element takes a register, and the
    // float2 after the array fills the rest of the last element's register.
    float packed[32] = {};
    packed[0] = 0.5f;    // scale
    // Indices count floats, four to a register. The matrix starts on register 1 although scale
    // fills only float 0, and each column takes a register. A vector multiplied from the left is
    // dotted with the columns, so a 1 in column 0, row 1 sends green to red.
    packed[4 + 1] = 1;   // mixing, column 0: out.r = in.g
    packed[8 + 2] = 1;   // column 1: out.g = in.b
    packed[12 + 0] = 1;  // column 2: out.b = in.r
    packed[15] = 0.125f; // afterMatrix
    // Large enough to push red to 255 if the shader read element 0 in place of element 1.
    packed[16] = 0.9f;   // weights[0], unused
    packed[20] = 0.25f;  // weights[1]
    packed[24] = 0.5f;   // weights[2]
    packed[25] = 0.25f;  // offset.x
    packed[26] = 0.125f; // offset.y
    // A float4 may not straddle two registers: after offset ends at float 26, tint skips float 27
    // and starts at 28, which puts its third component at 30.
    packed[30] = 0.25f;  // tint.b
    auto constants = device->createBuffer({sizeof(packed), gpu::Usage::Default, gpu::BindConstantBuffer}, packed);
    context().setConstantBuffer(gpu::ShaderStage::Pixel, 1, constants);
    context().setShaderResource(gpu::ShaderStage::Pixel, 0, makeTexture(1, 1, {255, 128, 0, 255}));
    context().setPixelShader(device->createPixelShader(compile("ps_packed", "ps_4_0")));

    // In bytes: red is 0.502 · 0.5 + 0.25 = 0.501, so 128; green is 0.125, so 32; blue is 0.75, so
    // 191; alpha is 0.875, so 223.
    drawRect(0, 0, Width, Height);

    // r = g·0.5 + 0.25, g = b·0.5 + 0.125, b = r·0.5 + 0.25, a = 0.5 + 0.25 + 0.125
    expectNear(pixel(4, 4), {128, 32, 191, 223});

    // Changes the local array only; the buffer follows with updateSubresource. It stays bound
    // throughout, and the next draw must already use the new bytes: red falls to 0.251 · 255 = 64.
    packed[20] = 0.0f;
    context().updateSubresource(constants, packed);
    drawRect(0, 0, Width, Height);
    expectNear(pixel(4, 4), {64, 32, 191, 223});
}

// OpenGL objects are filled by binding them first, so creating one between two draws could
// displace what the context believes is bound.
TEST_F(DeviceTest, CreatingResourcesKeepsTheBindingsOfTheDraw)
{
    context().setShaderResource(gpu::ShaderStage::Pixel, 0, makeTexture(1, 1, {0, 0, 255, 255}));
    context().setPixelShader(textureShader);
    drawRect(0, 0, Width, Height);

    // The returned pointers are dropped at once, so letting go of the new objects must not disturb
    // the bindings either.
    makeTexture(1, 1, {255, 0, 0, 255});
    makeTarget(2, 2);
    device->createBuffer({64, gpu::Usage::Dynamic, gpu::BindVertexBuffer});
    // Only row 0 is drawn again, and it is the row checked: a red texture left in the slot would
    // show there.
    drawRect(0, 0, Width, 1, {255, 255, 255, 255});

    EXPECT_EQ(pixel(0, 0), Pixel({0, 0, 255, 255}));
}

TEST_F(DeviceTest, SamplerStateChoosesAddressing)
{
    struct Case {
        gpu::AddressMode mode;
        Pixel rightHalf; // of a red-blue texture sampled over u = 0..2
    };
    const Case cases[] = {{gpu::AddressMode::Wrap, {255, 0, 0, 255}}, {gpu::AddressMode::Clamp, {0, 0, 255, 255}}};
    context().setShaderResource(gpu::ShaderStage::Pixel, 0, makeTexture(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    context().setPixelShader(device->createPixelShader(compile("ps_tex_twice", "ps_4_0")));
    // Only the sampler changes between the cases while the texture stays bound, so addressing has
    // to follow the sampler slot and not the texture.
    for(const Case& c : cases) {
        context().setSampler(gpu::ShaderStage::Pixel, 0,
                             device->createSamplerState({gpu::Filter::Point, c.mode, c.mode}));
        drawRect(0, 0, Width, Height);
        EXPECT_EQ(pixel(0, 0), Pixel({255, 0, 0, 255}));
        // Pixel 5 samples at u = 5.5 / 8 · 2 = 1.375. Wrapped, that is 0.375, the red texel;
        // clamped, it is the right edge, the blue one.
        EXPECT_EQ(pixel(5, 0), c.rightHalf) << int(c.mode);
    }
}

// Direct3D reads zero in all four channels from an empty slot, whereas an incomplete texture in
// OpenGL gives an alpha of 1.
TEST_F(DeviceTest, UnboundTextureSlotSamplesTransparentBlack)
{
    // White, so that the zeros checked below can only come from the draw and not from the
    // fixture's clear.
    context().clearRenderTargetView(target, {1, 1, 1, 1});
    context().setPixelShader(textureShader);

    drawRect(0, 0, Width, Height);

    EXPECT_EQ(pixel(4, 4), Pixel({0, 0, 0, 0}));
}

TEST_F(DeviceTest, BlendStateMixesSourceOverDestination)
{
    gpu::BlendDesc alpha;
    alpha.blendEnable = true;
    alpha.srcBlend = gpu::Blend::SrcAlpha;
    alpha.destBlend = gpu::Blend::InvSrcAlpha;
    // With SrcAlpha here the source alpha would be squared, and the result would be 0.25 + 0.5 =
    // 0.75 instead of opaque.
    alpha.srcBlendAlpha = gpu::Blend::One;
    alpha.destBlendAlpha = gpu::Blend::InvSrcAlpha;
    context().clearRenderTargetView(target, {0, 0, 1, 1});
    context().setBlendState(device->createBlendState(alpha));

    // Source alpha is 128 / 255 = 0.502: red becomes 0.502 · 255 = 128, blue keeps 0.498 · 255 =
    // 127, and alpha is 0.502 + 0.498 = 1.
    drawRect(0, 0, Width, Height, {255, 0, 0, 128});

    expectNear(pixel(2, 2), {128, 0, 127, 255});
}

TEST_F(DeviceTest, WriteMaskKeepsMaskedChannels)
{
    gpu::BlendDesc colourOnly;
    colourOnly.writeMask = gpu::ColorWriteRed | gpu::ColorWriteGreen | gpu::ColorWriteBlue;
    // The alpha of 0.5 is stored as 128 and has to survive a draw whose own alpha is 255.
    context().clearRenderTargetView(target, {0, 0, 0, 0.5f});
    context().setBlendState(device->createBlendState(colourOnly));

    drawRect(0, 0, Width, Height, {10, 20, 30, 255});

    EXPECT_EQ(pixel(0, 0), Pixel({10, 20, 30, 128}));
}

TEST_F(DeviceTest, ScissorRectLimitsDrawsWhenEnabled)
{
    context().setRasterizerState(device->createRasterizerState({gpu::CullMode::None, false, true}));
    // Left, top, right, bottom, with the last two exclusive: columns 2 and 3, rows 1 and 2. The
    // rectangle is off centre on purpose of the check below: counted from the bottom it would
    // cover rows 5 and 6.
    context().setScissorRect({2, 1, 4, 3});

    drawRect(0, 0, Width, Height, {0, 255, 0, 255});

    const std::vector<std::uint8_t> pixels = readBack(target->getTexture());
    for(int y = 0; y < Height; ++y) {
        for(int x = 0; x < Width; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[(y * Width + x) * 4 + 1], inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(DeviceTest, BackFacesFollowClockwiseFrontConvention)
{
    struct Case {
        gpu::CullMode cull;
        bool frontCounterClockwise;
        bool drawn; // of a quad whose strip is clockwise on screen
    };
    // The strip is clockwise and thus front-facing by default, so culling back faces keeps it and
    // culling front faces removes it. Declaring counter-clockwise as front turns it into a back
    // face.
    const Case cases[] = {
        {gpu::CullMode::Back, false, true},
        {gpu::CullMode::Front, false, false},
        {gpu::CullMode::Back, true, false},
        {gpu::CullMode::None, true, true},
    };
    for(const Case& c : cases) {
        // Needed in every round, or the white of a case that draws would remain for one that must
        // not.
        context().clearRenderTargetView(target, {0, 0, 0, 0});
        context().setRasterizerState(device->createRasterizerState({c.cull, c.frontCounterClockwise, false}));
        drawRect(0, 0, Width, Height, {255, 255, 255, 255});
        EXPECT_EQ(pixel(4, 4)[0], c.drawn ? 255 : 0)
            << "cull " << int(c.cull) << " front ccw " << c.frontCounterClockwise;
    }
}

TEST_F(DeviceTest, RenderTargetSwitchUnbindsItsTextureFromSampling)
{
    auto offscreen = makeTarget(4, 4);
    context().setRenderTarget(offscreen);
    context().setViewport({0, 0, 4, 4});
    context().clearRenderTargetView(offscreen, {0, 0, 1, 1});
    // The viewport constants still say 8 × 8: this fills the top-left 2 × 2 of the small target.
    drawRect(0, 0, 4, 4, {255, 0, 0, 255});
    EXPECT_EQ(pixel(0, 0, offscreen), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixel(3, 3, offscreen), Pixel({0, 0, 255, 255}));

    // Drawn as a texture into the main target...
    context().setRenderTarget(target);
    // Changing the target does not bring its viewport along; 4 × 4 would still apply.
    context().setViewport({0, 0, Width, Height});
    context().setShaderResource(gpu::ShaderStage::Pixel, 0, device->createShaderResourceView(offscreen->getTexture()));
    context().setPixelShader(textureShader);
    drawRect(0, 0, Width, Height);
    // The 4 × 4 image is doubled in size: pixel (1, 1) shows its texel (0, 0), and pixel (6, 6)
    // its texel (3, 3).
    EXPECT_EQ(pixel(1, 1), Pixel({255, 0, 0, 255}));
    EXPECT_EQ(pixel(6, 6), Pixel({0, 0, 255, 255}));

    // ...then made the target again: the slot no longer holds it.
    context().setRenderTarget(offscreen);
    // Direct3D does not let a texture be read and written at once; binding it as output empties
    // the slots that read it.
    EXPECT_EQ(context().getShaderResource(gpu::ShaderStage::Pixel, 0), nullptr);
}

TEST_F(DeviceTest, UpdateSubresourceReplacesOnlyTheBox)
{
    const std::vector<std::uint8_t> black(4 * 4 * 4, 0);
    auto view = makeTexture(4, 4, black);
    const std::uint8_t white[2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255};
    // Left, top, right, bottom, the last two exclusive: texels 1 and 2 of row 2.
    const gpu::Box box{1, 2, 3, 3};
    // The 8 is the distance between source rows in bytes, here two texels of four bytes.
    context().updateSubresource(view->getTexture(), &box, white, 8);

    const std::vector<std::uint8_t> pixels = readBack(view->getTexture());
    for(int y = 0; y < 4; ++y) {
        for(int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[(y * 4 + x) * 4], (y == 2 && (x == 1 || x == 2)) ? 255 : 0) << x << "," << y;
    }
}

// OpenGL calls need a context current on the calling thread, so a release elsewhere can only leave
// the name for the device to delete later.
TEST_F(DeviceTest, ObjectDroppedOnAnotherThreadIsReleasedAtCollect)
{
    auto texture = device->createTexture2D({2, 2});
    // Taken before the move, which leaves the local pointer empty.
    const GLuint name = texture->getName();
    // The lambda holds the only reference, and the join makes sure it is gone before the check.
    std::thread([dropped = std::move(texture)]() mutable { dropped.reset(); }).join();
    EXPECT_TRUE(glIsTexture(name));

    device->collectReleased();

    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(DeviceTest, ReleasingAShaderDeletesItsPrograms)
{
    drawRect(0, 0, 1, 1);
    // Programs belong to a pair of shaders; this is the one for the pair just drawn with.
    const GLuint program = device->getPrograms().get(*vertexShader, *colorShader)->program;
    ASSERT_TRUE(glIsProgram(program));

    // Both steps are needed before the release: the binding must no longer hold the shader, and
    // OpenGL keeps a deleted program alive for as long as it is the current one.
    context().setPixelShader(textureShader);
    drawRect(0, 0, 1, 1);
    colorShader.reset();

    EXPECT_FALSE(glIsProgram(program));
}

// The shader also reads COLOR and TEXCOORD, which this layout does not supply; creation answers
// with null.
TEST_F(DeviceTest, InputLayoutNeedsAnElementForEveryShaderInput)
{
    const gpu::ShaderCodePtr vertexCode = compile("vs_main", "vs_4_0");

    EXPECT_EQ(device->createInputLayout({{"POSITION", 0, gpu::Format::R32G32Float, 0}}, *vertexCode), nullptr);
}

TEST_F(DeviceTest, SwapChainPresentsAndResizesWithoutDisturbingState)
{
    // A size of zero is raised to 1, so a buffer to draw into exists from the start.
    gpu::SwapChain swapChain(*device, window(), 0, 0);
    EXPECT_EQ(swapChain.getWidth(), 1);
    swapChain.resizeBuffers(64, 32);
    ASSERT_EQ(swapChain.getWidth(), 64);
    ASSERT_EQ(swapChain.getHeight(), 32);
    // Fetched after the resize, so the view belongs to the buffer of the new size.
    auto backBuffer = device->createRenderTargetView(swapChain.getBuffer());
    context().setRenderTarget(backBuffer);
    context().setViewport({0, 0, 64, 32});
    context().clearRenderTargetView(backBuffer, {0, 1, 0, 1});
    drawRect(0, 0, Width, Height / 2, {255, 0, 0, 255}); // the top half: the constants say 8 × 8

    swapChain.present(0);
    // The window's framebuffer keeps its rows bottom first: its last row shows the buffer's top.
    std::uint8_t windowRows[2][4] = {};
    // Goes past the device to read the window itself, framebuffer 0, and leaves that bound for
    // reading when the next rectangle is drawn.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, windowRows[0]);
    glReadPixels(0, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, windowRows[1]);
    // No state is set again after presenting, so this must still land in the back buffer: one
    // eighth of each side, 8 × 4 pixels at the top left.
    drawRect(0, 0, 1, 1, {0, 0, 255, 255});

    // Only the offscreen driver's surface keeps what was presented; a real window's may not after a swap.
    if(std::string(SDL_GetCurrentVideoDriver()) == "offscreen") {
        EXPECT_EQ(Pixel({windowRows[0][0], windowRows[0][1], windowRows[0][2], windowRows[0][3]}),
                  Pixel({0, 255, 0, 255}));
        EXPECT_EQ(Pixel({windowRows[1][0], windowRows[1][1], windowRows[1][2], windowRows[1][3]}),
                  Pixel({255, 0, 0, 255}));
    }
    EXPECT_EQ(pixel(0, 0, backBuffer), Pixel({0, 0, 255, 255}));
    // Still green from before, so presenting has kept the buffer's contents.
    EXPECT_EQ(pixel(63, 31, backBuffer), Pixel({0, 255, 0, 255}));
}

}
