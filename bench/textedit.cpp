// Typing 10 000 characters one by one into a multi-line text edit of 400 × 300, a newline every 64: each key goes
// through the edit's key handler, its undo history and a full layout of the text. Beside it, the anchor: a plain
// std::string append followed by a hand-written pass that places every character (line breaks at newlines and at
// the right edge) into an array of rectangles. Reported: µs per keystroke over the whole run, and over the last
// 1000 keys (a text of 9000 to 10 000 characters); "x_anchor" is ours over the anchor's, key for key.
#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/apngloader.h>
#include <framework/graphics/fontmanager.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uitextedit.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Keys = 10000;
constexpr int LastKeys = 1000;
constexpr int LineLength = 64;
const Size EditSize(400, 300);
const std::string Words = "the quick brown fox jumps over the lazy dog ";

double s_anchorMicros = 0;
double s_anchorLastMicros = 0;

// A font of 8 × 16 cells whose glyphs are blocks of varying width, imported as the default font once.
void loadBenchFont()
{
    static const bool loaded = [] {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("korin-bench-textedit-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        g_resources.addSearchPath(root.string() + "/", false);
        const int width = 128;
        const int height = 224;
        std::vector<unsigned char> rgba(std::size_t(width) * height * 4);
        for(int glyph = 32; glyph < 256; ++glyph)
            for(int y = 0; y < 14; ++y)
                for(int x = 0; x <= glyph % 8; ++x) {
                    const int cell = glyph - 32;
                    const std::size_t at = (std::size_t(cell / 16 * 16 + y) * width + cell % 16 * 8 + x) * 4;
                    std::fill_n(&rgba[at], 4, 255);
                }
        std::stringstream png;
        save_png(png, width, height, 4, rgba.data());
        const auto put = [&](const std::string& name, const std::string& bytes) {
            std::ofstream(root / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
        };
        put("glyphs.png", png.str());
        put("bench.krfont", "Font\n  name: bench\n  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n"
                            "  spacing: 1 0\n");
        g_fonts.importFont("/bench.krfont");
        g_fonts.setDefaultFont("bench");
        std::filesystem::remove_all(root);
        g_lua.init();
        registerUIWidgetLuaFunctions();
        return true;
    }();
    benchmark::DoNotOptimize(loaded);
}

char keyAt(int i)
{
    return i % LineLength == LineLength - 1 ? '\n' : Words[i % Words.size()];
}

using Clock = std::chrono::steady_clock;

double micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

void BM_TypeHandWritten(benchmark::State& state)
{
    loadBenchFont();
    const BitmapFontPtr font = g_fonts.getDefaultFont();
    const auto& sizes = font->getGlyphsSize();
    const int lineHeight = font->getGlyphHeight();
    const int spacing = font->getGlyphSpacing().width();
    double total = 0, last = 0;
    for(auto _ : state) {
        std::string text;
        std::vector<Rect> rects;
        const Clock::time_point start = Clock::now();
        Clock::time_point lastStart = start;
        for(int i = 0; i < Keys; ++i) {
            if(i == Keys - LastKeys)
                lastStart = Clock::now();
            text.insert(text.size(), 1, keyAt(i));
            rects.resize(text.size());
            int x = 0, y = 0;
            for(std::size_t c = 0; c < text.size(); ++c) {
                const auto glyph = static_cast<unsigned char>(text[c]);
                const int w = sizes[glyph].width();
                if(glyph == '\n' || x + w > EditSize.width()) {
                    x = 0;
                    y += lineHeight;
                }
                rects[c] = Rect(x, y, w, lineHeight);
                x += w + spacing;
            }
            benchmark::DoNotOptimize(rects.data());
        }
        const Clock::time_point end = Clock::now();
        total += micros(end - start);
        last += micros(end - lastStart);
    }
    s_anchorMicros = total / (double(state.iterations()) * Keys);
    s_anchorLastMicros = last / (double(state.iterations()) * LastKeys);
    state.counters["us_per_key"] = s_anchorMicros;
    state.counters["us_per_key_last1000"] = s_anchorLastMicros;
}
BENCHMARK(BM_TypeHandWritten)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeIntoTextEdit(benchmark::State& state)
{
    loadBenchFont();
    double total = 0, last = 0;
    for(auto _ : state) {
        const UITextEditPtr edit(new UITextEdit);
        edit->setMultiline(true);
        edit->setRect(Rect(Point(0, 0), EditSize));
        const Clock::time_point start = Clock::now();
        Clock::time_point lastStart = start;
        for(int i = 0; i < Keys; ++i) {
            if(i == Keys - LastKeys)
                lastStart = Clock::now();
            const char key = keyAt(i);
            if(key == '\n')
                edit->propagateOnKeyPress(Fw::KeyEnter, Fw::KeyboardNoModifier, 0);
            else
                edit->propagateOnKeyText(std::string(1, key));
        }
        const Clock::time_point end = Clock::now();
        total += micros(end - start);
        last += micros(end - lastStart);
        if(edit->getText().size() != std::size_t(Keys))
            state.SkipWithError("the text edit lost keys");
    }
    const double perKey = total / (double(state.iterations()) * Keys);
    const double perLastKey = last / (double(state.iterations()) * LastKeys);
    state.counters["us_per_key"] = perKey;
    state.counters["us_per_key_last1000"] = perLastKey;
    state.counters["x_anchor"] = perKey / s_anchorMicros;
    state.counters["x_anchor_last1000"] = perLastKey / s_anchorLastMicros;
}
BENCHMARK(BM_TypeIntoTextEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

}
