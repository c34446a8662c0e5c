#pragma once

#include <framework/graphics/apngloader.h>

#include "searchedfolder.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Writes a font of 8 × 16 cells whose glyphs are blocks of varying width ("/bench.krfont" over "/glyphs.png") into
// a temporary folder the resource manager searches, runs load while the files are there, then removes the folder.
// Without a searched folder load does not run.
template <typename Load> void withBlockFontFiles(Load load)
{
    const std::filesystem::path root = makeSearchedFolder("font");
    if(root.empty())
        return;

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
    putStored(root, "glyphs.png", png.str());
    putStored(root, "bench.krfont",
              "Font\n  name: bench\n  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n"
              "  spacing: 1 0\n");
    load();
    std::filesystem::remove_all(root);
}
