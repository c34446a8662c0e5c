/*
 * Routes colour, opacity, multiply blending and filled triangles either to the recording state and
 * draw queue or straight to the painter, depending on whether g_drawQueue is set. Each call tests
 * this anew and nothing is copied between the two states, so a value set before recording starts
 * is not what a getter returns during it.
 */
#include <framework/graphics/drawemit.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershaderprogram.h>

EmitState g_emitState;
PainterShaderProgramPtr g_outfitShader;
EffectFx g_outfitShaderFx;
float g_outfitDrawScale = 1.0f;
PainterShaderProgramPtr g_nameShader;

namespace {
bool recording()
{
    return static_cast<bool>(g_drawQueue);
}
}

void emitSetColor(const Color& color)
{
    if(recording())
        g_emitState.color = color;
    else
        g_painter->setColor(color);
}

void emitResetColor()
{
    emitSetColor(Color::white);
}

Color emitGetColor()
{
    return recording() ? g_emitState.color : g_painter->getColor();
}

void emitSetOpacity(float opacity)
{
    if(recording())
        g_emitState.opacity = opacity;
    else
        g_painter->setOpacity(opacity);
}

void emitResetOpacity()
{
    emitSetOpacity(1.0f);
}

float emitGetOpacity()
{
    return recording() ? g_emitState.opacity : g_painter->getOpacity();
}

void emitSetMultiply(bool on)
{
    // Switching off selects normal composition, whatever mode the painter had before.
    if(recording())
        g_emitState.multiply = on;
    else
        g_painter->setCompositionMode(on ? Painter::CompositionMultiply : Painter::CompositionNormal);
}

bool emitGetMultiply()
{
    // A painter mode other than multiply reads as false, so this getter alone cannot restore it.
    return recording() ? g_emitState.multiply : g_painter->getCompositionMode() == Painter::CompositionMultiply;
}

void emitFilledTriangle(const Point& a, const Point& b, const Point& c)
{
    if(recording())
        g_drawQueue->addFilledTriangle(a, b, c, g_emitState.color);
    else
        g_painter->drawFilledTriangle(a, b, c);
}

Color emitBakeOpacity(const Color& color)
{
    Color baked = color;
    // An alpha of 0.8 under an emit opacity of 0.5 is kept as 0.4.
    baked.setAlpha(color.aF() * g_emitState.opacity);
    return baked;
}
