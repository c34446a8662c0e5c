#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

// Two bitmap fonts made for drawing tests: glyph images and font documents, to be stored (encrypted, as shipped
// files are) at the root of a work directory and imported from there by name ("/<name>.krfont"). Their glyphs are
// coloured, with half-transparent texels, so colour, blending and effect shaders all show in the pixels.
struct SceneFontFile {
    std::string name;
    std::string bytes;
};

struct SceneFont {
    const char* name;
    int cellWidth;
    int cellHeight;
    int glyphHeight;
    // Further keys of the font document, one "  key: value\n" each.
    const char* extraKeys;
    // The ink of glyph g is inkBase + g % inkSpread columns wide.
    int inkBase;
    int inkSpread;
};

inline const std::vector<SceneFont>& sceneFonts()
{
    static const std::vector<SceneFont> fonts = {
        {"scene-small", 8, 12, 10, "  y-offset: 1\n  spacing: 1 2\n  space-width: 3\n", 2, 5},
        {"scene-large", 12, 20, 18, "  space-width: 6\n", 3, 9},
    };
    return fonts;
}

inline std::vector<SceneFontFile> sceneFontFiles()
{
    constexpr int CellsPerRow = 16;
    constexpr int FirstGlyph = 32;
    std::vector<SceneFontFile> files;
    for(const SceneFont& font : sceneFonts()) {
        const int width = CellsPerRow * font.cellWidth;
        const int height = (256 - FirstGlyph + CellsPerRow - 1) / CellsPerRow * font.cellHeight;
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        for(int glyph = FirstGlyph; glyph < 256; ++glyph) {
            const int x0 = (glyph - FirstGlyph) % CellsPerRow * font.cellWidth;
            const int y0 = (glyph - FirstGlyph) / CellsPerRow * font.cellHeight;
            const int ink = font.inkBase + glyph % font.inkSpread;
            for(int y = 0; y < font.glyphHeight; ++y)
                for(int x = 0; x < ink; ++x) {
                    std::uint8_t* texel = &rgba[(std::size_t(y0 + y) * width + x0 + x) * 4];
                    texel[0] = 255;
                    texel[1] = static_cast<std::uint8_t>(60 + x * 25 + glyph);
                    texel[2] = static_cast<std::uint8_t>(y * 13);
                    texel[3] = (x + y) % 3 == 0 ? 140 : 255;
                }
        }
        std::string png;
        stbi_write_png_to_func([](void* out, void* data,
                                  int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
                               &png, width, height, 4, rgba.data(), width * 4);
        files.push_back({std::string(font.name) + ".png", png});
        files.push_back({std::string(font.name) + ".krfont",
                         "Font\n  name: " + std::string(font.name) + "\n  texture: " + font.name + "\n  glyph-size: " +
                             std::to_string(font.cellWidth) + " " + std::to_string(font.cellHeight) +
                             "\n  height: " + std::to_string(font.glyphHeight) + "\n" + font.extraKeys});
    }
    return files;
}
