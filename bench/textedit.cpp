// Typing 10 000 characters one by one into a multi-line text edit of 400 × 300, a newline every 64: each key goes
// through the edit's key handler, its undo history and a full layout of the text. Beside it, the anchor: a plain
// std::string append followed by a hand-written pass that places every character (line breaks at newlines and at
// the right edge) into an array of rectangles. Reported: µs per keystroke over the whole run, and over the last
// 1000 keys (a text of 9000 to 10 000 characters); "x_anchor" is ours over the anchor's, key for key.
#include <framework/graphics/fontmanager.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uitextedit.h>

#include "blockfont.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int Keys = 10000;
constexpr int LastKeys = 1000;
constexpr int LineLength = 64;
const Size EditSize(400, 300);
const std::string Words = "the quick brown fox jumps over the lazy dog ";

double s_anchorMicros = 0;
double s_anchorLastMicros = 0;

// The block font, imported as the default font once.
void loadBenchFont()
{
    static const bool loaded = [] {
        withBlockFontFiles([] {
            g_fonts.importFont("/bench.krfont");
            g_fonts.setDefaultFont("bench");
        });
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
