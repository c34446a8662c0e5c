#pragma once

#include <framework/const.h>
#include <framework/document/declarations.h>
#include <framework/graphics/declarations.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>
#include <framework/util/size.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CoordsBuffer;
class BitmapFont;
using BitmapFontPtr = stdext::shared_object_ptr<BitmapFont>;

// A font whose 256 byte values are drawn from one texture holding a grid of equal cells. Text is single bytes
// (Latin-1 in the shipped fonts), one glyph per byte, '\n' breaking lines; other bytes below 32 take no room
// and draw nothing.
//
// Threads: after load a font is only read. Layouts use scratch lists of the calling thread, so the recording
// thread and the graphics thread can lay out text with one font at the same time. The immediate drawText runs
// on the graphics thread only.
class BitmapFont : public stdext::shared_object {
public:
    explicit BitmapFont(std::string name);
    virtual ~BitmapFont() = default;

    // Reads the glyph keys of a "Font" node and builds the glyph tables. Throws the document's error for a
    // missing required key, a value that does not convert, a cell size that is not positive, a glyph image
    // that cannot be loaded or is too small for the cells from the first glyph to 255, and a first glyph
    // outside 0..255.
    void load(const KRMLNodePtr& fontNode);

    // The top-left of each byte of text relative to the text box, for the horizontal bits of align; textSize,
    // when given, gets the box's size. The list belongs to the calling thread and stays valid until its next
    // layout; it may hold more entries than the text has bytes.
    const std::vector<Point>& calculateGlyphsPositions(const std::string& text,
                                                       Fw::AlignmentFlag align = Fw::AlignTopLeft,
                                                       Size* textSize = nullptr) const;
    Size calculateTextRectSize(const std::string& text) const;
    // Appends one quad per visible glyph, aligned in and clipped to screenRect.
    void calculateDrawTextCoords(CoordsBuffer& coordsBuffer, const std::string& text, const Rect& screenRect,
                                 Fw::AlignmentFlag align) const;

    // While a draw queue records, the text goes into it in the emit colour and opacity; otherwise it is drawn at
    // once in the painter's colour and opacity.
    void drawText(const std::string& text, const Rect& screenRect, Fw::AlignmentFlag align = Fw::AlignTopLeft);
    // Clipped only by the right and bottom edges of the screen.
    void drawText(const std::string& text, const Point& point);

    // Line breaks inserted at spaces so that lines fit maxWidth; a word wider than that is cut with "-".
    std::string wrapText(const std::string& text, int maxWidth) const;

    const std::string& getName() const { return m_name; }
    // Unique to this font among all fonts of the run, never reused: layouts cached under it cannot be taken for
    // those of a later font made at the same address.
    std::uint64_t getId() const { return m_id; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::array<Size, 256>& getGlyphsSize() const { return m_glyphsSize; }
    const std::array<Rect, 256>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }

private:
    void calculateGlyphsWidthsAutomatically(const ImagePtr& image, const Size& glyphSize);
    int glyphWidth(unsigned char c) const { return m_glyphsSize[c].width(); }

    std::string m_name;
    std::uint64_t m_id;
    // A font that was never loaded (the manager's placeholder) measures with these and draws nothing.
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    Size m_glyphSpacing{-1, -1};
    TexturePtr m_texture;
    std::array<Rect, 256> m_glyphsTextureCoords{};
    std::array<Size, 256> m_glyphsSize;
};
