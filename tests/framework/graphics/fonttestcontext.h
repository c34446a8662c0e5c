#pragma once

#include "imagetest.h"
#include "paintertestcontext.h"

#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/fontmanager.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

// The painter context with a virtual file system over a temporary folder whose files are stored encrypted,
// as shipped ones are, and a generated test font:
// - cells of 8 × 16 for the bytes 32 to 255, 16 cells a row (an image of 128 × 224);
// - each glyph g is a solid white block, inkWidth(g) columns wide and 14 rows high, so a drawn glyph shows
//   exactly where it went; byte 200 has no ink at all.
class FontTestContext : public PainterTestContext {
protected:
    static constexpr int CellWidth = 8;
    static constexpr int CellHeight = 16;
    static constexpr int GlyphHeight = 14;
    static constexpr int EmptyGlyph = 200;
    static constexpr const char* FontKeys = "  texture: glyphs\n"
                                            "  glyph-size: 8 16\n"
                                            "  height: 14\n"
                                            "  space-width: 4\n";

    static int inkWidth(unsigned char glyph) { return glyph == EmptyGlyph ? 0 : glyph % 8 + 1; }
    // The drawn width: a cell without ink counts as full.
    static int glyphWidth(unsigned char glyph) { return glyph == EmptyGlyph ? CellWidth : inkWidth(glyph); }

    void SetUp() override
    {
        PainterTestContext::SetUp();
        if(HasFatalFailure())
            return;
        static int counter = 0;
        m_root = std::filesystem::temp_directory_path() /
                 ("korin-fonts-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_root);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string() + "/", false));
        put("fonts/glyphs.png", fontImage(128, 224, 32));
        g_fonts.clearFonts();
    }

    void TearDown() override
    {
        g_fonts.clearFonts();
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
        PainterTestContext::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
    }

    // The glyph grid as PNG bytes, first glyph in the top-left cell.
    static std::string fontImage(int width, int height, int firstGlyph)
    {
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        const int perRow = width / CellWidth;
        for(int glyph = firstGlyph; glyph < 256; ++glyph) {
            const int cell = glyph - firstGlyph;
            const int x0 = cell % perRow * CellWidth;
            const int y0 = cell / perRow * CellHeight;
            for(int y = y0; y < y0 + GlyphHeight && y < height; ++y)
                for(int x = x0; x < x0 + inkWidth(glyph); ++x)
                    for(int channel = 0; channel < 4; ++channel)
                        rgba[(std::size_t(y) * width + x) * 4 + channel] = 255;
        }
        return encodePng(width, height, rgba);
    }

    // A font loaded from a "Font" node holding FontKeys and extra, stored at fonts/<name>.krfont.
    BitmapFontPtr loadFont(const std::string& extra = "", const std::string& name = "test")
    {
        const std::string path = "fonts/" + name + ".krfont";
        put(path, "Font\n  name: " + name + "\n" + FontKeys + extra);
        const KRMLDocumentPtr document = KRMLDocument::parse("/" + path, true);
        BitmapFontPtr font(new BitmapFont(name));
        font->load(document->at("Font"));
        return font;
    }

    std::filesystem::path m_root;
};
