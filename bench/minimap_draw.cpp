// A minimap widget frame: a 256 × 256 view at scale 1 over 8 × 8 explored blocks of the surface floor, one block
// recoloured before every frame (a square of it changes colour through the map, so its picture is built again
// and uploaded), drawn at once by the UI manager; beside a hand-written loop that uploads the same block picture
// and draws the same visible block textures as quads in plain OpenGL 3.3. Frames end with glFinish; "x_anchor" is
// the time per frame over the anchor's. Runs on Mesa's software rasteriser under SDL's offscreen driver unless
// SDL_VIDEODRIVER says otherwise.
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/minimap.h>
#include <client/mapview/uiminimap.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/device/views.h>
#include <framework/graphics/painterkorin.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>

#include "handwrittenquads.h"
#include "offscreengpu.h"
#include "savedglstate.h"
#include "searchedfolder.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr int ViewSide = 256;
constexpr int Blocks = 8;
constexpr int FirstSquare = 1024;
const Position Camera(FirstSquare + Blocks * 32, FirstSquare + Blocks * 32, 7);

struct Scene : OffscreenGpu {
    UIMinimapPtr widget;
};

// Colours varying from square to square, as explored land does.
void explore(MinimapFloors& floors)
{
    for(int by = 0; by < Blocks; ++by) {
        for(int bx = 0; bx < Blocks; ++bx) {
            const int x = FirstSquare + bx * 64, y = FirstSquare + by * 64;
            MinimapBlock& block = floors[7][static_cast<std::uint32_t>((y / 64) * 1024 + x / 64)];
            for(int ty = 0; ty < 64; ++ty)
                for(int tx = 0; tx < 64; ++tx)
                    block.getTile(tx, ty) = {MinimapTile::Seen, static_cast<std::uint8_t>((tx / 4 + ty / 4 + bx) % 216),
                                             10};
            block.setExplored();
        }
    }
}

Scene* scene()
{
    static Scene* const made = []() -> Scene* {
        auto* s = new Scene;
        if(!initOffscreenGpu(*s, ViewSide, ViewSide))
            return nullptr;
        g_atlas.init();
        g_lua.init();
        registerUIManagerLuaFunctions();
        registerUIWidgetLuaFunctions();
        registerGameWidgetLuaFunctions();
        g_ui.init();
        g_ui.resize(Size(ViewSide, ViewSide));
        const std::filesystem::path root = makeSearchedFolder("minimap");
        if(root.empty() || !g_resources.setWriteDir_v2(root.string()))
            return nullptr;
        MinimapFloors floors;
        explore(floors);
        std::ofstream(root / "minimap.krmm", std::ios::binary) << Minimap::encodeKrmm(floors);
        g_minimap.init();
        const bool loaded = g_minimap.loadKrmm("/minimap.krmm");
        std::filesystem::remove_all(root);
        if(!loaded)
            return nullptr;
        s->widget = UIMinimapPtr(new UIMinimap);
        s->widget->setRect(Rect(0, 0, ViewSide, ViewSide));
        s->widget->setColor(Color::alpha);
        g_ui.getRootWidget()->addChild(s->widget);
        s->widget->setCameraPosition(Camera);
        return s;
    }();
    return made;
}

double s_anchorMillis = 0;
int s_frame = 0;

// The block under the camera changes the colour of one square, through the map as the game does.
void recolour()
{
    const Position square(Camera.x, Camera.y, 7);
    g_map.createTile(square)->overwriteMinimapColor(static_cast<std::uint8_t>(s_frame++ % 216));
    g_map.notificateTileUpdate(square);
}

void BM_HandWrittenMinimap(benchmark::State& state)
{
    Scene* s = scene();
    if(!s) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // The visible blocks' pictures, made as the minimap makes them.
    const Rect screen(0, 0, ViewSide, ViewSide);
    const Rect map = g_minimap.calcMapRect(screen, Camera, 1.0f);
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<float> vertices;
    for(int y = map.top() - map.top() % 64; y <= map.bottom(); y += 64) {
        for(int x = map.left() - map.left() % 64; x <= map.right(); x += 64) {
            const MinimapBlock* block = g_minimap.findBlock(Position(x, y, 7));
            if(!block)
                continue;
            std::vector<std::uint8_t>& pixels = pictures.emplace_back(64 * 64 * 4);
            for(int i = 0; i < 64 * 64; ++i) {
                const std::uint8_t c = block->getTile(i % 64, i / 64).color;
                pixels[i * 4] = static_cast<std::uint8_t>(c / 36 * 51);
                pixels[i * 4 + 1] = static_cast<std::uint8_t>(c / 6 % 6 * 51);
                pixels[i * 4 + 2] = static_cast<std::uint8_t>(c % 6 * 51);
                pixels[i * 4 + 3] = 255;
            }
            HandWrittenQuads::addQuad(vertices, static_cast<float>(x - map.left()), static_cast<float>(y - map.top()),
                                      64.0f);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    SavedGlState saved;
    const HandWrittenQuads quads(s->targetView->getFramebuffer(), ViewSide, ViewSide);
    std::vector<GLuint> textures(pictures.size());
    glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    for(std::size_t i = 0; i < textures.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pictures[i].data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    quads.bind();
    quads.upload(vertices);
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        // One picture changes a texel and goes up again, as a recoloured block does.
        std::vector<std::uint8_t>& changed = pictures[pictures.size() / 2];
        changed[0] = static_cast<std::uint8_t>(frame++);
        glBindTexture(GL_TEXTURE_2D, textures[pictures.size() / 2]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, changed.data());
        for(std::size_t i = 0; i < textures.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(i * 6), 6);
        }
        glFinish();
    }
    s_anchorMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    state.counters["blocks"] = static_cast<double>(textures.size());
}

void BM_MinimapWidget(benchmark::State& state)
{
    Scene* s = scene();
    if(!s) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    g_painterKorin->refreshState();
    s->device->getImmediateContext().setRenderTarget(s->targetView);
    g_painter->setResolution(Size(ViewSide, ViewSide));
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        recolour();
        g_ui.render(Fw::ForegroundPane);
        glFinish();
    }
    const double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
    s->device->getImmediateContext().setRenderTarget(nullptr);
    if(s_anchorMillis > 0)
        state.counters["x_anchor"] = millis / s_anchorMillis;
}

}

BENCHMARK(BM_HandWrittenMinimap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimapWidget)->Unit(benchmark::kMillisecond);
