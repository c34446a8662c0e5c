#pragma once

#include <framework/graphics/declarations.h>
#include <framework/graphics/device/types.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/matrix.h>
#include <framework/util/rect.h>

#include <array>
#include <cstdint>
#include <vector>

class CoordsBuffer;
class PainterShaderProgram;

// The immediate-mode painter every draw goes through. The base keeps the drawing state and its rules (the
// setters, the transform and its stack, the save slots, the reset); an implementation overrides a setter to
// send the new value to its device after calling the base, and carries out the draws. Every draw uses the
// state current at the call.
//
// Threads: the painter belongs to the graphics thread; nothing here locks.
class Painter {
public:
    // The primitive type of drawCoords.
    enum DrawMode {
        Triangles = 4,
        TriangleStrip = 5,
    };

    enum BlendEquation {
        BlendEquationAdd = 0,
        // Component-wise maximum of source and destination; the factors are ignored.
        BlendEquationMax = 1,
    };

    // How drawn pixels combine with the target; values above the last one behave as CompositionNormal.
    enum CompositionMode : std::uint32_t {
        CompositionNormal = 0,
        CompositionMultiply = 1,
        CompositionAdd = 2,
        CompositionReplace = 3,
        CompositionUnderneath = 4,
        CompositionModulate = 5,
    };

    // Saves and restores come in pairs and never nest deeper than this.
    static constexpr int MaxSavedStates = 10;

    Painter() = default;
    virtual ~Painter() = default;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Makes the whole state current on the device again, when this painter becomes the one in use.
    virtual void bind() {}
    virtual void unbind() {}

    // Refused with a logged error beyond MaxSavedStates.
    virtual void saveState();
    // saveState, then the reset (resetState) and bind. Resolution, shader program and effect stay.
    virtual void saveAndResetState();
    // Applies the most recent save through the setters, so an implementation sees every value; the transform
    // is copied back directly. Refused with a logged error when nothing is saved.
    virtual void restoreSavedState();

    // Fills the current render target, ignoring clip, transform and blending.
    virtual void clear(const Color& color) = 0;
    // Untextured unless the buffer has texture coordinates and a texture is set.
    virtual void drawCoords(CoordsBuffer& coordsBuffer, DrawMode drawMode = Triangles) = 0;
    // A null texture draws the buffer in the colour; an empty one draws nothing.
    virtual void drawTextureCoords(CoordsBuffer& coordsBuffer, const TexturePtr& texture) = 0;
    // src is in texture pixels, dest in target pixels. Empty rects or a null or empty texture draw nothing.
    virtual void drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) = 0;
    virtual void drawUpsideDownTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) = 0;
    // Tiles src unscaled over dest, cutting the last row and column.
    virtual void drawRepeatedTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src) = 0;
    virtual void drawFilledRect(const Rect& dest) = 0;
    // count vertices of the atlas batch's flat arrays (two floats per position and texture coordinate, four
    // per colour) as a triangle list.
    virtual void drawCache(const float* /*positions*/, const float* /*texCoords*/, const float* /*colors*/,
                           int /*count*/)
    {
    }
    virtual bool hasDrawCache() const { return false; }
    // Kept for callers that set it; the implementation maps pixels through the resolution instead.
    virtual void _setProjectionMatrix(const Matrix3f& projectionMatrix) { m_projectionMatrix = projectionMatrix; }
    virtual void drawFilledTriangle(const Point& a, const Point& b, const Point& c) = 0;
    // A frame width pixels thick inside the rect.
    virtual void drawBoundingRect(const Rect& dest, int width = 1) = 0;

    // Held, like the texture of every saved state: a texture whose owner lets go of it right after drawing it
    // (a refilled minimap block, an evicted recoloured sheet) must stay valid until the painter, or a restored
    // state, moves on to another one. Null allowed.
    virtual void setTexture(const TexturePtr& texture) { m_texture = texture; }
    // Pixels outside the inclusive rect are not drawn; an empty rect switches clipping off.
    virtual void setClipRect(const Rect& clipRect) { m_clipRect = clipRect; }
    virtual void setColor(const Color& color) { m_color = color; }
    // Off: drawing leaves the target's alpha as it was.
    virtual void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    virtual void setBlendEquation(BlendEquation equation) { m_blendEquation = equation; }
    // Not owned; the effect of the next textured draws, null for none.
    virtual void setShaderProgram(PainterShaderProgram* shaderProgram) { m_shaderProgram = shaderProgram; }

    // Each multiplies the transform on the right, so the last one called acts on the vertices first.
    virtual void scale(float x, float y);
    virtual void translate(float x, float y);
    // Radians; with y growing downwards a positive angle turns clockwise on the screen.
    virtual void rotate(float angle);
    // About the point (x, y), through the translate and rotate slots.
    virtual void rotate(float x, float y, float angle);

    // Multiplies the alpha of everything drawn.
    virtual void setOpacity(float opacity) { m_opacity = opacity; }
    // The pixel size of the render target now drawn to.
    virtual void setResolution(const Size& resolution) { m_resolution = resolution; }
    virtual void setCompositionMode(CompositionMode compositionMode) { m_compositionMode = compositionMode; }

    virtual void pushTransformMatrix();
    // Refused with a logged error when the stack is empty.
    virtual void popTransformMatrix();

    virtual bool hasShaders() = 0;
    // Dedicated video memory in MiB, 0 when unknown.
    virtual int getGPUMemoryMB() { return 0; }

    // The device blend of a composition mode under an equation; without alpha writing the target's alpha is
    // masked off.
    static gpu::BlendDesc blendDesc(CompositionMode compositionMode, BlendEquation equation, bool alphaWriting);

    const Color& getColor() const { return m_color; }
    float getOpacity() const { return m_opacity; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    const Rect& getClipRect() const { return m_clipRect; }
    const Size& getResolution() const { return m_resolution; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    int64_t getDrawCalls() const { return m_drawCalls; }
    int64_t getDrawnTriangles() const { return m_drawnTriangles; }

    // Written directly, together with the shader program, by code that applies an effect; cleared afterwards.
    EffectFx m_effectFx;

protected:
    struct PainterState {
        Size resolution;
        Color color;
        float opacity;
        CompositionMode compositionMode;
        BlendEquation blendEquation;
        Rect clipRect;
        TexturePtr texture;
        bool alphaWriting;
        Matrix3f transformMatrix;
    };

    // Back to the defaults, except resolution, shader program and effect, without telling the device.
    void resetState();
    // The transform applied to a vertex position.
    TPoint<float> transformPoint(float x, float y) const;

    PainterShaderProgram* m_shaderProgram = nullptr;
    CompositionMode m_compositionMode = CompositionNormal;
    Color m_color = Color::white;
    Size m_resolution{-1, -1};
    float m_opacity = 1.0f;
    Rect m_clipRect;
    Matrix3f m_projectionMatrix;
    // Increased by every draw, never reset.
    int64_t m_drawCalls = 0;
    int64_t m_drawnTriangles = 0;
    BlendEquation m_blendEquation = BlendEquationAdd;
    TexturePtr m_texture;
    bool m_alphaWriting = false;
    // Affine, row-major, mapping column vectors: x' = M00 x + M01 y + M02, y' = M10 x + M11 y + M12.
    Matrix3f m_transformMatrix;
    std::vector<Matrix3f> m_transformMatrixStack;
    std::array<PainterState, MaxSavedStates> m_savedStates{};
    int m_savedStateCount = 0;
};

// The painter in use; null until the graphics layer makes one current.
extern Painter* g_painter;
