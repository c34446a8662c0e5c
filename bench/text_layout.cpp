// 200 lines of text a frame: what a recorded frame pays to find each line's cached layout (ours) beside laying
// every line out again (the anchor). Run both in one go and compare their times per frame.
#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/graphics/apngloader.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/textrender.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Lines = 200;
const Size LineSize(400, 16);

// A font of 8 × 16 cells whose glyphs are blocks of varying width, written to a temporary folder once.
BitmapFontPtr benchFont()
{
    static BitmapFontPtr font = [] {
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("korin-bench-font-" + std::to_string(getpid()));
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
        BitmapFontPtr loaded(new BitmapFont("bench"));
        loaded->load(KRMLDocument::parse("/bench.krfont", true)->at("Font"));
        std::filesystem::remove_all(root);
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
