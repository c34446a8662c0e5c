// A 1280 × 720 screen of 500 visible widgets (a grid of 25 × 20 cells of 48 × 32), each with a background, an
// image from one of 4 textures of 16 × 16 and a short text in one font, drawn single-thread by the UI manager:
// - anchor: the same backgrounds and images through the draw batcher directly and the same texts as cached texts,
//   from lists made once, without a widget tree;
// - at once: the widget tree drawn through the painter, as the single-thread frame loop does;
// - recorded: the widget tree recorded into a render-worker draw queue, the worker thread's share of a frame;
// - replayed: recorded and then replayed as the graphics thread of the render-worker loop does.
// Frames end with glFinish. "cpu_ms" is this thread's processor time per frame, "x_anchor" the time per frame over
// the anchor's, "draws" the painter calls per frame, "changes" the changes of texture (a fill counting as one)
// along the frame's primitives, which a frame drawn in order cannot draw in fewer calls. Runs on Mesa's software
// rasteriser under SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <framework/graphics/atlas.h>
#include <framework/graphics/cachedtext.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/textrender.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>

#include "framework/graphics/scenefonts.h"
#include "offscreengpu.h"
#include "searchedfolder.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int TargetWidth = 1280;
constexpr int TargetHeight = 720;
constexpr int Columns = 25;
constexpr int Rows = 20;
constexpr int CellWidth = 48;
constexpr int CellHeight = 32;
constexpr int TextureCount = 4;
constexpr int ImageSide = 16;

struct Cell {
    Rect rect;
    Rect imageRect;
    Color background;
    int texture;
    CachedText text;
};

struct Screen : OffscreenGpu {
    std::vector<TexturePtr> textures;
    BitmapFontPtr font;
    std::vector<Cell> cells;
};

void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A 16 × 16 PNG of its own pattern.
std::string imagePng(int seed)
{
    std::vector<std::uint8_t> pixels(ImageSide * ImageSide * 4);
    for(std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 5 + seed * 60);
    std::string png;
    stbi_write_png_to_func(appendTo, &png, ImageSide, ImageSide, 4, pixels.data(), ImageSide * 4);
    return png;
}

std::string imageName(int texture)
{
    return stdext::format("/image%d.png", texture);
}

void buildScreen(Screen& s);

// The font and the images are stored encrypted, as shipped files are, in a folder of the virtual file system while
// the screen is built from them.
bool loadFiles(Screen& s)
{
    const std::filesystem::path root = makeSearchedFolder("ui");
    if(root.empty())
        return false;
    for(const SceneFontFile& file : sceneFontFiles())
        putStored(root, file.name, file.bytes);
    for(int i = 0; i < TextureCount; ++i)
        putStored(root, imageName(i).substr(1), imagePng(i));
    const bool imported = g_fonts.importFont(std::string("/") + sceneFonts()[0].name + ".krfont");
    s.font = g_fonts.getFont(sceneFonts()[0].name);
    for(int i = 0; i < TextureCount; ++i)
        s.textures.push_back(g_textures.getTexture(imageName(i)));
    buildScreen(s);
    std::filesystem::remove_all(root);
    return imported;
}

// The widgets and, for the anchor, the same primitives as lists.
void buildScreen(Screen& s)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    for(int i = 0; i < Columns * Rows; ++i) {
        Cell& cell = s.cells.emplace_back();
        cell.rect = Rect(i % Columns * (CellWidth + 3) + 2, i / Columns * (CellHeight + 4) + 2, CellWidth, CellHeight);
        cell.imageRect = Rect(cell.rect.topLeft() + Point(2, 8), Size(ImageSide, ImageSide));
        cell.background = Color(40 + i % 7 * 20, 60, 90, 255);
        cell.texture = i % TextureCount;
        cell.text.setFont(s.font);
        cell.text.setText(stdext::format("w%03d", i));
        cell.text.setAlign(Fw::AlignRightCenter);
        cell.text.update();

        UIWidgetPtr widget(new UIWidget);
        root->addChild(widget);
        widget->setRect(cell.rect);
        widget->setBackgroundColor(cell.background);
        widget->setFont(s.font->getName());
        widget->setTextAlign(Fw::AlignRightCenter);
        widget->setText(cell.text.getText());
        widget->setImageRect(Rect(2, 8, ImageSide, ImageSide));
        widget->setImageSource(imageName(cell.texture));
    }
}

Screen* screen()
{
    static Screen* const made = []() -> Screen* {
        auto* s = new Screen;
        if(!initOffscreenGpu(*s, TargetWidth, TargetHeight))
            return nullptr;
        g_atlas.init();
        g_lua.init();
        registerUIManagerLuaFunctions();
        registerUIWidgetLuaFunctions();
        g_ui.init();
        g_ui.resize(Size(TargetWidth, TargetHeight));
        if(!loadFiles(*s))
            return nullptr;
        return s;
    }();
    return made;
}

double s_anchorMillis = 0;

double threadCpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename DrawFrame> double runFrames(benchmark::State& state, Screen& s, DrawFrame drawFrame)
{
    g_painterKorin->refreshState();
    s.device->getImmediateContext().setRenderTarget(s.targetView);
    g_painter->setResolution(Size(TargetWidth, TargetHeight));
    const int64_t callsBefore = g_painter->getDrawCalls();
    const double cpuBefore = threadCpuMillis();
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        drawFrame();
        glFinish();
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double millis =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / iterations;
    state.counters["cpu_ms"] = (threadCpuMillis() - cpuBefore) / iterations;
    state.counters["draws"] = static_cast<double>(g_painter->getDrawCalls() - callsBefore) / iterations;
    // Per cell: fill, image texture, font texture.
    state.counters["changes"] = 3.0 * Columns * Rows;
    if(s_anchorMillis > 0)
        state.counters["x_anchor"] = millis / s_anchorMillis;
    s.device->getImmediateContext().setRenderTarget(nullptr);
    return millis;
}

void BM_Anchor(benchmark::State& state)
{
    Screen* s = screen();
    if(!s) {
        state.SkipWithError("no GL context");
        return;
    }
    s_anchorMillis = 0;
    s_anchorMillis = runFrames(state, *s, [s] {
        for(Cell& cell : s->cells) {
            g_batcher.begin();
            g_batcher.addFilledRect(cell.rect, cell.background);
            g_batcher.addTexturedRect(cell.imageRect, s->textures[cell.texture], Rect(0, 0, ImageSide, ImageSide),
                                      Color::white);
            g_batcher.flush();
            cell.text.draw(cell.rect, Color::white);
        }
    });
}

void BM_AtOnce(benchmark::State& state)
{
    Screen* s = screen();
    if(!s) {
        state.SkipWithError("no GL context");
        return;
    }
    runFrames(state, *s, [] { g_ui.render(Fw::BothPanes); });
}

// The screen recorded into a fresh queue instead of drawn.
DrawQueuePtr recordScreen(bool useCache)
{
    const DrawQueuePtr queue = std::make_shared<DrawQueue>(2048);
    queue->setUseCache(useCache);
    g_drawQueue = queue;
    g_ui.render(Fw::BothPanes);
    g_drawQueue.reset();
    return queue;
}

void BM_Recorded(benchmark::State& state)
{
    Screen* s = screen();
    if(!s) {
        state.SkipWithError("no GL context");
        return;
    }
    runFrames(state, *s, [] { benchmark::DoNotOptimize(recordScreen(true)->getItemCount()); });
}

void BM_Replayed(benchmark::State& state)
{
    Screen* s = screen();
    if(!s) {
        state.SkipWithError("no GL context");
        return;
    }
    runFrames(state, *s, [] {
        const DrawQueuePtr queue = recordScreen(false);
        g_text.poll();
        g_batcher.begin();
        queue->draw();
        g_batcher.flush();
    });
}

}

BENCHMARK(BM_Anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recorded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replayed)->Unit(benchmark::kMillisecond);
