/*
 * Keeps a widget's text, lays it out and draws it. Style keys and setters store a value and then
 * usually run updateText(), which derives m_drawText from m_text, resizes the widget where needed
 * and marks the cached coordinates stale. drawText() later either hands m_drawText to the draw
 * queue or draws it from that cache. Text and font changes also reach Lua through the onTextChange
 * and onFontChange fields.
 */
#include <framework/ui/uiwidget.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/painter.h>
#include <framework/ui/uitranslator.h>
#include <framework/util/stdext/string.h>

#include <functional>
#include <string_view>
#include <unordered_map>

namespace {
using TextKeyHandler = std::function<void(UIWidget&, const KRMLNodePtr&)>;

// One row per text key of a style node.
const std::unordered_map<std::string_view, TextKeyHandler>& textKeys()
{
    static const std::unordered_map<std::string_view, TextKeyHandler> keys = {
        {"text", [](UIWidget& w, const KRMLNodePtr& n) { w.setText(n->value()); }},
        {"text-align", [](UIWidget& w, const KRMLNodePtr& n) { w.setTextAlign(UIWidget::alignmentFromStyle(n)); }},
        {"text-offset", [](UIWidget& w, const KRMLNodePtr& n) { w.setTextOffset(n->value<Point>()); }},
        {"text-wrap", [](UIWidget& w, const KRMLNodePtr& n) { w.setTextWrap(n->value<bool>()); }},
        {"text-auto-resize", [](UIWidget& w, const KRMLNodePtr& n) { w.setTextAutoResize(n->value<bool>()); }},
        {"text-horizontal-auto-resize",
         [](UIWidget& w, const KRMLNodePtr& n) { w.setTextHorizontalAutoResize(n->value<bool>()); }},
        {"text-vertical-auto-resize",
         [](UIWidget& w, const KRMLNodePtr& n) { w.setTextVerticalAutoResize(n->value<bool>()); }},
        {"text-only-upper-case", [](UIWidget& w, const KRMLNodePtr& n) { w.setTextOnlyUpperCase(n->value<bool>()); }},
        {"font", [](UIWidget& w, const KRMLNodePtr& n) { w.setFont(n->value()); }},
    };
    return keys;
}
}

void UIWidget::initText()
{
    m_font = g_fonts.getDefaultFont();
    m_textAlign = Fw::AlignCenter;
    m_textCoordsBuffer.enableHardwareCaching(HardwareBuffer::DynamicDraw);
}

void UIWidget::parseTextStyle(const KRMLNodePtr& styleNode)
{
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        const auto it = textKeys().find(node->tag());
        if(it == textKeys().end())
            return false;
        it->second(*this, node);
        return true;
    });
}

void UIWidget::setText(std::string text)
{
    // Upper-casing comes before the comparison: with the flag set and "OK" stored, setting "ok"
    // changes nothing and calls no handler.
    if(m_textOnlyUpperCase)
        stdext::toupper(text);
    if(text == m_text)
        return;
    std::string oldText = std::move(m_text);
    m_text = std::move(text);
    updateText();
    onTextChange(m_text, oldText);
}

void UIWidget::onTextChange(const std::string& text, const std::string& oldText)
{
    repaint();
    callLuaField("onTextChange", text, oldText);
}

void UIWidget::setFont(const std::string& fontName)
{
    m_font = g_fonts.getFont(fontName);
    updateText();
    onFontChange(fontName);
}

void UIWidget::onFontChange(const std::string& font)
{
    callLuaField("onFontChange", font);
}

std::string UIWidget::getFont() const
{
    return m_font ? m_font->getName() : std::string();
}

Size UIWidget::getTextSize() const
{
    // Measures m_drawText, so after a change to the text or the wrapping the result is current
    // only once updateText() has rebuilt it.
    return m_font ? m_font->calculateTextRectSize(m_drawText) : Size(0, 0);
}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool textWrap)
{
    m_textWrap = textWrap;
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    m_textHorizontalAutoResize = m_textVerticalAutoResize = autoResize;
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    m_textVerticalAutoResize = autoResize;
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    m_textHorizontalAutoResize = autoResize;
    updateText();
}

void UIWidget::setTextOnlyUpperCase(bool onlyUpperCase)
{
    m_textOnlyUpperCase = onlyUpperCase;
    // The stored text itself is converted, so "Hello" becomes "HELLO" and switching the flag off
    // later does not bring the small letters back.
    setText(m_text);
}

void UIWidget::updateText()
{
    // Wrapping needs a width to wrap to, so a widget without a valid rectangle keeps its text
    // unwrapped. With width 100 and a horizontal offset of 10 the lines get 90.
    if(m_textWrap && m_rect.isValid() && m_font)
        m_drawText = m_font->wrapText(m_text, getWidth() - m_textOffset.x);
    else
        m_drawText = m_text;

    if(!m_rect.isValid() || m_textHorizontalAutoResize || m_textVerticalAutoResize) {
        const Size textSize = getTextSize();
        const int neededWidth = textSize.width() + m_padding[Left] + m_padding[Right] + m_textOffset.x;
        const int neededHeight = textSize.height() + m_padding[Top] + m_padding[Bottom] + m_textOffset.y;
        // Wrapping holds an existing width even under horizontal auto-resize, because the lines
        // were broken to fit it. Without wrapping, auto-resize gives text 50 wide, with padding 4
        // on each side and offset 2, a width of 60.
        const int width = getWidth() >= 1 && (!m_textHorizontalAutoResize || m_textWrap) ? getWidth() : neededWidth;
        const int height = getHeight() >= 1 && !m_textVerticalAutoResize ? getHeight() : neededHeight;
        setRect(Rect(getPosition(), Size(width, height)));
    }
    // Set even when the size stays the same, since a new font or alignment moves glyphs without
    // changing the rectangle that drawText() compares.
    m_textMustRecache = true;
}

void UIWidget::drawText(const Rect& screenCoords)
{
    if(m_drawText.empty() || m_color.aF() == 0 || !m_font)
        return;
    // Only the top left corner moves, so the offset narrows the area: x from 10 to 109 with offset
    // 5 becomes 15 to 109, 95 wide.
    const Rect textRect(screenCoords.topLeft() + m_textOffset, screenCoords.bottomRight());

    if(const DrawQueuePtr queue = g_drawQueue) {
        if(m_shader)
            g_nameShader = m_shader;
        queue->addText(m_font, m_drawText, textRect, m_textAlign, m_color, false);
        // Cleared after the call so that this widget's shader is not left set for text queued
        // later.
        g_nameShader.reset();
        return;
    }
    if(!g_painter)
        return;
    // The coordinates are in screen space, so moving the widget rebuilds them as well; the colour
    // is set on the painter and needs no rebuild.
    if(textRect != m_textCachedScreenCoords || m_textMustRecache) {
        m_textMustRecache = false;
        m_textCoordsBuffer.clear();
        m_textCachedScreenCoords = textRect;
        m_font->calculateDrawTextCoords(m_textCoordsBuffer, m_drawText, textRect, m_textAlign);
    }
    g_painter->setColor(m_color);
    if(!m_font->getTexture())
        return;
    if(m_shader)
        g_painter->setShaderProgram(m_shader.get());
    g_painter->drawTextureCoords(m_textCoordsBuffer, m_font->getTexture());
    if(m_shader) {
        g_painter->setShaderProgram(nullptr);
        g_painter->m_effectFx = EffectFx{};
    }
}
