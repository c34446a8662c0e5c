// A corruption session from its start to ready on g_map: read both corruption programs, translate them and
// compile them through the device on the graphics thread, register them and complete the session. The anchor
// compiles the GLSL those programs translate to straight through GL on the same context. Both run in turn
// within each iteration, so drift slows them alike: "x_anchor" is ours over the anchor, from sums over the same
// iterations, and "graphics_ms" the time the graphics thread is held per load. Warm reuses the process's
// translations; cold changes the sources each iteration, so every load translates afresh.
#include "offscreengpu.h"
#include "searchedfolder.h"

#include <client/effectsruntime/shadermanager.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/device/shadercompiler.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/paintershaderprogram.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// A world program and an outfit program of the size the shipped ones have: a few noise octaves and blends.
const std::string MapSource = R"(//!quad-margin 2
float hash(float2 p) { return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }
float noise(float2 p)
{
    float2 i = floor(p), f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(hash(i), hash(i + float2(1, 0)), u.x), lerp(hash(i + float2(0, 1)), hash(i + float2(1, 1)), u.x), u.y);
}
float4 calculatePixel()
{
    float4 base = u_Tex0.Sample(u_Smp0, v_TexCoord) * u_Color;
    float n = 0.0, a = 0.5;
    float2 p = v_FragCoord.xy / 64.0 + u_Time * u_FxParams0.w;
    for(int i = 0; i < 4; ++i) { n += a * noise(p); p *= 2.0; a *= 0.5; }
    float3 tint = lerp(u_FxColor0.rgb, u_FxColor1.rgb, n);
    float fog = u_FxParams0.y * n;
    base.rgb = lerp(base.rgb, tint, u_FxParams0.x * 0.5) * (1.0 - fog) + u_FxColor2.rgb * fog;
    return base;
}
)";
const std::string OutfitSource = R"(//!mask-pass
float4 calculatePixel()
{
    float4 c = u_Tex0.Sample(u_Smp0, v_TexCoord);
    float edge = 0.0;
    for(int i = -1; i <= 1; ++i)
        for(int j = -1; j <= 1; ++j)
            edge += u_Tex0.Sample(u_Smp0, v_TexCoord + float2(i, j) * u_TexelSize).a;
    edge = saturate(edge / 9.0 - c.a);
    return float4(lerp(c.rgb, float3(0.6, 0.1, 0.9), edge), max(c.a, edge)) * u_Color;
}
)";

struct Scene {
    OffscreenGpu gpu;
    std::filesystem::path folder;
    std::string mapGlsl, outfitGlsl;
};

Scene* scene()
{
    static Scene s;
    static const bool ready = [] {
        // Mesa skips compiling a GLSL text it has seen before when its shader cache is on, which would leave the
        // anchor timing a hash lookup; with the cache off both sides compile for real.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if(!initOffscreenGpu(s.gpu, 64, 32) || !g_painterKorin)
            return false;
        s.folder = makeSearchedFolder("corruption");
        std::filesystem::create_directories(s.folder / "shaders");
        putStored(s.folder, "shaders/map_corrupted.hlsl", MapSource);
        putStored(s.folder, "shaders/outfit_corrupted.hlsl", OutfitSource);
        const auto glsl = [](const std::string& source) {
            const auto result = gpu::ShaderCompiler::compile(PainterShaderProgram::boilerplate() + source, "anchor",
                                                             "ps_main", "ps_4_0");
            return result.code ? result.code->glsl : std::string();
        };
        s.mapGlsl = glsl(MapSource);
        s.outfitGlsl = glsl(OutfitSource);
        return !s.mapGlsl.empty() && !s.outfitGlsl.empty();
    }();
    return ready ? &s : nullptr;
}

void compileGlsl(const std::string& text)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    benchmark::DoNotOptimize(status);
    glDeleteShader(shader);
}

void runLoads(benchmark::State& state, bool cold)
{
    Scene* s = scene();
    if(!s) {
        state.SkipWithError("no OpenGL 3.3 context or the programs do not translate");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration anchorTime{}, ourTime{}, graphicsTime{};
    int serial = 0;
    for(auto _ : state) {
        if(cold) {
            state.PauseTiming();
            const std::string mark = "// load " + std::to_string(++serial) + "\n";
            putStored(s->folder, "shaders/map_corrupted.hlsl", mark + MapSource);
            putStored(s->folder, "shaders/outfit_corrupted.hlsl", mark + OutfitSource);
            state.ResumeTiming();
        }
        auto start = Clock::now();
        compileGlsl(s->mapGlsl);
        compileGlsl(s->outfitGlsl);
        glFinish();
        anchorTime += Clock::now() - start;

        g_shaders.terminate();
        g_map.setCorruptionEnabled(false);
        start = Clock::now();
        g_map.setCorruptionEnabled(true);
        const auto graphicsStart = Clock::now();
        g_graphicsDispatcher.poll();
        glFinish();
        graphicsTime += Clock::now() - graphicsStart;
        g_dispatcher.poll();
        ourTime += Clock::now() - start;
        if(!g_map.isCorruptionReady() || !g_shaders.areCorruptionResourcesReady()) {
            state.SkipWithError("the corruption load did not complete");
            return;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["x_anchor"] = std::chrono::duration<double>(ourTime) / std::chrono::duration<double>(anchorTime);
    state.counters["graphics_ms"] = std::chrono::duration<double, std::milli>(graphicsTime).count() / iterations;
    state.counters["anchor_ms"] = std::chrono::duration<double, std::milli>(anchorTime).count() / iterations;
}

void BM_SessionToReadyWarm(benchmark::State& state)
{
    runLoads(state, false);
}

void BM_SessionToReadyCold(benchmark::State& state)
{
    runLoads(state, true);
}

}

BENCHMARK(BM_SessionToReadyWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionToReadyCold)->Unit(benchmark::kMillisecond);
