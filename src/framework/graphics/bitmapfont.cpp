/*
 * Measures, wraps and draws text in fonts whose glyphs are cells of a grid texture. load fills two
 * tables, glyph sizes and texture rectangles, and calculateGlyphsPositions turns text into one
 * position per byte from them. Measuring and wrapping use the size it reports, while
 * calculateDrawTextCoords moves the positions into a target rectangle and clips there. drawText
 * records into the draw queue when there is one and draws at once otherwise. Positions live in a
 * per-thread list that the next layout on that thread overwrites, so they must be used before it.
 */
#include <framework/graphics/bitmapfont.h>

#include <framework/document/krmlexception.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/texture.h>
#include <framework/graphics/texturemanager.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <atomic>

namespace {

// One table entry per byte value, since text is handled byte by byte.
constexpr int GlyphCount = 256;
constexpr int MaxGlyphPixels = 16777216;
// Bytes below this are control characters: they get no quad and do not advance the line.
constexpr unsigned char Space = 32;
constexpr unsigned char Delete = 127;
constexpr unsigned char NoBreakSpace = 160;

// Fonts may be made on the logic thread and the graphics thread.
std::atomic<std::uint64_t> s_lastFontId{0};

// Each thread lays out into its own lists, so a recording thread and the graphics thread never share one.
// They only grow, so laying out allocates nothing once they hold the longest text.
struct LayoutScratch {
    std::vector<Point> positions{Point(0, 0)};
    // Starts with one element because the layout writes lineWidths[0] before it ever resizes the
    // list.
    std::vector<int> lineWidths{0};
};

LayoutScratch& layoutScratch()
{
    thread_local LayoutScratch scratch;
    return scratch;
}

// A negative spare, from text wider than its box, is kept: -10 gives -10 for right and -5 for
// centred, so the text starts left of the box.
int horizontalOffset(Fw::AlignmentFlag align, int spare)
{
    if(align & Fw::AlignRight)
        return spare;
    if(align & Fw::AlignHorizontalCenter)
        return spare / 2;
    return 0;
}

int verticalOffset(Fw::AlignmentFlag align, int spare)
{
    if(align & Fw::AlignBottom)
        return spare;
    if(align & Fw::AlignVerticalCenter)
        return spare / 2;
    return 0;
}

}

// The atomic increment gives each font its own id, starting at 1, whichever thread makes it.
BitmapFont::BitmapFont(std::string name) : m_name(std::move(name)), m_id(++s_lastFontId)
{
    m_glyphsSize.fill(Size(-1, -1));
}

void BitmapFont::load(const KRMLNodePtr& fontNode)
{
    const std::string textureFile = stdext::resolve_path(fontNode->valueAt<std::string>("texture"), fontNode->source());
    const Size glyphSize = fontNode->valueAt<Size>("glyph-size");
    m_glyphHeight = fontNode->valueAt<int>("height");
    m_yOffset = fontNode->valueAt<int>("y-offset", 0);
    m_firstGlyph = fontNode->valueAt<int>("first-glyph", 32);
    m_glyphSpacing = fontNode->valueAt<Size>("spacing", Size(0, 0));
    const int spaceWidth = fontNode->valueAt<int>("space-width", glyphSize.width());

    // The cell size divides the texture into rows of cells, and the first glyph indexes the tables.
    if(!glyphSize.isValid())
        throw KRMLException(fontNode,
                            stdext::format("glyph size %dx%d is not positive", glyphSize.width(), glyphSize.height()));
    if(m_firstGlyph < 0 || m_firstGlyph >= GlyphCount)
        throw KRMLException(fontNode, stdext::format("first glyph %d is not a byte value", m_firstGlyph));

    m_texture = g_textures.getTexture(textureFile, false, MaxGlyphPixels);
    // The shared empty texture counts as a failed load too.
    if(!m_texture || m_texture == g_textures.getEmptyTexture() || !m_texture->getSize().isValid())
        throw KRMLException(fontNode, stdext::format("glyph texture '%s' could not be loaded", textureFile));
    const int cellsPerRow = m_texture->getWidth() / glyphSize.width();
    // Rows are rounded up: a 256-pixel wide texture with 16-pixel cells has 16 per row, and glyphs
    // 32 to 255 need (224 + 15) / 16 = 14 rows.
    const int rows = cellsPerRow > 0 ? (GlyphCount - m_firstGlyph + cellsPerRow - 1) / cellsPerRow : 0;
    if(cellsPerRow == 0 || rows * glyphSize.height() > m_texture->getHeight())
        throw KRMLException(fontNode, stdext::format("glyph texture '%s' of %dx%d holds fewer cells of %dx%d than "
                                                     "glyphs from %d to 255",
                                                     textureFile, m_texture->getWidth(), m_texture->getHeight(),
                                                     glyphSize.width(), glyphSize.height(), m_firstGlyph));

    if(const KRMLNodePtr fixedWidth = fontNode->get("fixed-glyph-width")) {
        const int width = fixedWidth->value<int>();
        for(int glyph = m_firstGlyph; glyph < GlyphCount; ++glyph)
            m_glyphsSize[glyph] = Size(width, m_glyphHeight);
    } else {
        calculateGlyphsWidthsAutomatically(Image::load(textureFile), glyphSize);
    }

    // Must follow both branches above, because it overrides their widths; a blank space cell would
    // otherwise measure as a full cell.
    m_glyphsSize[Space].setWidth(spaceWidth);
    m_glyphsSize[NoBreakSpace].setWidth(spaceWidth);
    m_glyphsSize[Delete].setWidth(1);
    m_glyphsSize['\n'] = Size(1, m_glyphHeight);

    for(int glyph = m_firstGlyph; glyph < GlyphCount; ++glyph) {
        const int cell = glyph - m_firstGlyph;
        // With 16 cells of 16x16 per row and first glyph 32, glyph 65 is cell 33 and starts at
        // (16, 32). The rectangle takes the final glyph width, not the cell width, so this loop
        // comes last.
        m_glyphsTextureCoords[glyph] =
            Rect(glyphSize.width() * (cell % cellsPerRow), glyphSize.height() * (cell / cellsPerRow), glyphWidth(glyph),
                 m_glyphHeight);
    }
}

void BitmapFont::calculateGlyphsWidthsAutomatically(const ImagePtr& image, const Size& glyphSize)
{
    // The scan reads alpha as the fourth byte of a pixel, so images of another depth are not
    // measured.
    if(!image || image->getBpp() != 4)
        return;
    const int cellsPerRow = image->getWidth() / glyphSize.width();
    if(cellsPerRow == 0)
        return;
    const std::vector<std::uint8_t>& pixels = image->getPixels();
    for(int glyph = m_firstGlyph; glyph < GlyphCount; ++glyph) {
        const int cell = glyph - m_firstGlyph;
        const int x0 = glyphSize.width() * (cell % cellsPerRow);
        const int y0 = glyphSize.height() * (cell / cellsPerRow);
        // The image may differ from the texture that load checked; rows and columns past it are not read.
        const int yEnd = std::min(y0 + m_glyphHeight, image->getHeight());
        const int xEnd = std::min(x0 + glyphSize.width(), image->getWidth());
        // A cell without a visible pixel keeps the full cell width.
        int width = glyphSize.width();
        for(int x = x0; x < xEnd; ++x)
            for(int y = y0; y < yEnd; ++y)
                if(pixels[(static_cast<std::size_t>(y) * image->getWidth() + x) * 4 + 3] != 0) {
                    // Columns run left to right and later ones overwrite the width, so the last
                    // visible column wins: pixels in columns 1 and 6 give 7. The break leaves only
                    // the column.
                    width = x - x0 + 1;
                    break;
                }
        m_glyphsSize[glyph] = Size(width, m_glyphHeight);
    }
}

// The first pass measures lines, the second places each byte. The returned list may be longer than
// the text; only its first text.length() entries belong to it.
const std::vector<Point>& BitmapFont::calculateGlyphsPositions(const std::string& text, Fw::AlignmentFlag align,
                                                               Size* textSize) const
{
    LayoutScratch& scratch = layoutScratch();
    std::vector<Point>& positions = scratch.positions;
    std::vector<int>& lineWidths = scratch.lineWidths;
    const int length = static_cast<int>(text.length());
    if(length == 0) {
        // Empty text still measures one line high.
        if(textSize)
            *textSize = Size(0, m_glyphHeight);
        return positions;
    }
    if(static_cast<int>(positions.size()) < length)
        positions.resize(length);

    // Line widths matter only to right or centred lines and to the text's size.
    const bool alignsLines = align & (Fw::AlignRight | Fw::AlignHorizontalCenter);
    int maxWidth = 0;
    if(alignsLines || textSize) {
        std::size_t line = 0;
        lineWidths[0] = 0;
        for(int i = 0; i < length; ++i) {
            const unsigned char c = text[i];
            if(c == '\n') {
                ++line;
                if(lineWidths.size() <= line)
                    lineWidths.resize(line + 1);
                // The list keeps widths from earlier texts, so each line starts again from zero.
                lineWidths[line] = 0;
            } else if(c >= Space) {
                lineWidths[line] += glyphWidth(c);
                if(i == length - 1) {
                    maxWidth = std::max(maxWidth, lineWidths[line]);
                    break;
                }
                // Spacing counts only between glyphs of a line: widths 5 and 6 with spacing 1 make
                // 12, not 13.
                if(text[i + 1] != '\n')
                    lineWidths[line] += m_glyphSpacing.width();
                maxWidth = std::max(maxWidth, lineWidths[line]);
            }
        }
    }

    int x = 0;
    int y = m_yOffset;
    std::size_t line = 0;
    for(int i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if(c == '\n') {
            ++line;
            y += m_glyphSpacing.height() + m_glyphHeight;
            // The newline is placed at the start of the line it opens. If the widest line is 120
            // and this one 80, it starts at 40 for right and 20 for centred.
            x = alignsLines ? horizontalOffset(align, maxWidth - lineWidths[line]) : 0;
            positions[i] = Point(x, y);
            continue;
        }
        // No newline opens the first line, so its offset is set here; later lines get theirs in
        // the branch above.
        if(i == 0 && alignsLines)
            x = horizontalOffset(align, maxWidth - lineWidths[0]);
        // Control bytes get a position as well, which keeps the list parallel to the text.
        positions[i] = Point(x, y);
        if(c >= Space)
            x += glyphWidth(c) + m_glyphSpacing.width();
    }

    if(textSize)
        *textSize = Size(maxWidth, y + m_glyphHeight);
    return positions;
}

Size BitmapFont::calculateTextRectSize(const std::string& text) const
{
    Size size;
    calculateGlyphsPositions(text, Fw::AlignTopLeft, &size);
    return size;
}

// Adds to the buffer without clearing it, and adds nothing for an invalid rectangle or a font
// without a texture.
void BitmapFont::calculateDrawTextCoords(CoordsBuffer& coordsBuffer, const std::string& text, const Rect& screenRect,
                                         Fw::AlignmentFlag align) const
{
    if(!screenRect.isValid() || !m_texture)
        return;
    Size textBox;
    const std::vector<Point>& positions = calculateGlyphsPositions(text, align, &textBox);
    // The layout aligned the lines with each other; this shift aligns the whole block. A
    // right-aligned 120-pixel block in a 200-pixel rectangle moves by 80.
    const int dx = horizontalOffset(align, screenRect.width() - textBox.width());
    const int dy = verticalOffset(align, screenRect.height() - textBox.height());

    for(std::size_t i = 0; i < text.length(); ++i) {
        const unsigned char c = text[i];
        if(c < Space)
            continue;
        // Inclusive corners of the glyph and of its texture rectangle.
        const Size& size = m_glyphsSize[c];
        int left = positions[i].x + dx;
        int top = positions[i].y + dy;
        int right = left + size.width() - 1;
        int bottom = top + size.height() - 1;
        const Rect& cell = m_glyphsTextureCoords[c];
        int texLeft = cell.left();
        int texTop = cell.top();
        int texRight = cell.right();
        int texBottom = cell.bottom();

        // Coordinates are still relative to the rectangle's corner, so negative means left of it
        // or above it.
        if(right < 0 || bottom < 0)
            continue;
        if(top < 0) {
            // Each pixel cut from the glyph is cut from its texture rectangle too, so the glyph is
            // cropped and not squeezed: a top of -3 moves texTop down by 3.
            texTop -= top;
            top = 0;
        }
        if(left < 0) {
            texLeft -= left;
            left = 0;
        }
        left += screenRect.left();
        right += screenRect.left();
        top += screenRect.top();
        bottom += screenRect.top();
        const Rect glyph(left, top, right - left + 1, bottom - top + 1);
        // Glyphs wholly past the right or bottom edge must go before the clipping below, which
        // would give them an inverted rectangle.
        if(!glyph.intersects(screenRect))
            continue;
        if(bottom > screenRect.bottom()) {
            texBottom -= bottom - screenRect.bottom();
            bottom = screenRect.bottom();
        }
        if(right > screenRect.right()) {
            texRight -= right - screenRect.right();
            right = screenRect.right();
        }
        coordsBuffer.addRect(Rect(left, top, right - left + 1, bottom - top + 1),
                             Rect(texLeft, texTop, texRight - texLeft + 1, texBottom - texTop + 1));
    }
}

void BitmapFont::drawText(const std::string& text, const Rect& screenRect, Fw::AlignmentFlag align)
{
    if(g_drawQueue) {
        // The colour is worked out at recording time, so later colour changes do not affect queued
        // text.
        g_drawQueue->addText(BitmapFontPtr(this), text, screenRect, align, emitBakeOpacity(emitGetColor()), false);
        return;
    }
    // Graphics thread only; kept so that its arrays stop growing.
    static CoordsBuffer coordsBuffer;
    // Needed because the coordinates are appended and the buffer still holds the previous text.
    coordsBuffer.clear();
    calculateDrawTextCoords(coordsBuffer, text, screenRect, align);
    if(coordsBuffer.getVertexCount() > 0)
        g_painter->drawTextureCoords(coordsBuffer, m_texture);
}

void BitmapFont::drawText(const std::string& text, const Point& point)
{
    if(g_drawQueue) {
        // The rectangle is exactly the measured text, so its right and bottom edges cut nothing.
        g_drawQueue->addText(BitmapFontPtr(this), text, Rect(point, calculateTextRectSize(text)), Fw::AlignTopLeft,
                             emitBakeOpacity(emitGetColor()), false);
        return;
    }
    const Size& resolution = g_painter->getResolution();
    // The rectangle runs from the point to the far corner of the resolution: (700, 590) on 800x600
    // leaves 100x10. A point beyond that corner makes it invalid and nothing is drawn.
    drawText(text, Rect(point.x, point.y, resolution.width() - point.x, resolution.height() - point.y),
             Fw::AlignTopLeft);
}

// First cuts words wider than maxWidth into hyphenated pieces, then fills lines with as many
// pieces as fit.
std::string BitmapFont::wrapText(const std::string& text, int maxWidth) const
{
    const auto widthOf = [this](const std::string& piece) { return calculateTextRectSize(piece).width(); };

    std::vector<std::string> pieces;
    for(const std::string& word : stdext::split(text, " ")) {
        if(widthOf(word) <= maxWidth) {
            pieces.push_back(word);
            continue;
        }
        std::string piece;
        for(std::size_t i = 0; i < word.length(); ++i) {
            std::string candidate = piece + word[i];
            // The test includes the hyphen that a break after this letter would need; the last
            // letter of a word needs none.
            if(i != word.length() - 1)
                candidate += '-';
            // With 10-pixel glyphs, no spacing and a limit of 50, "abcdefgh" becomes "abcd-" and
            // "efgh": "abcde-" would take 60, so e opens the next piece.
            if(widthOf(candidate) > maxWidth) {
                pieces.push_back(piece + '-');
                piece.clear();
            }
            piece += word[i];
        }
        pieces.push_back(piece);
    }

    std::string line;
    std::string result;
    for(const std::string& piece : pieces) {
        // An empty line takes its piece unchecked, so a piece that is too wide gets a line to
        // itself and no empty line comes before it.
        if(!line.empty() && widthOf(line + piece) > maxWidth) {
            // The newline replaces the space that follows the last piece of the line.
            result += line.substr(0, line.length() - 1) + '\n';
            line.clear();
        }
        line += piece + ' ';
    }
    result += line;
    // Drops the space after the last piece; pop_back on an empty string would be undefined.
    if(!result.empty())
        result.pop_back();
    return result;
}
