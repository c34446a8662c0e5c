/*
 * Forward declares the graphics classes and names their reference-counted pointers, so that
 * headers can mention either without including the class definitions. Code that uses an object's
 * members still has to include the header that defines its class.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

class Image;
class Texture;
class TextureKorin;
class AnimatedTexture;
class AnimatedTextureKorin;
class ShaderProgram;
class PainterShaderProgram;
class FrameBuffer;
class FrameBufferKorin;

using ImagePtr = stdext::shared_object_ptr<Image>;
using TexturePtr = stdext::shared_object_ptr<Texture>;
using TextureKorinPtr = stdext::shared_object_ptr<TextureKorin>;
using AnimatedTexturePtr = stdext::shared_object_ptr<AnimatedTexture>;
using AnimatedTextureKorinPtr = stdext::shared_object_ptr<AnimatedTextureKorin>;
using ShaderProgramPtr = stdext::shared_object_ptr<ShaderProgram>;
using PainterShaderProgramPtr = stdext::shared_object_ptr<PainterShaderProgram>;
using FrameBufferPtr = stdext::shared_object_ptr<FrameBuffer>;
