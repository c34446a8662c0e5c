// A 1280 × 720 frame of 5000 sprites of 32 × 32 pixels from 50 textures (runs of 100 quads per texture) under
// 200 lines of text in two fonts (four columns, the fonts alternating from column to column, four colours in
// turn), drawn these ways, anchor first:
// - hand-written GL: the sprites' and the glyphs' quads in one vertex buffer upload, one draw call per change of
//   texture or colour;
// - immediate: the sprites through the draw batcher (queued between begin and flush, one painter call per run),
//   then each line's cached glyph quads through the painter, as widgets draw their text;
// - replayed: the same frame recorded into a render-worker draw queue (no atlas) and replayed, the sprites through
//   the batcher and the texts from the text layout cache;
// - atlas: the frame as a map floor queue, its images copied into the atlas once and drawn from there by the draw
//   cache;
// - render worker: one thread records frames while this one replays the newest, as the two threads of the
//   render-worker loop do; "record_ms" is the recording thread's time per frame.
// Each frame ends with glFinish, so the rasteriser's work is counted. "x_anchor" is the time per frame over the
// hand-written loop's, "x_immediate" over the immediate frame's; "draws" the painter calls per frame and
// "changes" the texture or colour changes the frame has (the hand-written loop's draws). Recording a frame on its
// own is timed too. Runs on Mesa's software rasteriser under SDL's offscreen driver unless SDL_VIDEODRIVER says
// otherwise; LP_NUM_THREADS=0 keeps the rasterising on the drawing thread, which steadies the figures on a busy
// machine.
#include <framework/graphics/atlas.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/cachedtext.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/textrender.h>
#include <framework/graphics/texturekorin.h>
#include <framework/util/stdext/format.h>

#include "framework/graphics/scenefonts.h"
#include "handwrittenquads.h"
#include "offscreengpu.h"
#include "savedglstate.h"
#include "searchedfolder.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int TargetWidth = 1280;
constexpr int TargetHeight = 720;
constexpr int SpriteSide = 32;
constexpr int SpriteCount = 5000;
constexpr int TextureCount = 50;
constexpr int LineCount = 200;
constexpr int Columns = 4;

struct Sprite {
    Rect dest;
    int texture;
};

struct TextLine {
    int font;
    Rect rect;
    Color color;
};

struct Frame : OffscreenGpu {
    std::vector<ImagePtr> images;
    std::vector<TexturePtr> textures;
    std::vector<Sprite> sprites;
    std::vector<BitmapFontPtr> fonts;
    std::vector<ImagePtr> fontImages;
    std::vector<TextLine> lines;
    // One per line, laid out once as a widget keeps its text; separate sets for the two threads of the
    // render-worker run.
    std::vector<CachedText> texts;
    std::vector<CachedText> workerTexts;
};

ImagePtr spriteImage(int seed)
{
    ImagePtr image(new Image(Size(SpriteSide, SpriteSide)));
    std::vector<std::uint8_t>& pixels = image->getPixels();
    for(std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? ((i / 4) % 5 == 0 ? 0 : 255) : i * 7 + seed * 31);
    return image;
}

// The generated fonts, stored encrypted in a folder of the virtual file system and imported from there.
bool loadFonts(Frame& f)
{
    const std::filesystem::path root = makeSearchedFolder("fonts");
    if(root.empty())
        return false;
    for(const SceneFontFile& file : sceneFontFiles())
        putStored(root, file.name, file.bytes);
    for(const SceneFont& font : sceneFonts()) {
        if(!g_fonts.importFont(std::string("/") + font.name + ".krfont"))
            return false;
        f.fonts.push_back(g_fonts.getFont(font.name));
        f.fontImages.push_back(Image::load(std::string("/") + font.name + ".png"));
    }
    std::filesystem::remove_all(root);
    return true;
}

void makeLines(Frame& f)
{
    const Color colors[] = {Color::white, Color(1.0f, 0.9f, 0.4f, 1.0f), Color(0.5f, 1.0f, 0.6f, 1.0f),
                            Color(0.7f, 0.8f, 1.0f, 0.9f)};
    for(int i = 0; i < LineCount; ++i) {
        const int font = i % Columns % 2;
        const std::string text = stdext::format("Line %03d: the quick brown fox", i);
        const Point at(8 + i % Columns * (TargetWidth / Columns), 8 + i / Columns * 14);
        f.lines.push_back({font, Rect(at, f.fonts[font]->calculateTextRectSize(text)), colors[i % 4]});
        for(std::vector<CachedText>* texts : {&f.texts, &f.workerTexts}) {
            CachedText& cached = texts->emplace_back();
            cached.setFont(f.fonts[font]);
            cached.setText(text);
            cached.setAlign(Fw::AlignTopLeft);
            cached.update();
        }
    }
}

Frame* frame()
{
    static Frame* const made = []() -> Frame* {
        auto* f = new Frame;
        if(!initOffscreenGpu(*f, TargetWidth, TargetHeight))
            return nullptr;
        g_atlas.init();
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
        if(!loadFonts(*f))
            return nullptr;
        makeLines(*f);
        return f;
    }();
    return made;
}

// Milliseconds per frame of the anchor and of the immediate frame, set by their runs, which come first.
double s_anchorMillis = 0;
double s_immediateMillis = 0;
// Texture or colour changes of the frame, counted by the anchor.
double s_changes = 0;

const Rect SpriteSource(0, 0, SpriteSide, SpriteSide);

void drawTexts(std::vector<CachedText>& texts, const Frame& f)
{
    for(std::size_t i = 0; i < f.lines.size(); ++i)
        texts[i].draw(f.lines[i].rect, f.lines[i].color);
}

DrawQueuePtr recordFrame(Frame& f, std::vector<CachedText>& texts, bool mapFloor)
{
    auto queue = std::make_shared<DrawQueue>(mapFloor ? 512 : 4096);
    queue->setClearAfterDraw(false);
    queue->setUseCache(mapFloor);
    for(const Sprite& sprite : f.sprites)
        queue->addItem<DrawQueueItemTexturedRect>(sprite.dest, f.textures[sprite.texture], SpriteSource, Color::white);
    const DrawQueuePtr saved = g_drawQueue;
    g_drawQueue = queue;
    drawTexts(texts, f);
    g_drawQueue = saved;
    return queue;
}

void drawImmediately(Frame& f)
{
    g_batcher.begin();
    for(const Sprite& sprite : f.sprites)
        g_batcher.addTexturedRect(sprite.dest, f.textures[sprite.texture], SpriteSource, Color::white);
    g_batcher.flush();
    drawTexts(f.texts, f);
}

void replay(DrawQueue& queue)
{
    g_text.poll();
    g_batcher.begin();
    queue.drawSegment(0);
    g_batcher.flush();
}

void beginRun(Frame& f)
{
    g_painterKorin->refreshState();
    f.device->getImmediateContext().setRenderTarget(f.targetView);
    g_painter->setResolution(Size(TargetWidth, TargetHeight));
    g_painter->setColor(Color::white);
}

// Runs the frame while timing it, then reports its counters.
template <typename DrawFrame>
double runFrames(benchmark::State& state, Frame& f, DrawFrame drawFrame, bool againstImmediate = true)
{
    beginRun(f);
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
    state.counters["changes"] = s_changes;
    if(s_anchorMillis > 0)
        state.counters["x_anchor"] = millis / s_anchorMillis;
    if(againstImmediate && s_immediateMillis > 0)
        state.counters["x_immediate"] = millis / s_immediateMillis;
    state.SetItemsProcessed(state.iterations() * (SpriteCount + LineCount));
    return millis;
}

// The frame's quads in plain GL: built once (the glyph quads by the font's own layout), then each frame uploads
// them and issues one draw per run of one texture and one colour. Made, drawn and destroyed inside a
// SavedGlState, which puts the device layer's state back.
class HandWrittenFrame {
public:
    explicit HandWrittenFrame(const Frame& f) : m_quads(f.targetView->getFramebuffer(), TargetWidth, TargetHeight)
    {
        for(const Sprite& sprite : f.sprites) {
            addRun(sprite.texture, Color::white);
            HandWrittenQuads::addQuad(m_vertices, static_cast<float>(sprite.dest.left()),
                                      static_cast<float>(sprite.dest.top()), SpriteSide);
        }
        for(std::size_t i = 0; i < f.lines.size(); ++i) {
            const TextLine& line = f.lines[i];
            CoordsBuffer glyphs;
            f.fonts[line.font]->calculateDrawTextCoords(glyphs, f.texts[i].getText(), line.rect, Fw::AlignTopLeft);
            addRun(TextureCount + line.font, line.color);
            const ImagePtr& image = f.fontImages[line.font];
            const float* xy = glyphs.getVertexArray().vertices();
            const float* uv = glyphs.getTextureCoordArray().vertices();
            for(int v = 0; v < glyphs.getVertexCount(); ++v)
                m_vertices.insert(m_vertices.end(), {xy[v * 2], xy[v * 2 + 1], uv[v * 2] / image->getWidth(),
                                                     uv[v * 2 + 1] / image->getHeight()});
        }
        m_textures.resize(TextureCount + f.fontImages.size());
        glGenTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
        for(std::size_t i = 0; i < m_textures.size(); ++i) {
            const ImagePtr& image = i < TextureCount ? f.images[i] : f.fontImages[i - TextureCount];
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->getWidth(), image->getHeight(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, image->getPixels().data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    ~HandWrittenFrame() { glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data()); }
    HandWrittenFrame(const HandWrittenFrame&) = delete;
    HandWrittenFrame& operator=(const HandWrittenFrame&) = delete;

    bool linked() const { return m_quads.linked(); }
    std::size_t runCount() const { return m_runs.size(); }

    void draw() const
    {
        m_quads.bind();
        m_quads.upload(m_vertices);
        const GLint vertexCount = static_cast<GLint>(m_vertices.size() / 4);
        for(std::size_t run = 0; run < m_runs.size(); ++run) {
            const GLint first = m_runs[run].first;
            const GLint end = run + 1 < m_runs.size() ? m_runs[run + 1].first : vertexCount;
            const Color& color = m_runs[run].color;
            m_quads.setColor(color.rF(), color.gF(), color.bF(), color.aF());
            glBindTexture(GL_TEXTURE_2D, m_textures[m_runs[run].texture]);
            glDrawArrays(GL_TRIANGLES, first, end - first);
        }
    }

private:
    struct Run {
        int texture;
        Color color;
        GLint first;
    };

    void addRun(int texture, const Color& color)
    {
        if(m_runs.empty() || m_runs.back().texture != texture || m_runs.back().color != color)
            m_runs.push_back({texture, color, static_cast<GLint>(m_vertices.size() / 4)});
    }

    HandWrittenQuads m_quads;
    std::vector<float> m_vertices;
    std::vector<Run> m_runs;
    std::vector<GLuint> m_textures;
};

void BM_HandWrittenFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    SavedGlState saved;
    const HandWrittenFrame anchor(*f);
    if(!anchor.linked()) {
        state.SkipWithError("hand-written program did not link");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        anchor.draw();
        glFinish();
    }
    s_anchorMillis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    s_changes = static_cast<double>(anchor.runCount());
    state.counters["draws"] = s_changes;
    state.SetItemsProcessed(state.iterations() * (SpriteCount + LineCount));
}

void BM_ImmediateFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    s_immediateMillis = runFrames(
        state, *f, [f] { drawImmediately(*f); }, false);
}

void BM_ReplayedFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const DrawQueuePtr queue = recordFrame(*f, f->texts, false);
    runFrames(state, *f, [&queue] { replay(*queue); });
}

void BM_AtlasFloorFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const DrawQueuePtr queue = recordFrame(*f, f->texts, true);
    runFrames(state, *f, [&queue] {
        g_atlas.flushClear();
        g_batcher.begin();
        queue->draw(DrawQueue::DrawAndClear);
        g_batcher.flush();
    });
}

// The hand-written, immediate and replayed frames in turn within each iteration, each timed on its own, so that
// a machine whose speed drifts (other work, clocks) slows them alike: "x_anchor" is the immediate frame over the
// hand-written one and "replay_x_immediate" the replayed frame over the immediate one, from sums over the same
// iterations.
void BM_InterleavedFrames(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    std::optional<HandWrittenFrame> anchor;
    {
        SavedGlState saved;
        anchor.emplace(*f);
    }
    const DrawQueuePtr queue = recordFrame(*f, f->texts, false);
    using Clock = std::chrono::steady_clock;
    Clock::duration anchorTime{}, immediateTime{}, replayTime{};
    const auto timed = [](Clock::duration& total, const auto& draw) {
        const auto start = Clock::now();
        draw();
        glFinish();
        total += Clock::now() - start;
    };
    for(auto _ : state) {
        timed(anchorTime, [&] {
            GLint activeUnit = GL_TEXTURE0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
            glActiveTexture(GL_TEXTURE0);
            {
                SavedGlState saved;
                anchor->draw();
            }
            glActiveTexture(static_cast<GLenum>(activeUnit));
        });
        beginRun(*f);
        timed(immediateTime, [&] { drawImmediately(*f); });
        timed(replayTime, [&] { replay(*queue); });
        f->device->getImmediateContext().setRenderTarget(nullptr);
    }
    {
        SavedGlState saved;
        anchor.reset();
    }
    const auto millis = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["anchor_ms"] = millis(anchorTime);
    state.counters["immediate_ms"] = millis(immediateTime);
    state.counters["replay_ms"] = millis(replayTime);
    state.counters["x_anchor"] = millis(immediateTime) / millis(anchorTime);
    state.counters["replay_x_immediate"] = millis(replayTime) / millis(immediateTime);
}

void BM_RecordFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    for(auto _ : state)
        benchmark::DoNotOptimize(recordFrame(*f, f->texts, false));
    state.SetItemsProcessed(state.iterations() * (SpriteCount + LineCount));
}

// The render-worker loop's two halves at once: a thread records frames into a one-frame slot; this thread takes
// the newest and replays it (again, when none came since), as the application thread does.
void BM_RenderWorkerFrame(benchmark::State& state)
{
    Frame* f = frame();
    if(!f) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    std::mutex mutex;
    DrawQueuePtr slot;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> recorded{0};
    std::atomic<int64_t> recordNanos{0};
    std::thread worker([&] {
        while(!stop.load()) {
            bool waiting = false;
            {
                std::lock_guard lock(mutex);
                waiting = slot != nullptr;
            }
            // One frame at most waits to be taken.
            if(waiting) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            DrawQueuePtr queue = recordFrame(*f, f->workerTexts, false);
            recordNanos +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            ++recorded;
            {
                std::lock_guard lock(mutex);
                slot = std::move(queue);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    DrawQueuePtr current;
    while(!current) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        current = std::move(slot);
    }
    runFrames(state, *f, [&] {
        {
            std::lock_guard lock(mutex);
            if(slot)
                current = std::move(slot);
        }
        replay(*current);
    });
    stop.store(true);
    worker.join();
    state.counters["record_ms"] = static_cast<double>(recordNanos.load()) / 1e6 / static_cast<double>(recorded.load());
    state.counters["recorded"] = static_cast<double>(recorded.load());
}

}

BENCHMARK(BM_HandWrittenFrame)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ImmediateFrame)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReplayedFrame)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AtlasFloorFrame)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_InterleavedFrames)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(4.0)->UseRealTime();
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderWorkerFrame)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->UseRealTime();
