#include <framework/graphics/cachedtext.h>
#include <framework/graphics/drawbatcher.h>

#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershaderprogram.h>

CachedText::CachedText() : m_font(g_fonts.getDefaultFont()) {}

const CoordsBuffer& CachedText::getGlyphCoords() const
{
    static const CoordsBuffer none;
    return m_glyphCoords ? *m_glyphCoords : none;
}

void CachedText::update()
{
    if(m_font)
        m_textSize = m_font->calculateTextRectSize(m_text);
    m_mustRecache = true;
}

void CachedText::wrapText(int width)
{
    if(!m_font)
        return;
    m_text = m_font->wrapText(m_text, width);
    update();
}

void CachedText::draw(const Rect& rect, const Color& color)
{
    if(!m_font)
        return;
    if(g_drawQueue) {
        g_drawQueue->addText(m_font, m_text, rect, m_align, emitBakeOpacity(color), false);
        return;
    }
    if(!m_glyphCoords)
        m_glyphCoords = std::make_unique<CoordsBuffer>();
    if(m_mustRecache || rect != m_cachedRect) {
        m_mustRecache = false;
        m_glyphCoords->clear();
        m_cachedRect = rect;
        // The same alignment as when recorded, so a text sits in one place whichever way the frame is drawn.
        m_font->calculateDrawTextCoords(*m_glyphCoords, m_text, rect, m_align);
    }
    if(const TexturePtr& texture = m_font->getTexture()) {
        // Quads the batcher holds were drawn before the text: they go first, as they would when recorded.
        g_batcher.pause();
        g_painter->setColor(color);
        if(g_nameShader)
            g_painter->setShaderProgram(g_nameShader.get());
        g_painter->drawTextureCoords(*m_glyphCoords, texture);
        if(g_nameShader) {
            g_painter->setShaderProgram(nullptr);
            g_painter->m_effectFx = EffectFx();
        }
        g_batcher.resume();
    }
}
