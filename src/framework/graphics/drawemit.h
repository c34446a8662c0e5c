#pragma once

#include <framework/graphics/declarations.h>
#include <framework/graphics/effectfx.h>
#include <framework/util/color.h>
#include <framework/util/point.h>

// One colour, opacity and blend state for world-drawing code that works the same whether a draw queue records
// (the state is kept here and baked into the recorded items) or not (the painter's own state is used).
//
// Threads: the recording thread (the logic thread), like g_drawQueue.
struct EmitState {
    Color color = Color::white;
    float opacity = 1.0f;
    bool multiply = false;
};

extern EmitState g_emitState;
// The outfit effect and its parameters in force while a creature outfit is drawn; textured-rect items made
// meanwhile keep them.
extern PainterShaderProgramPtr g_outfitShader;
extern EffectFx g_outfitShaderFx;
// The scale creature outfits are drawn at on top of the caller's own; 1.0 outside an outfit draw.
extern float g_outfitDrawScale;
// The shader of the next text a name or a widget draws, or null; set just before that draw and cleared after.
extern PainterShaderProgramPtr g_nameShader;

void emitSetColor(const Color& color);
void emitResetColor();
Color emitGetColor();
void emitSetOpacity(float opacity);
void emitResetOpacity();
float emitGetOpacity();
void emitSetMultiply(bool on);
bool emitGetMultiply();
void emitFilledTriangle(const Point& a, const Point& b, const Point& c);
// The colour a recorded item keeps: its alpha times the emit opacity, which the painter would apply when drawing
// at once.
Color emitBakeOpacity(const Color& color);
