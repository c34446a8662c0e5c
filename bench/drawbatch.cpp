// A 1280 × 720 frame of 5000 sprites of 32 × 32 pixels from 50 textures (runs of 100 quads per texture), drawn
// four ways, anchor first:
// - hand-written GL: all quads in one vertex buffer upload, one draw call per texture change;
// - immediate: the draw batcher, queued between begin and flush, one painter call per run;
// - replayed: the same frame recorded into a render-worker draw queue (no atlas), replayed through the batcher;
// - atlas: the frame as a map floor queue, its images copied into the atlas once and drawn from there by the draw
//   cache in one call.
// Each frame ends with glFinish, so the rasteriser's work is counted. "x_anchor" is the time per frame over the
// hand-written loop's, "x_immediate" over the immediate batcher's; "draws" the painter calls per frame. Recording
// a frame (the render worker's share) is timed on its own. Runs on Mesa's software rasteriser under SDL's
// offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <framework/graphics/atlas.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/texturekorin.h>

#include "handwrittenquads.h"
#include "savedglstate.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int TargetWidth = 1280;
constexpr int TargetHeight = 720;
constexpr int SpriteSide = 32;
constexpr int SpriteCount = 5000;
constexpr int TextureCount = 50;

struct Sprite {
    Rect dest;
    int texture;
};

struct Frame {
    std::unique_ptr<gpu::Device> device;
    gpu::Texture2DPtr targetTexture;
    gpu::RenderTargetViewPtr targetView;
    std::vector<ImagePtr> images;
    std::vector<TexturePtr> textures;
    std::vector<Sprite> sprites;
};

ImagePtr spriteImage(int seed)
{
    ImagePtr image(new Image(Size(SpriteSide, SpriteSide)));
    std::vector<std::uint8_t>& pixels = image->getPixels();
    for(std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? ((i / 4) % 5 == 0 ? 0 : 255) : i * 7 + seed * 31);
    return image;
}

Frame* frame()
{
    static Frame* const made = []() -> Frame* {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if(!window || !SDL_GL_CreateContext(window))
            return nullptr;
        auto* f = new Frame;
        f->device = gpu::Device::create();
        if(!f->device)
            return nullptr;
        korinSetShared(f->device.get(), &f->device->getImmediateContext(), nullptr);
        g_graphics.init();
        g_atlas.init();
        f->targetTexture = f->device->createTexture2D(
            {TargetWidth, TargetHeight, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
        f->targetView = f->device->createRenderTargetView(f->targetTexture);
        for(int i = 0; i < TextureCount; ++i) {
            f->images.push_back(spriteImage(i));
            f->textures.emplace_back(new TextureKorin(f->images.back()));
        }
        std::uint32_t noise = 12345;
        for(int i = 0; i < SpriteCount; ++i) {
            noise = noise * 1664525 + 1013904223;
            const Point corner(static_cast<int>((noise >> 8) % (TargetWidth - SpriteSide)),
                               static_cast<int>((noise >> 20) % (TargetHeight - SpriteSide)));
            f->sprites.push_back({Rect(corner, Size(SpriteSide, SpriteSide)), i * TextureCount / SpriteCount});
        }
        return f;
    }();
    return made;
}

// Milliseconds per frame of the anchor and of the immediate batcher, set by their runs, which come first.
double s_anchorMillis = 0;
double s_immediateMillis = 0;

const Rect SpriteSource(0, 0, SpriteSide, SpriteSide);

DrawQueuePtr recordFrame(Frame& f, bool mapFloor)
{
    auto queue = std::make_shared<DrawQueue>(mapFloor ? 512 : 4096);
    queue->setClearAfterDraw(false);
    queue->setUseCache(mapFloor);
    for(const Sprite& sprite : f.sprites)
        queue->addItem(std::make_unique<DrawQueueItemTexturedRect>(sprite.dest, f.textures[sprite.texture],
                                                                   SpriteSource, Color::white));
    return queue;
}

// Runs the frame while timing it, then reports its counters.
template <typename DrawFrame>
double runFrames(benchmark::State& state, Frame& f, DrawFrame drawFrame, bool againstImmediate = true)
{
    g_painterKorin->refreshState();
    f.device->getImmediateContext().setRenderTarget(f.targetView);
    g_painter->setResolution(Size(TargetWidth, TargetHeight));
    const int64_t callsBefore = g_painter->getDrawCalls();
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        drawFrame();
        glFinish();
    }
    const double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
    f.device->getImmediateContext().setRenderTarget(nullptr);
    state.counters["draws"] =
        static_cast<double>(g_painter->getDrawCalls() - callsBefore) / static_cast<double>(state.iterations());
    if(s_anchorMillis > 0)
        state.counters["x_anchor"] = millis / s_anchorMillis;
    if(againstImmediate && s_immediateMillis > 0)
        state.counters["x_immediate"] = millis / s_immediateMillis;
    state.SetItemsProcessed(state.iterations() * SpriteCount);
    return millis;
}

void BM_HandWrittenSprites(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // Built once: the loop measures the upload and the draws.
    std::vector<float> vertices;
    std::vector<std::pair<int, GLint>> runs;
    for(const Sprite& sprite : f->sprites) {
        if(runs.empty() || runs.back().first != sprite.texture)
            runs.emplace_back(sprite.texture, static_cast<GLint>(vertices.size() / 4));
        HandWrittenQuads::addQuad(vertices, static_cast<float>(sprite.dest.left()),
                                  static_cast<float>(sprite.dest.top()), SpriteSide);
    }
    const GLint vertexCount = static_cast<GLint>(vertices.size() / 4);

    glActiveTexture(GL_TEXTURE0);
    SavedGlState saved;
    const HandWrittenQuads quads(f->targetView->getFramebuffer(), TargetWidth, TargetHeight);
    std::vector<GLuint> textures(TextureCount);
    glGenTextures(TextureCount, textures.data());
    for(int i = 0; i < TextureCount; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SpriteSide, SpriteSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     f->images[i]->getPixels().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    if(!quads.linked()) {
        state.SkipWithError("hand-written program did not link");
    } else {
        const auto start = std::chrono::steady_clock::now();
        for(auto _ : state) {
            quads.upload(vertices);
            for(std::size_t run = 0; run < runs.size(); ++run) {
                const GLint first = runs[run].second;
                const GLint end = run + 1 < runs.size() ? runs[run + 1].second : vertexCount;
                glBindTexture(GL_TEXTURE_2D, textures[runs[run].first]);
                glDrawArrays(GL_TRIANGLES, first, end - first);
            }
            glFinish();
        }
        s_anchorMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
        state.counters["draws"] = static_cast<double>(runs.size());
    }
    state.SetItemsProcessed(state.iterations() * SpriteCount);
    glDeleteTextures(TextureCount, textures.data());
}

void BM_ImmediateBatcherSprites(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    s_immediateMillis = runFrames(
        state, *f,
        [f] {
            g_batcher.begin();
            for(const Sprite& sprite : f->sprites)
                g_batcher.addTexturedRect(sprite.dest, f->textures[sprite.texture], SpriteSource, Color::white);
            g_batcher.flush();
        },
        false);
}

void BM_ReplayedFrameSprites(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const DrawQueuePtr queue = recordFrame(*f, false);
    runFrames(state, *f, [&queue] {
        g_batcher.begin();
        queue->drawSegment(0);
        g_batcher.flush();
    });
}

void BM_AtlasFloorSprites(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const DrawQueuePtr queue = recordFrame(*f, true);
    runFrames(state, *f, [&queue] {
        g_atlas.flushClear();
        g_batcher.begin();
        queue->draw(DrawQueue::DrawAndClear);
        g_batcher.flush();
    });
}

void BM_RecordFrameSprites(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    for(auto _ : state)
        benchmark::DoNotOptimize(recordFrame(*f, false));
    state.SetItemsProcessed(state.iterations() * SpriteCount);
}

}

BENCHMARK(BM_HandWrittenSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ImmediateBatcherSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReplayedFrameSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AtlasFloorSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RecordFrameSprites)->Unit(benchmark::kMillisecond)->UseRealTime();
