/*
 * Keeps the drawing state that a device painter draws with, and turns a composition mode into
 * device blend factors. A save copies the state into the next slot of a fixed array; a restore
 * takes the newest slot and replays it through the virtual setters, so that a derived painter can
 * pass the values on. Transforms are multiplied into one matrix on the CPU, which transformPoint
 * applies to a position. The reset writes the members directly, so its caller must bring the
 * device into line afterwards, as saveAndResetState does with bind.
 */
#include <framework/graphics/painter.h>

#include <framework/core/logger.h>

#include <cmath>
#include <utility>

Painter* g_painter = nullptr;

namespace {

struct CompositionFactors {
    Painter::CompositionMode mode;
    gpu::Blend src;
    gpu::Blend dest;
    gpu::Blend srcAlpha;
    gpu::Blend destAlpha;
};

using gpu::Blend;

// Colour factors apply to red, green and blue, alpha factors to alpha. Indexed by the mode.
constexpr std::array<CompositionFactors, 6> CompositionTable{{
    {Painter::CompositionNormal, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::SrcAlpha, Blend::InvSrcAlpha},
    {Painter::CompositionMultiply, Blend::DestColor, Blend::InvSrcAlpha, Blend::DestAlpha, Blend::InvSrcAlpha},
    {Painter::CompositionAdd, Blend::One, Blend::One, Blend::One, Blend::One},
    {Painter::CompositionReplace, Blend::One, Blend::Zero, Blend::One, Blend::Zero},
    {Painter::CompositionUnderneath, Blend::InvDestAlpha, Blend::DestAlpha, Blend::InvDestAlpha, Blend::DestAlpha},
    {Painter::CompositionModulate, Blend::Zero, Blend::SrcColor, Blend::Zero, Blend::SrcAlpha},
}};
// blendDesc indexes the table by mode and does not look at the mode field, so a row out of order
// would blend wrongly without any error; this stops the build instead.
static_assert(
    [] {
        for(std::size_t i = 0; i < CompositionTable.size(); ++i) {
            if(CompositionTable[i].mode != i)
                return false;
        }
        return true;
    }(),
    "each composition row sits at the index of its mode");

// a · b, row by column, in floats.
Matrix3f multiply(const Matrix3f& a, const Matrix3f& b)
{
    Matrix3f product;
    for(int row = 0; row < 3; ++row) {
        for(int column = 0; column < 3; ++column) {
            float sum = 0.0f;
            for(int k = 0; k < 3; ++k)
                sum += a(row, k) * b(k, column);
            product(row, column) = sum;
        }
    }
    return product;
}

} // namespace

void Painter::saveState()
{
    if(m_savedStateCount >= MaxSavedStates) {
        g_logger.error("Painter: too many nested saved states, state not saved");
        return;
    }
    // The values follow the member order of PainterState. The transform stack is not among them
    // although the reset empties it, so pushes and pops have to balance on each side of
    // saveAndResetState.
    m_savedStates[m_savedStateCount++] = {m_resolution, m_color,   m_opacity,      m_compositionMode, m_blendEquation,
                                          m_clipRect,   m_texture, m_alphaWriting, m_transformMatrix};
}

void Painter::saveAndResetState()
{
    saveState();
    resetState();
    bind();
}

void Painter::restoreSavedState()
{
    if(m_savedStateCount <= 0) {
        g_logger.error("Painter: no saved state to restore");
        return;
    }
    // Moved out, so an empty slot holds no texture.
    const PainterState state = std::move(m_savedStates[--m_savedStateCount]);
    setResolution(state.resolution);
    setColor(state.color);
    setOpacity(state.opacity);
    setCompositionMode(state.compositionMode);
    setBlendEquation(state.blendEquation);
    setClipRect(state.clipRect);
    setTexture(state.texture);
    setAlphaWriting(state.alphaWriting);
    m_transformMatrix = state.transformMatrix;
}

void Painter::scale(float x, float y)
{
    // The new matrix goes on the right: after translate(10, 0), scale(2, 2) takes x = 3 to 2 · 3 +
    // 10 = 16, not to 26.
    m_transformMatrix = multiply(m_transformMatrix, Matrix3f({x, 0, 0, 0, y, 0, 0, 0, 1}));
}

void Painter::translate(float x, float y)
{
    m_transformMatrix = multiply(m_transformMatrix, Matrix3f({1, 0, x, 0, 1, y, 0, 0, 1}));
}

void Painter::rotate(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m_transformMatrix = multiply(m_transformMatrix, Matrix3f({c, -s, 0, s, c, 0, 0, 0, 1}));
}

void Painter::rotate(float x, float y, float angle)
{
    // Read from the last call up: the centre moves to the origin, the rotation happens there, and
    // the centre moves back. For a quarter turn about (10, 0), the point (11, 0) becomes (1, 0),
    // then (0, 1), then (10, 1).
    translate(x, y);
    rotate(angle);
    translate(-x, -y);
}

void Painter::pushTransformMatrix()
{
    m_transformMatrixStack.push_back(m_transformMatrix);
}

void Painter::popTransformMatrix()
{
    if(m_transformMatrixStack.empty()) {
        g_logger.error("Painter: transform stack is empty, nothing to pop");
        return;
    }
    m_transformMatrix = m_transformMatrixStack.back();
    m_transformMatrixStack.pop_back();
}

gpu::BlendDesc Painter::blendDesc(CompositionMode compositionMode, BlendEquation equation, bool alphaWriting)
{
    // A mode past the end of the table takes row 0, the normal composition, instead of reading
    // outside it.
    const CompositionFactors& factors =
        compositionMode < CompositionTable.size() ? CompositionTable[compositionMode] : CompositionTable[0];
    const gpu::BlendOp op = equation == BlendEquationAdd ? gpu::BlendOp::Add : gpu::BlendOp::Max;
    gpu::BlendDesc desc;
    desc.blendEnable = true;
    desc.srcBlend = factors.src;
    desc.destBlend = factors.dest;
    desc.blendOp = op;
    desc.srcBlendAlpha = factors.srcAlpha;
    desc.destBlendAlpha = factors.destAlpha;
    desc.blendOpAlpha = op;
    desc.writeMask =
        alphaWriting ? gpu::ColorWriteAll : gpu::ColorWriteRed | gpu::ColorWriteGreen | gpu::ColorWriteBlue;
    return desc;
}

void Painter::resetState()
{
    m_compositionMode = CompositionNormal;
    m_blendEquation = BlendEquationAdd;
    m_clipRect = Rect();
    m_texture = nullptr;
    m_color = Color::white;
    m_alphaWriting = false;
    m_opacity = 1.0f;
    m_transformMatrix = Matrix3f();
    m_transformMatrixStack.clear();
}

TPoint<float> Painter::transformPoint(float x, float y) const
{
    const Matrix3f& m = m_transformMatrix;
    // The bottom row is not read: scale, translate and rotate each keep it at 0, 0, 1, so there is
    // no w to divide by.
    return {m(0, 0) * x + m(0, 1) * y + m(0, 2), m(1, 0) * x + m(1, 1) * y + m(1, 2)};
}
