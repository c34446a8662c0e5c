/*
 * Lays the text out once and lets painting and mouse hit testing reuse the result. update() works
 * out which part of each character is in view and stores a screen rectangle and a matching texture
 * rectangle under the character's index. drawSelf() paints those rectangles in three runs, before,
 * inside and after the selection, and then the cursor; getTextPos() searches the same rectangles
 * to turn a screen point into a text position. A change of text, scroll offset or widget rectangle
 * therefore has no effect on either until update() has run again.
 */
#include <framework/ui/uitextedit.h>

#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/painter.h>

#include <memory>

namespace {
// The cursor shows for the first part of each blink phase; a frame after the phase ends starts the next one.
constexpr int64_t CursorShownMillis = 333;
// Counted from m_cursorTicks: after 200 ms the cursor shows, after 400 ms it is hidden, and after
// 700 ms the phase starts over.
constexpr int64_t CursorPhaseMillis = 665;

// Corners are inclusive, so an end one pixel before the start means zero size: a rectangle at (10,
// 20) becomes (10, 20) to (9, 19). The top left corner survives.
Rect emptyRectAt(const Rect& rect)
{
    return Rect(rect.topLeft(), Point(rect.left() - 1, rect.top() - 1));
}

// With a draw queue the colour travels inside the item; without one it is set on the painter and
// stays there, which is why drawSelf() sets white again at the end.
void emitRect(const Rect& dest, const Color& color)
{
    if(const DrawQueuePtr queue = g_drawQueue) {
        queue->addItem<DrawQueueItemFilledRect>(dest, color);
        return;
    }
    g_painter->setColor(color);
    g_painter->drawFilledRect(dest);
}

void emitGlyph(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    if(const DrawQueuePtr queue = g_drawQueue) {
        queue->addItem<DrawQueueItemTexturedRect>(dest, texture, src, color);
        return;
    }
    g_painter->setColor(color);
    g_painter->drawTexturedRect(dest, texture, src);
}
}

// Masking comes before wrapping, so the wrap is measured on the stars and not on the hidden text.
// There is one star for each byte, which keeps the mask as long as the text.
std::string UITextEdit::getDisplayedText()
{
    std::string text = m_textHidden ? std::string(m_text.size(), '*') : m_text;
    if(m_textWrap && m_rect.isValid() && m_font)
        text = m_font->wrapText(text, getPaddingRect().width() - m_textOffset.x);
    return text;
}

void UITextEdit::update(bool focusCursor)
{
    // The plain case reuses the buffer of the last layout.
    if(!m_textHidden && !m_textWrap)
        m_drawText = m_text;
    else
        m_drawText = getDisplayedText();
    // Without a valid rectangle or a font only m_drawText is refreshed; the stored glyph
    // rectangles keep their earlier values.
    if(!m_rect.isValid() || !m_font)
        return;

    const int textLength = static_cast<int>(m_drawText.size());
    Size textBoxSize;
    const std::vector<Point>& positions = m_font->calculateGlyphsPositions(m_drawText, m_textAlign, &textBoxSize);
    const auto& glyphsSize = m_font->getGlyphsSize();
    const auto& glyphsTexCoords = m_font->getGlyphsTextureCoords();
    const Size& spacing = m_font->getGlyphSpacing();
    const int yOffset = m_font->getYOffset();

    // An auto-resized side takes the text size plus padding and offset: a 50 pixel wide text with
    // padding 2 on both sides needs 54. Wrapped text keeps a width of 1 or more, because that
    // width decides where the lines break. This must come before the rectangle is read below.
    if(m_textHorizontalAutoResize || m_textVerticalAutoResize) {
        const int neededWidth = textBoxSize.width() + m_padding[Left] + m_padding[Right] + m_textOffset.x;
        const int neededHeight = textBoxSize.height() + m_padding[Top] + m_padding[Bottom] + m_textOffset.y;
        const int width = getWidth() >= 1 && (!m_textHorizontalAutoResize || m_textWrap) ? getWidth() : neededWidth;
        const int height = getHeight() >= 1 && !m_textVerticalAutoResize ? getHeight() : neededHeight;
        setRect(Rect(getPosition(), Size(width, height)));
    }

    // The buffers only grow, so entries past the current text may be left from a longer one.
    // Readers have to limit themselves by the text length too.
    if(static_cast<int>(m_glyphsCoords.size()) < textLength) {
        m_glyphsCoords.resize(textLength);
        m_glyphsTexCoords.resize(textLength);
    }

    const Point oldOffset = m_textVirtualOffset;
    const Rect paddingRect = getPaddingRect();
    // A text that fits on an axis has nothing to scroll there, so an offset left from a longer
    // text is dropped.
    if(paddingRect.width() >= textBoxSize.width())
        m_textVirtualOffset.x = 0;
    if(paddingRect.height() >= textBoxSize.height())
        m_textVirtualOffset.y = 0;

    const int innerWidth = getWidth() - m_padding[Left] - m_padding[Right];
    const int height = getHeight();
    // Both corners of the glyph must lie in the window. With an offset of 10 and an inner width of
    // 100, x may run from 10 to 109.
    const auto cursorGlyphInView = [&](const Point& g, const Point& g2) {
        const int vx = m_textVirtualOffset.x, vy = m_textVirtualOffset.y;
        const auto inX = [&](int x) { return x >= vx && x <= vx + innerWidth - 1; };
        const auto inY = [&](int y) { return y >= vy && y <= vy + height - 1; };
        return inX(g.x) && inX(g2.x) && inY(g.y) && inY(g2.y);
    };
    m_cursorInRange = false;
    const bool atStart = textLength == 0 || m_cursorPos <= 0;
    Point glyph, glyphEnd;
    if(!atStart) {
        // The cursor is tracked through the character before it, so position 5 looks at index 4.
        // The minimum keeps a position past the end on the last character.
        const int before = std::min(m_cursorPos, textLength) - 1;
        const auto c = static_cast<unsigned char>(m_drawText[before]);
        glyph = positions[before];
        glyphEnd = glyph + Point(glyphsSize[c].width() - 1, glyphsSize[c].height() - 1);
    }
    if(focusCursor && m_autoScroll) {
        if(atStart) {
            m_textVirtualOffset = Point(0, 0);
        } else if(!cursorGlyphInView(glyph, glyphEnd)) {
            // The smallest offset that brings the far end of the glyph into view: an end at x 130
            // with an inner width of 100 gives 30. The first glyph at or beyond that limit becomes
            // the new corner, so the view starts on a whole character.
            const int minX = std::max(0, glyphEnd.x - innerWidth);
            const int minY = std::max(0, glyphEnd.y - height);
            for(int i = 0; i < textLength; ++i) {
                if(std::max(0, positions[i].x - spacing.width()) >= minX &&
                   std::max(0, positions[i].y - yOffset - spacing.height()) >= minY) {
                    m_textVirtualOffset = Point(positions[i].x, positions[i].y - yOffset);
                    break;
                }
            }
        }
        m_cursorInRange = true;
    } else {
        m_cursorInRange = atStart || cursorGlyphInView(glyph, glyphEnd);
    }

    bool areaChanged = m_textVirtualOffset != oldOffset;
    const Rect area(Point(m_rect.left() + m_padding[Left], m_rect.top() + m_padding[Top]),
                    Point(m_rect.right() - m_padding[Right], m_rect.bottom() - m_padding[Bottom]));
    if(area.size() != m_textVirtualSize) {
        m_textVirtualSize = area.size();
        areaChanged = true;
    }
    // The total is at least as large as the visible area, so total minus visible, the scrollable
    // distance, cannot be negative.
    const Size totalSize(std::max(m_textVirtualSize.width(), textBoxSize.width()),
                         std::max(m_textVirtualSize.height(), textBoxSize.height()));
    if(totalSize != m_textTotalSize) {
        m_textTotalSize = totalSize;
        areaChanged = true;
    }

    // Moves the whole text box inside the area: a 60 pixel wide text in a 100 pixel area leaves 40
    // free, so dx is 40 when right-aligned and 20 when centred.
    int dy = 0, dx = 0;
    const int freeHeight = m_textVirtualSize.height() - textBoxSize.height();
    const int freeWidth = m_textVirtualSize.width() - textBoxSize.width();
    if(m_textAlign & Fw::AlignBottom)
        dy = freeHeight;
    else if(m_textAlign & Fw::AlignVerticalCenter)
        dy = freeHeight / 2;
    if(m_textAlign & Fw::AlignRight)
        dx = freeWidth;
    else if(m_textAlign & Fw::AlignHorizontalCenter)
        dx = freeWidth / 2;

    const int vx = m_textVirtualOffset.x, vy = m_textVirtualOffset.y;
    for(int i = 0; i < textLength; ++i) {
        Rect& stored = m_glyphsCoords[i];
        // Emptied first, so that a character skipped by one of the tests below does not keep the
        // rectangle of the last layout. getTextPos() passes over such empty entries.
        stored = emptyRectAt(stored);
        const auto c = static_cast<unsigned char>(m_drawText[i]);
        if(c < 32 && c != '\n')
            continue;
        Rect r(positions[i] + Point(dx, dy), glyphsSize[c]);
        if(r.bottom() < vy || r.right() < vx)
            continue;
        Rect t = glyphsTexCoords[c];
        int tx1 = t.left(), ty1 = t.top(), tx2 = t.right(), ty2 = t.bottom();
        int rx1 = r.left(), ry1 = r.top();
        // A glyph partly scrolled out loses the same number of pixels on screen and in the
        // texture, so the rest is not stretched. With vx 10 and a glyph starting at 7, both left
        // edges move by 3.
        if(ry1 < vy) {
            ty1 += vy - ry1;
            ry1 = vy;
        }
        if(rx1 < vx) {
            tx1 += vx - rx1;
            rx1 = vx;
        }
        int sx1 = area.left() + rx1 - vx, sy1 = area.top() + ry1 - vy;
        int sx2 = area.left() + r.right() - vx, sy2 = area.top() + r.bottom() - vy;
        const Rect screen(Point(sx1, sy1), Point(sx2, sy2));
        if((area.width() <= 0 && area.height() <= 0) || !screen.isValid() || !screen.intersects(area))
            continue;
        // The same cut at the far side: an area ending at 109 and a glyph ending at 112 take 3
        // pixels off both right edges.
        if(sx2 > area.right()) {
            tx2 -= sx2 - area.right();
            sx2 = area.right();
        }
        if(sy2 > area.bottom()) {
            ty2 -= sy2 - area.bottom();
            sy2 = area.bottom();
        }
        stored = Rect(Point(sx1, sy1), Point(sx2, sy2));
        m_glyphsTexCoords[i] = Rect(Point(tx1, ty1), Point(tx2, ty2));
    }

    // Told only after all glyphs are stored, so a handler that asks for positions gets the new
    // layout.
    if(areaChanged)
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    repaint();
}

int UITextEdit::getTextPos(const Point& pos)
{
    const int textLength = static_cast<int>(m_text.size());
    if(textLength == 0)
        return -1;
    const Size spacing = m_font ? m_font->getGlyphSpacing() : Size(0, 0);
    const int yOffset = m_font ? m_font->getYOffset() : 0;
    const int count = std::min(textLength, static_cast<int>(m_glyphsCoords.size()));
    const Rect* first = nullptr;
    int candidate = -1;
    int lastBottom = -1;
    bool visited = false;
    for(int i = 0; i < count; ++i) {
        const Rect& g = m_glyphsCoords[i];
        if(!g.isValid())
            continue;
        if(!first)
            first = &g;
        // The gap to the left of a glyph and above it counts as part of it, so a click between two
        // characters lands before the right-hand one.
        const Rect extended(Point(g.left() - spacing.width() - 1, g.top() - yOffset - spacing.height()),
                            g.bottomRight());
        // A point further left on the same line also takes this glyph, which covers clicks before
        // the start of a line.
        const bool sameLine = pos.y >= extended.top() && pos.y <= g.bottom();
        if(extended.contains(pos) || (sameLine && pos.x <= extended.left()))
            return pos.y < first->top() ? 0 : i;
        // Each glyph passed on the line moves the candidate on. If a line holds characters 0 to 4,
        // a click far to the right ends with 5, the place after the last one.
        if(sameLine && pos.x >= g.right())
            candidate = i + 1;
        lastBottom = g.bottom();
        visited = true;
    }
    if(first && pos.y < first->top())
        return 0;
    if(visited && lastBottom >= pos.y)
        return candidate;
    return textLength;
}

// The caller guarantees a font and a range inside both glyph buffers. Each background is painted
// just before its own glyph, so it cannot cover that glyph.
void UITextEdit::drawGlyphs(int from, int to, const Color& color, const Color* background)
{
    const TexturePtr& texture = m_font->getTexture();
    for(int i = from; i < to; ++i) {
        if(background)
            emitRect(m_glyphsCoords[i], *background);
        emitGlyph(m_glyphsCoords[i], texture, m_glyphsTexCoords[i], color);
    }
}

void UITextEdit::drawCursor()
{
    const int64_t elapsed = g_clock.millis() - m_cursorTicks;
    if(elapsed > CursorPhaseMillis) {
        m_cursorTicks = g_clock.millis();
        return;
    }
    if(elapsed > CursorShownMillis)
        return;
    // Position 0 has no character before it, so the cursor stands in the padded corner; otherwise
    // it takes the last pixel column of the character before it.
    Point top(m_rect.left() + m_padding[Left], m_rect.top() + m_padding[Top]);
    if(m_cursorPos > 0 && static_cast<int>(m_glyphsCoords.size()) >= m_cursorPos) {
        const Rect& glyph = m_glyphsCoords[m_cursorPos - 1];
        top = Point(glyph.right(), glyph.top());
    }
    // Both ends count here, although the selection excludes its end: with [2, 5) selected, a
    // cursor at 5 still uses the selection colour.
    const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    emitRect(Rect(top, Size(1, m_font->getGlyphHeight())), inSelection ? m_selectionColor : m_color);
}

void UITextEdit::drawSelf(Fw::DrawPane drawPane)
{
    if(!(drawPane & Fw::ForegroundPane))
        return;
    drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    if(!g_drawQueue && !g_painter)
        return;

    if(m_font && m_font->getTexture()) {
        // The text and the buffers can differ in length, so the smaller one bounds every index.
        // Clamping end from start upwards keeps the three runs in order and free of overlap.
        const int count = std::min(static_cast<int>(m_text.size()), static_cast<int>(m_glyphsCoords.size()));
        const int start = std::clamp(m_selectionStart, 0, count);
        const int end = std::clamp(m_selectionEnd, start, count);
        // Text in the fully transparent colour is not drawn, but a selected part still is, since
        // it has its own colours.
        const bool colorShown = m_color.r() != Color::alpha.r() || m_color.g() != Color::alpha.g() ||
                                m_color.b() != Color::alpha.b() || m_color.a() != Color::alpha.a();
        if(colorShown)
            drawGlyphs(0, start, m_color, nullptr);
        drawGlyphs(start, end, m_selectionColor, &m_selectionBackgroundColor);
        if(colorShown)
            drawGlyphs(end, count, m_color, nullptr);
    }

    if(m_explicitlyEnabled && m_cursorVisible && m_cursorInRange && isActive() && m_cursorPos >= 0 && m_font)
        drawCursor();
    if(!g_drawQueue)
        g_painter->setColor(Color::white);
}
