/*
 * Checks the translation of HLSL to GLSL without a device, through the code and the error text
 * that compile returns. Successful results are examined for what the device later needs: input
 * semantics, texture and sampler pairs, names shared between stages, and constant buffer offsets.
 * Failures must give no code and a message instead.
 */
#include <framework/graphics/device/shadercompiler.h>

#include <gtest/gtest.h>

#include <set>

namespace {

// Has irregularities on purpose of the checks: a semantic index of 1 on the input, a gap between
// the texture registers, and one texture read through two samplers.
constexpr const char* Source = R"(
struct VSIn { float2 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD1; };
struct VSOut { float4 pos : SV_Position; float4 color : COLOR0; float2 uv : TEXCOORD0; };
VSOut vs_main(VSIn i)
{
    VSOut o;
    o.pos = float4(i.pos, 0, 1);
    o.color = i.color;
    o.uv = i.uv;
    return o;
}
Texture2D first : register(t0);
Texture2D second : register(t2);
SamplerState clamped : register(s0);
SamplerState wrapped : register(s1);
float4 ps_main(VSOut i) : SV_Target
{
    return first.Sample(clamped, i.uv) + second.Sample(wrapped, i.uv) + second.Sample(clamped, i.uv);
}
)";

TEST(ShaderCompilerTest, FailureGivesTheCompilersMessage)
{
    auto result = gpu::ShaderCompiler::compile("float4 ps_main() : SV_Target { return missing; }", "broken.hlsl",
                                               "ps_main", "ps_4_0");

    EXPECT_EQ(result.code, nullptr);
    // The source name passed to compile has to turn up in the message, so that an error can be
    // traced to its shader.
    EXPECT_NE(result.errors.find("broken.hlsl"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("missing"), std::string::npos) << result.errors;
}

TEST(ShaderCompilerTest, RefusesUnknownProfileAndMissingEntryPoint)
{
    // The entry point exists, so only the profile can be the reason for refusal.
    EXPECT_NE(gpu::ShaderCompiler::compile(Source, "s", "vs_main", "cs_5_0").errors, "");
    auto result = gpu::ShaderCompiler::compile(Source, "s", "no_such_entry", "ps_4_0");
    EXPECT_EQ(result.code, nullptr);
    EXPECT_NE(result.errors, "");
}

TEST(ShaderCompilerTest, RefusesRegistersBeyondTheDevicesSlots)
{
    // The device keeps 16 slots of each register kind per stage; a higher register would index past them.
    const char* sources[] = {
        "cbuffer C : register(b16) { float4 v; }; float4 ps_main() : SV_Target { return v; }",
        "Texture2D t : register(t16); SamplerState s : register(s0);"
        " float4 ps_main() : SV_Target { return t.Sample(s, float2(0, 0)); }",
        "Texture2D t : register(t0); SamplerState s : register(s16);"
        " float4 ps_main() : SV_Target { return t.Sample(s, float2(0, 0)); }",
    };
    // Each source goes one past the last slot, 15, with one kind of register: constants, texture,
    // sampler.
    for(const char* source : sources) {
        auto result = gpu::ShaderCompiler::compile(source, "high", "ps_main", "ps_4_0");
        EXPECT_EQ(result.code, nullptr) << source;
        EXPECT_NE(result.errors.find("16"), std::string::npos) << result.errors;
    }
    // The counterpart to the loop: 15 is still a valid slot for both kinds.
    const char* highest = "Texture2D t : register(t15); SamplerState s : register(s15);"
                          " float4 ps_main() : SV_Target { return t.Sample(s, float2(0, 0)); }";
    EXPECT_NE(gpu::ShaderCompiler::compile(highest, "highest", "ps_main", "ps_4_0").code, nullptr);
}

TEST(ShaderCompilerTest, SameSourceIsTranslatedOnce)
{
    auto first = gpu::ShaderCompiler::compile(Source, "a", "ps_main", "ps_4_0");
    // Only the source name differs, and that must not lead to a second translation; a different
    // entry point must.
    auto again = gpu::ShaderCompiler::compile(Source, "b", "ps_main", "ps_4_0");
    auto otherEntry = gpu::ShaderCompiler::compile(Source, "a", "vs_main", "vs_4_0");

    ASSERT_NE(first.code, nullptr);
    EXPECT_EQ(first.code, again.code);
    EXPECT_NE(first.code, otherEntry.code);
}

TEST(ShaderCompilerTest, VertexInputsKeepTheirSemantics)
{
    auto result = gpu::ShaderCompiler::compile(Source, "s", "vs_main", "vs_4_0");
    ASSERT_NE(result.code, nullptr) << result.errors;

    std::vector<std::pair<std::string, int>> semantics;
    for(const gpu::ShaderInput& input : result.code->inputs)
        semantics.emplace_back(input.semanticName, input.semanticIndex);
    // The digits at the end of a semantic become its index, TEXCOORD1 giving 1, and a semantic
    // without digits has index 0. The order is that of the declaration.
    EXPECT_EQ(semantics, (std::vector<std::pair<std::string, int>>{{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 1}}));
}

TEST(ShaderCompilerTest, EachTextureAndSamplerPairGetsItsOwnUnit)
{
    auto result = gpu::ShaderCompiler::compile(Source, "s", "ps_main", "ps_4_0");
    ASSERT_NE(result.code, nullptr) << result.errors;

    // Collected in sets, so the order in which the compiler lists the pairs does not matter.
    std::set<std::pair<int, int>> pairs;
    std::set<int> units;
    for(const gpu::ShaderSampler& sampler : result.code->samplers) {
        pairs.emplace(sampler.textureSlot, sampler.samplerSlot);
        units.insert(sampler.unit);
        EXPECT_NE(result.code->glsl.find("uniform sampler2D " + sampler.uniformName), std::string::npos);
    }
    // A GLSL sampler2D joins texture and sampling state, so the second texture, read through two
    // samplers, needs two uniforms. With the first that makes three pairs on three separate units.
    EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 0}, {2, 1}, {2, 0}}));
    EXPECT_EQ(units.size(), 3u);
}

// GLSL 3.30 joins the stages by variable name, so both must derive the same name from a location
// although they are compiled apart.
TEST(ShaderCompilerTest, StagesMeetThroughLocationNames)
{
    auto vertex = gpu::ShaderCompiler::compile(Source, "s", "vs_main", "vs_4_0");
    auto pixel = gpu::ShaderCompiler::compile(Source, "s", "ps_main", "ps_4_0");
    ASSERT_TRUE(vertex.code && pixel.code);

    // The pixel shader reads only the texture coordinate (location 1); the colour is dropped from it.
    EXPECT_NE(vertex.code->glsl.find("out vec4 io_loc0;"), std::string::npos) << vertex.code->glsl;
    EXPECT_NE(vertex.code->glsl.find("out vec2 io_loc1;"), std::string::npos) << vertex.code->glsl;
    EXPECT_NE(pixel.code->glsl.find("in vec2 io_loc1;"), std::string::npos) << pixel.code->glsl;
}

TEST(ShaderCompilerTest, StructuresAndRowMajorMatricesFollowDirect3DPacking)
{
    // lights[0] at 16 (stride 32: a 20-byte structure), lights[1] at 48, tail on the register after the
    // array (80), rm's rows at 96 and 112, last in the free fourth component of rm's second row (124).
    const char* source = R"(
struct Light { float3 dir; float power; float extra; };
cbuffer Lights : register(b2) { float a; Light lights[2]; float tail; row_major float2x3 rm; float last; };
float4 ps_main() : SV_Target
{
    return float4(lights[1].dir.y, lights[1].extra, tail, last) + mul(float2(1, 2), rm).xyzx;
}
)";
    auto result = gpu::ShaderCompiler::compile(source, "lights", "ps_main", "ps_4_0");
    ASSERT_NE(result.code, nullptr) << result.errors;

    // The register is the byte offset divided by 16, the component the remainder divided by 4.
    // lights[1].dir.y is at 48 + 4 = 52, register 3, component y; extra at 48 + 16 = 64 is
    // register 4, x; last at 124 is register 7, w.
    for(const char* access : {"ps_cb2[3].y", "ps_cb2[4].x", "ps_cb2[5].x", "ps_cb2[7].w", "ps_cb2[6].xyz"})
        EXPECT_NE(result.code->glsl.find(access), std::string::npos) << access << "\n" << result.code->glsl;
}

}
