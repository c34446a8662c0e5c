// The painter drawing N textured 32 × 32 quads into a 1280 × 720 target, one draw call each, against a
// hand-written GL loop that draws the same quads with one vertex buffer upload and one draw call. A frame
// ends with glFinish, so the rasteriser's work is counted. Runs on Mesa's software rasteriser under SDL's
// offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/texturekorin.h>

#include "handwrittenquads.h"
#include "offscreengpu.h"
#include "savedglstate.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int TargetWidth = 1280;
constexpr int TargetHeight = 720;
constexpr int QuadSide = 32;

// The GPU set-up and the quad texture, made once and kept until the process ends.
struct Scene : OffscreenGpu {
    TexturePtr texture;
    ImagePtr image;
};

ImagePtr quadImage()
{
    ImagePtr image(new Image(Size(QuadSide, QuadSide)));
    std::vector<std::uint8_t>& pixels = image->getPixels();
    for(std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 128 + i % 128 : i * 7);
    return image;
}

Scene* scene()
{
    static Scene* const made = []() -> Scene* {
        auto* s = new Scene;
        if(!initOffscreenGpu(*s, TargetWidth, TargetHeight))
            return nullptr;
        s->image = quadImage();
        s->texture = TexturePtr(new TextureKorin(s->image));
        return s;
    }();
    return made;
}

// Top-left corners spread over the target, the same for both loops.
std::vector<Point> positions(int count)
{
    std::vector<Point> points(static_cast<std::size_t>(count));
    std::uint32_t noise = 12345;
    for(Point& point : points) {
        noise = noise * 1664525 + 1013904223;
        point = Point(static_cast<int>((noise >> 8) % (TargetWidth - QuadSide)),
                      static_cast<int>((noise >> 20) % (TargetHeight - QuadSide)));
    }
    return points;
}

void BM_PainterTexturedQuads(benchmark::State& state)
{
    Scene* s = scene();
    if(!s) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const std::vector<Point> points = positions(static_cast<int>(state.range(0)));
    PainterKorin* painter = g_painterKorin;
    painter->refreshState();
    s->device->getImmediateContext().setRenderTarget(s->targetView);
    painter->setResolution(Size(TargetWidth, TargetHeight));
    const Rect source(0, 0, QuadSide, QuadSide);
    for(auto _ : state) {
        for(const Point& point : points)
            painter->drawTexturedRect(Rect(point, Size(QuadSide, QuadSide)), s->texture, source);
        glFinish();
    }
    s->device->getImmediateContext().setRenderTarget(nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HandWrittenTexturedQuads(benchmark::State& state)
{
    Scene* s = scene();
    if(!s) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // Position and texture coordinate, two triangles a quad, built once: the loop measures the upload.
    std::vector<float> vertices;
    for(const Point& point : positions(static_cast<int>(state.range(0))))
        HandWrittenQuads::addQuad(vertices, static_cast<float>(point.x), static_cast<float>(point.y), QuadSide);
    const GLsizei vertexCount = static_cast<GLsizei>(vertices.size() / 4);

    glActiveTexture(GL_TEXTURE0);
    SavedGlState saved;
    const HandWrittenQuads quads(s->targetView->getFramebuffer(), TargetWidth, TargetHeight);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, QuadSide, QuadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 s->image->getPixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    if(!quads.linked())
        state.SkipWithError("hand-written program did not link");
    else
        for(auto _ : state) {
            quads.upload(vertices);
            glDrawArrays(GL_TRIANGLES, 0, vertexCount);
            glFinish();
        }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    glDeleteTextures(1, &texture);
}

}

BENCHMARK(BM_PainterTexturedQuads)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenTexturedQuads)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
