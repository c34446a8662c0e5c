#pragma once

#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

// Plain rectangles and images drawn over the map by creature drawing (squares, bars, icons): recorded while a
// draw queue records, else through the batcher. Drawing thread only.

// A filled rectangle; an invalid one is recorded but never drawn.
void emitOverlayRect(const Rect& rect, const Color& color);
// The whole texture stretched over rect, in white.
void emitOverlayTexture(const Rect& rect, const TexturePtr& texture);
