// Makes a bitmap font for the client from a scalable font: a PNG of 16 cells a row holding the glyphs of the
// bytes 32 to 255 read as Latin-1, white with the coverage as alpha, and the font document that describes it.
//
//   makefont <font file> <pixel height> <output folder> <name> [--default]
//
// writes <output folder>/<name>.png and <output folder>/<name>.krfont; with --default the font document makes
// it the default font once imported.

#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int FirstGlyph = 32;
constexpr int GlyphCount = 256 - FirstGlyph;
constexpr int CellsPerRow = 16;

// The C1 control codes have no glyph; their cells stay empty.
bool isControl(int byte)
{
    return byte >= 127 && byte < 160;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "makefont: %s\n", what.c_str());
    return 1;
}

}

int main(int argc, char** argv)
{
    const bool isDefault = argc == 6 && std::string(argv[5]) == "--default";
    if(argc != 5 && !isDefault)
        return fail("usage: makefont <font file> <pixel height> <output folder> <name> [--default]");
    const std::string fontFile = argv[1];
    const int pixelHeight = std::atoi(argv[2]);
    const std::string folder = argv[3];
    const std::string name = argv[4];
    if(pixelHeight < 6 || pixelHeight > 64)
        return fail("pixel height must be between 6 and 64");

    FT_Library library;
    FT_Face face;
    if(FT_Init_FreeType(&library) != 0)
        return fail("FreeType did not start");
    if(FT_New_Face(library, fontFile.c_str(), 0, &face) != 0)
        return fail("cannot open " + fontFile);
    if(FT_Set_Pixel_Sizes(face, 0, pixelHeight) != 0)
        return fail("cannot size " + fontFile);

    // Metrics are 26.6 fixed point.
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    const int glyphHeight = ascender + descender;
    int cellWidth = 1;
    for(int byte = FirstGlyph; byte < 256; ++byte) {
        if(isControl(byte) || FT_Load_Char(face, byte, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        cellWidth = std::max(cellWidth, std::max(0, slot->bitmap_left) + static_cast<int>(slot->bitmap.width));
    }
    // A spare column and row keep neighbouring cells apart when the texture is sampled smoothly.
    ++cellWidth;
    const int cellHeight = glyphHeight + 1;

    const int width = cellWidth * CellsPerRow;
    const int height = cellHeight * ((GlyphCount + CellsPerRow - 1) / CellsPerRow);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for(int byte = FirstGlyph; byte < 256; ++byte) {
        if(isControl(byte) || FT_Load_Char(face, byte, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int cell = byte - FirstGlyph;
        const int x0 = cell % CellsPerRow * cellWidth + std::max(0, slot->bitmap_left);
        const int y0 = cell / CellsPerRow * cellHeight + ascender - slot->bitmap_top;
        for(unsigned row = 0; row < bitmap.rows; ++row)
            for(unsigned column = 0; column < bitmap.width; ++column) {
                const int x = x0 + static_cast<int>(column);
                const int y = y0 + static_cast<int>(row);
                // Marks that reach above the ascender or below the descender are cut at the cell.
                if(y < cell / CellsPerRow * cellHeight || y >= cell / CellsPerRow * cellHeight + glyphHeight)
                    continue;
                std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                pixel[0] = pixel[1] = pixel[2] = 255;
                pixel[3] = bitmap.buffer[row * bitmap.pitch + column];
            }
    }

    FT_Load_Char(face, ' ', FT_LOAD_DEFAULT);
    const int spaceWidth = static_cast<int>((face->glyph->advance.x + 63) >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::string imageFile = folder + "/" + name + ".png";
    if(stbi_write_png(imageFile.c_str(), width, height, 4, rgba.data(), width * 4) == 0)
        return fail("cannot write " + imageFile);
    std::ofstream document(folder + "/" + name + ".krfont");
    document << "Font\n"
             << "  name: " << name << "\n"
             << "  texture: " << name << "\n"
             << "  glyph-size: " << cellWidth << " " << cellHeight << "\n"
             << "  height: " << glyphHeight << "\n"
             << "  spacing: 1 0\n"
             << "  space-width: " << spaceWidth << "\n";
    if(isDefault)
        document << "  default: true\n";
    if(!document.flush())
        return fail("cannot write the font document");
    return 0;
}
