#pragma once

#include <framework/graphics/bitmapfont.h>

#include <set>
#include <string>
#include <vector>

// The client's bitmap fonts by name, and the default font every text starts with. Until a font is imported as
// default, the default is a placeholder "emptyfont" without a texture, which draws nothing.
//
// Threads: the logic thread imports and looks fonts up; other threads only use fonts they already hold.
class FontManager {
public:
    FontManager();

    // Loads a font document ("krfont" added when the name has no extension) and adds its font, replacing one
    // of the same name. The old font goes only when the new one loaded; a failure is logged and changes
    // nothing.
    bool importFont(const std::string& file);
    // Case-sensitive.
    bool fontExists(const std::string& name) const;
    // The first font of that name; otherwise gives the default font, logging the miss the first time a name
    // is asked for (every creature and text asks for its font when it is made).
    BitmapFontPtr getFont(const std::string& name) const;
    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    // An unknown name logs the miss and keeps the current default.
    void setDefaultFont(const std::string& name);
    // Empties the list; the default becomes a new placeholder.
    void clearFonts();
    // Empties the list and drops the default font, at shut-down.
    void terminate();

private:
    BitmapFontPtr find(const std::string& name) const;

    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    // Names already reported missing; forgotten when the fonts change.
    mutable std::set<std::string> m_reportedMisses;
};

extern FontManager g_fonts;
