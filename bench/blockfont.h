#pragma once

#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/apngloader.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// Writes a font of 8 × 16 cells whose glyphs are blocks of varying width ("/bench.krfont" over "/glyphs.png") into
// a temporary folder the resource manager searches, runs load while the files are there, then removes the folder.
template <typename Load> void withBlockFontFiles(Load load)
{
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
    load();
    std::filesystem::remove_all(root);
}
