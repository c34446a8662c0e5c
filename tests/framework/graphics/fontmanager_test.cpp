/*
 * Checks how the global font manager imports fonts, looks them up by name and chooses the default.
 * The fixture writes font files into a temporary search path and clears the fonts before each
 * test, so a test starts with only the placeholder. Log captures compare the exact error lines,
 * since a failed lookup or import reports through the log and leaves the manager usable.
 */
#include "fonttestcontext.h"

#include <framework/core/logcapture.h>
#include <framework/graphics/coordsbuffer.h>

using FontManagerTest = FontTestContext;

TEST_F(FontManagerTest, BeforeAnyImportLookupsGiveThePlaceholder)
{
    LogCapture log;
    EXPECT_FALSE(g_fonts.fontExists("verdana"));
    const BitmapFontPtr font = g_fonts.getFont("verdana");
    ASSERT_TRUE(font);
    EXPECT_EQ(font, g_fonts.getDefaultFont());
    EXPECT_EQ(font->getName(), "emptyfont");
    // Every creature asks for its name font when it is made: a missing name is reported once, until the fonts
    // change.
    EXPECT_EQ(g_fonts.getFont("verdana"), font);
    // Two failed lookups gave one line, and fontExists gave none. Clearing the fonts also forgets
    // which names were reported, so the next lookup adds a second line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: font 'verdana' not found"});
    g_fonts.clearFonts();
    g_fonts.getFont("verdana");
    EXPECT_EQ(log.lines().size(), 2u);

    CoordsBuffer coords;
    font->calculateDrawTextCoords(coords, "text", Rect(0, 0, 50, 20), Fw::AlignTopLeft);
    // The placeholder yields no vertices, so text can be laid out with it before any font is
    // loaded.
    EXPECT_EQ(coords.getVertexCount(), 0);
}

TEST_F(FontManagerTest, ImportsByNameReplacesAndPicksTheDefault)
{
    put("fonts/Sans.krfont", std::string("Font\n  name: Sans\n") + FontKeys);
    put("fonts/mono.krfont", std::string("Font\n  name: mono\n  default: true\n") + FontKeys);
    put("fonts/serif.krfont", std::string("Font\n  name: serif\n") + FontKeys);

    // A path works with or without the extension.
    ASSERT_TRUE(g_fonts.importFont("/fonts/Sans"));
    const BitmapFontPtr firstSans = g_fonts.getFont("Sans");
    ASSERT_TRUE(g_fonts.importFont("/fonts/mono.krfont"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/serif"));
    // "mono" came second but asks to be the default, so it takes over from "Sans", and the later
    // "serif" doesn't displace it.
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "mono");
    EXPECT_TRUE(firstSans->getTexture());

    // Names compare exactly.
    EXPECT_TRUE(g_fonts.fontExists("Sans"));
    EXPECT_FALSE(g_fonts.fontExists("sans"));

    // A second import of a name replaces the font; whoever holds the old one keeps it.
    ASSERT_TRUE(g_fonts.importFont("/fonts/Sans"));
    EXPECT_TRUE(g_fonts.fontExists("Sans"));
    EXPECT_NE(g_fonts.getFont("Sans"), firstSans);
    EXPECT_EQ(firstSans->getName(), "Sans");

    g_fonts.setDefaultFont("serif");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "serif");
    {
        LogCapture log;
        // An unknown name, here one that differs only in case, is logged and the current default
        // stays.
        g_fonts.setDefaultFont("Serif");
        EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "serif");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: font 'Serif' not found"});
    }

    g_fonts.clearFonts();
    EXPECT_FALSE(g_fonts.fontExists("serif"));
    // Clearing puts the placeholder back as default, while terminate below leaves a null pointer.
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "emptyfont");

    // After shut-down there is no default at all, and the next import becomes it.
    g_fonts.terminate();
    EXPECT_FALSE(g_fonts.getDefaultFont());
    ASSERT_TRUE(g_fonts.importFont("/fonts/serif"));
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "serif");
}

TEST_F(FontManagerTest, AFailedImportLogsAndChangesNothing)
{
    put("fonts/mono.krfont", std::string("Font\n  name: mono\n  default: true\n") + FontKeys);
    ASSERT_TRUE(g_fonts.importFont("/fonts/mono"));
    const BitmapFontPtr mono = g_fonts.getFont("mono");

    struct Case {
        const char* document;
        const char* error;
    };
    // The cases fail at different stages: no Font node, no name, a missing texture, a bad value.
    // The last two name the font already loaded, so a manager that replaced it before loading had
    // succeeded would lose it.
    const Case cases[] = {
        {"Typeface\n  name: mono\n", "KRML error in '/fonts/broken.krfont': child node with tag 'Font' not found"},
        {"Font\n  texture: glyphs\n", "child node with tag 'name' not found"},
        // A re-import whose texture is missing keeps the font already there.
        {"Font\n  name: mono\n  texture: nothere\n  glyph-size: 8 16\n  height: 14\n",
         "glyph texture '/fonts/nothere' could not be loaded"},
        {"Font\n  name: mono\n  default: maybe\n  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n",
         "failed to cast node value 'maybe'"},
    };
    for(const Case& c : cases) {
        put("fonts/broken.krfont", c.document);
        LogCapture log;
        EXPECT_FALSE(g_fonts.importFont("/fonts/broken"));
        const std::vector<std::string>& lines = log.lines();
        ASSERT_FALSE(lines.empty()) << c.document;
        // Lower layers may log first, so only the last line is checked: rfind from position 0
        // tests how it starts, and the find below looks for the cause anywhere in it.
        EXPECT_EQ(lines.back().rfind("ERROR: Unable to load font from file '/fonts/broken.krfont': ", 0), 0u)
            << lines.back();
        EXPECT_NE(lines.back().find(c.error), std::string::npos) << lines.back();
        // Comparing pointers shows that the very same font object is still registered, not an
        // equal one loaded again.
        EXPECT_EQ(g_fonts.getFont("mono"), mono);
        EXPECT_EQ(g_fonts.getDefaultFont(), mono);
    }
}
