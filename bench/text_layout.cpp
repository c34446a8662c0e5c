// 200 lines of text a frame: what a recorded frame pays to find each line's cached layout (ours) beside laying
// every line out again (the anchor). Run both in one go and compare their times per frame.
#include <framework/document/krmldocument.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/textrender.h>

#include "blockfont.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int Lines = 200;
const Size LineSize(400, 16);

// The block font, loaded once.
BitmapFontPtr benchFont()
{
    static BitmapFontPtr font = [] {
        BitmapFontPtr loaded(new BitmapFont("bench"));
        withBlockFontFiles([&] { loaded->load(KRMLDocument::parse("/bench.krfont", true)->at("Font")); });
        return loaded;
    }();
    return font;
}

std::vector<std::string> frameLines()
{
    std::vector<std::string> lines;
    for(int i = 0; i < Lines; ++i)
        lines.push_back("Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog");
    return lines;
}

void BM_LayOutEveryLineEachFrame(benchmark::State& state)
{
    const BitmapFontPtr font = benchFont();
    const std::vector<std::string> lines = frameLines();
    CoordsBuffer coords;
    for(auto _ : state) {
        for(const std::string& line : lines) {
            coords.clear();
            font->calculateDrawTextCoords(coords, line, Rect(Point(0, 0), LineSize), Fw::AlignTopLeft);
        }
        benchmark::DoNotOptimize(coords.getVertexCount());
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_LayOutEveryLineEachFrame);

void BM_FindCachedLayoutOfEveryLine(benchmark::State& state)
{
    const BitmapFontPtr font = benchFont();
    const std::vector<std::string> lines = frameLines();
    uint64_t keys = 0;
    for(auto _ : state)
        for(const std::string& line : lines)
            keys += g_text.addText(font, line, LineSize, Fw::AlignTopLeft);
    benchmark::DoNotOptimize(keys);
    state.SetItemsProcessed(state.iterations() * Lines);
    g_text.terminate();
}
BENCHMARK(BM_FindCachedLayoutOfEveryLine);

}
