#pragma once

#include <framework/const.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <memory>
#include <string>

// One piece of text shown in the world (a creature's name, a static or animated text) that keeps the glyph
// quads of the rect it was last drawn in, so that it lays out again only when its text, font or rect changes.
// Owners set text, font and alignment, then call update. Used by one thread at a time, the one that draws the
// world.
class CachedText {
public:
    CachedText();

    // Measures the text again and marks the quads stale.
    void update();
    // Inserts line breaks so that the text fits width, then measures it.
    void wrapText(int width);
    // Recorded while a draw queue records, drawn at once otherwise; aligned in rect, with the current name shader
    // and faded by the emit opacity (the painter's when drawing at once) either way.
    void draw(const Rect& rect, const Color& color);

    void setText(const std::string& text) { m_text = text; }
    void setFont(const BitmapFontPtr& font) { m_font = font; }
    void setAlign(Fw::AlignmentFlag align) { m_align = align; }

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    Fw::AlignmentFlag getAlign() const { return m_align; }
    const Size& getTextSize() const { return m_textSize; }
    // The quads of the last draw at once; none before it.
    const CoordsBuffer& getGlyphCoords() const;

private:
    std::string m_text;
    Size m_textSize{-1, -1};
    bool m_mustRecache = true;
    // Made on the first draw at once: most texts are recorded or never drawn, and need none.
    std::unique_ptr<CoordsBuffer> m_glyphCoords;
    Rect m_cachedRect;
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_align = Fw::AlignCenter;
};
