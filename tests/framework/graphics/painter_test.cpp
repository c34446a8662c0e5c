/*
 * Checks the base painter without a device: a subclass with empty draw slots logs the virtual
 * calls it gets and passes the setters on to the base, so a test can read both the order of calls
 * and the state left behind. The fixture pairs a method that moves the saved fields off their
 * defaults with one that expects those same values, and the tests put resets and restores between
 * the two. Further tests cover the order in which transforms act, the lifetime of a held texture
 * and the blend description computed from mode, equation and alpha flag.
 */
#include "framework/graphics/watchedtexture.h"
#include <framework/graphics/painter.h>
#include <framework/graphics/texture.h>

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

// Draws nothing; records the slots the base calls and shows the state the base keeps for its subclasses.
class RecordingPainter : public Painter {
public:
    // Logged without a call to the base. A reset is expected to leave exactly this one entry,
    // unlike a restore, which goes through the setters.
    void bind() override { calls.push_back("bind"); }
    void clear(const Color&) override {}
    void drawCoords(CoordsBuffer&, DrawMode) override {}
    void drawTextureCoords(CoordsBuffer&, const TexturePtr&) override {}
    void drawTexturedRect(const Rect&, const TexturePtr&, const Rect&) override {}
    void drawUpsideDownTexturedRect(const Rect&, const TexturePtr&, const Rect&) override {}
    void drawRepeatedTexturedRect(const Rect&, const TexturePtr&, const Rect&) override {}
    void drawFilledRect(const Rect&) override {}
    void drawFilledTriangle(const Point&, const Point&, const Point&) override {}
    void drawBoundingRect(const Rect&, int) override {}
    bool hasShaders() override { return false; }

    void setResolution(const Size& resolution) override
    {
        // The name is logged before the base runs, so if the base calls another slot from inside,
        // the outer call still stands first.
        calls.push_back("setResolution");
        Painter::setResolution(resolution);
    }
    void setColor(const Color& color) override
    {
        calls.push_back("setColor");
        Painter::setColor(color);
    }
    void setOpacity(float opacity) override
    {
        calls.push_back("setOpacity");
        Painter::setOpacity(opacity);
    }
    void setCompositionMode(CompositionMode mode) override
    {
        calls.push_back("setCompositionMode");
        Painter::setCompositionMode(mode);
    }
    void setBlendEquation(BlendEquation equation) override
    {
        calls.push_back("setBlendEquation");
        Painter::setBlendEquation(equation);
    }
    void setClipRect(const Rect& clipRect) override
    {
        calls.push_back("setClipRect");
        Painter::setClipRect(clipRect);
    }
    void setTexture(const TexturePtr& texture) override
    {
        calls.push_back("setTexture");
        Painter::setTexture(texture);
    }
    void setAlphaWriting(bool enable) override
    {
        calls.push_back("setAlphaWriting");
        Painter::setAlphaWriting(enable);
    }
    void translate(float x, float y) override
    {
        calls.push_back("translate");
        Painter::translate(x, y);
    }
    // Overriding this overload hides the base's rotate(x, y, angle), so the using-declaration
    // below brings it back for the tests.
    void rotate(float angle) override
    {
        calls.push_back("rotate");
        Painter::rotate(angle);
    }
    using Painter::rotate;

    TPoint<float> map(float x, float y) const { return transformPoint(x, y); }
    const Matrix3f& transform() const { return m_transformMatrix; }
    const TexturePtr& texture() const { return m_texture; }
    BlendEquation blendEquation() const { return m_blendEquation; }
    bool alphaWriting() const { return m_alphaWriting; }
    std::size_t stackDepth() const { return m_transformMatrixStack.size(); }

    std::vector<std::string> calls;
};

// A pointer the painter only stores; no program is ever reached through it.
PainterShaderProgram* fakeProgram(int& storage)
{
    // The address of the caller's int gives a distinct non-null pointer that can be compared. The
    // int has to outlive the comparisons, and the result must not be dereferenced.
    return reinterpret_cast<PainterShaderProgram*>(&storage);
}

void expectNear(const TPoint<float>& actual, const TPoint<float>& expected)
{
    // The quarter turn is a rounded float, so its cosine is about -4e-8 instead of 0 and exact
    // equality would fail.
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

class PainterTest : public testing::Test {
protected:
    // Every field the save slots carry, away from its default.
    void changeEverything()
    {
        painter.setResolution(Size(640, 480));
        painter.setColor(Color::red);
        painter.setOpacity(0.25f);
        painter.setCompositionMode(Painter::CompositionAdd);
        painter.setBlendEquation(Painter::BlendEquationMax);
        painter.setClipRect(Rect(5, 6, 7, 8));
        painter.setTexture(texture);
        painter.setAlphaWriting(true);
        // From the identity this puts 3 and 4 in the third column, as expectChanged wants.
        // Translations add up, so a second call on the same painter would leave 6 and 8.
        painter.translate(3, 4);
        painter.calls.clear();
    }

    // Leaves out the shader program, the effect parameters and the depth of the transform stack;
    // the test of save, reset and restore looks at those itself.
    void expectChanged() const
    {
        EXPECT_EQ(painter.getResolution(), Size(640, 480));
        EXPECT_EQ(painter.getColor(), Color::red);
        EXPECT_EQ(painter.getOpacity(), 0.25f);
        EXPECT_EQ(painter.getCompositionMode(), Painter::CompositionAdd);
        EXPECT_EQ(painter.blendEquation(), Painter::BlendEquationMax);
        EXPECT_EQ(painter.getClipRect(), Rect(5, 6, 7, 8));
        EXPECT_EQ(painter.texture(), texture);
        EXPECT_TRUE(painter.alphaWriting());
        EXPECT_EQ(painter.transform(), Matrix3f({1, 0, 3, 0, 1, 4, 0, 0, 1}));
    }

    RecordingPainter painter;
    TexturePtr texture{new Texture};
};

TEST_F(PainterTest, StartsWithTheDefaultState)
{
    EXPECT_EQ(painter.getColor(), Color::white);
    EXPECT_EQ(painter.getOpacity(), 1.0f);
    EXPECT_EQ(painter.getCompositionMode(), Painter::CompositionNormal);
    EXPECT_EQ(painter.getClipRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(painter.getResolution(), Size(-1, -1));
    EXPECT_EQ(painter.getShaderProgram(), nullptr);
    EXPECT_EQ(painter.blendEquation(), Painter::BlendEquationAdd);
    EXPECT_EQ(painter.texture(), nullptr);
    EXPECT_FALSE(painter.alphaWriting());
    EXPECT_EQ(painter.transform(), Matrix3f());
    EXPECT_EQ(painter.getDrawCalls(), 0);
    EXPECT_EQ(painter.getDrawnTriangles(), 0);
    EXPECT_EQ(painter.m_effectFx, EffectFx{});
    EXPECT_FALSE(painter.hasDrawCache());
    EXPECT_EQ(painter.getGPUMemoryMB(), 0);
}

TEST(EffectFxTest, ClearedIsAllZeros)
{
    const EffectFx fx;
    for(float param : fx.params)
        EXPECT_EQ(param, 0.0f);
    for(const Color& color : fx.colors)
        EXPECT_EQ(color, Color(0.0f, 0.0f, 0.0f, 0.0f));
}

// The calls compose so that a point meets the last one first. Translate by (10, 0), then a quarter
// turn: (1, 0) turns to (0, 1) and then moves to (10, 1). In the opposite order it moves to (11,
// 0) first and ends at (0, 11).
TEST(PainterTransformTest, TheLastTransformCalledActsFirst)
{
    constexpr float QuarterTurn = std::numbers::pi_v<float> / 2;
    struct Case {
        const char* name;
        void (*apply)(Painter&);
        TPoint<float> from;
        TPoint<float> to;
    };
    const Case cases[] = {
        {"translate then rotate",
         [](Painter& p) {
             p.translate(10, 0);
             p.rotate(QuarterTurn);
         },
         {1, 0},
         {10, 1}},
        {"rotate then translate",
         [](Painter& p) {
             p.rotate(QuarterTurn);
             p.translate(10, 0);
         },
         {1, 0},
         {0, 11}},
        {"scale then translate",
         [](Painter& p) {
             p.scale(2, 3);
             p.translate(1, 1);
         },
         {0, 0},
         {2, 3}},
        {"translate then scale",
         [](Painter& p) {
             p.translate(1, 1);
             p.scale(2, 3);
         },
         {1, 1},
         {3, 4}},
        {"positive angle turns clockwise", [](Painter& p) { p.rotate(QuarterTurn); }, {0, -1}, {1, 0}},
        {"rotation about a point keeps it", [](Painter& p) { p.rotate(7, 5, 1.1f); }, {7, 5}, {7, 5}},
        {"rotation about a point", [](Painter& p) { p.rotate(7, 5, QuarterTurn); }, {8, 5}, {7, 6}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPainter fresh;
        c.apply(fresh);
        expectNear(fresh.map(c.from.x, c.from.y), c.to);
    }
}

TEST_F(PainterTest, RotationAboutAPointGoesThroughTheTranslateAndRotateSlots)
{
    painter.rotate(2, 3, 0.5f);

    // The last call acts first, so the second translate has to bring the point to the origin and
    // the first one moves it back after the turn. The log holds names without arguments; the
    // mapped points in the transform test cover the values.
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"translate", "rotate", "translate"}));
}

TEST_F(PainterTest, PopTakesBackEachPushedTransformInTurn)
{
    painter.translate(5, 0);
    painter.pushTransformMatrix();
    painter.scale(2, 2);
    // Copied, because the rotation below changes the matrix that transform() refers to.
    const Matrix3f scaled = painter.transform();
    painter.pushTransformMatrix();
    painter.rotate(1.0f);

    painter.popTransformMatrix();
    EXPECT_EQ(painter.transform(), scaled);
    painter.popTransformMatrix();
    EXPECT_EQ(painter.transform(), Matrix3f({1, 0, 5, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(painter.stackDepth(), 0u);
}

TEST_F(PainterTest, PopOfAnEmptyStackKeepsTheTransform)
{
    painter.translate(5, 6);

    painter.popTransformMatrix();

    EXPECT_EQ(painter.transform(), Matrix3f({1, 0, 5, 0, 1, 6, 0, 0, 1}));
}

TEST_F(PainterTest, SaveAndResetThenRestoreBringsEverythingBack)
{
    int program = 0;
    changeEverything();
    // One entry on the stack, so a depth of 0 after the reset shows that the stack was emptied
    // along with the matrix.
    painter.pushTransformMatrix();
    painter.m_effectFx.params[3] = 0.5f;

    painter.saveAndResetState();

    // The reset puts the defaults in place without going through the setters, and binds once.
    EXPECT_EQ(painter.calls, std::vector<std::string>{"bind"});
    // The resolution is the one saved field that the reset keeps; the effect parameter checked
    // below also passes through it untouched.
    EXPECT_EQ(painter.getResolution(), Size(640, 480));
    EXPECT_EQ(painter.getColor(), Color::white);
    EXPECT_EQ(painter.getOpacity(), 1.0f);
    EXPECT_EQ(painter.getCompositionMode(), Painter::CompositionNormal);
    EXPECT_EQ(painter.blendEquation(), Painter::BlendEquationAdd);
    EXPECT_EQ(painter.getClipRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(painter.texture(), nullptr);
    EXPECT_FALSE(painter.alphaWriting());
    EXPECT_EQ(painter.transform(), Matrix3f());
    EXPECT_EQ(painter.stackDepth(), 0u);
    EXPECT_EQ(painter.m_effectFx.params[3], 0.5f);

    // Set after the save and still there after the restore, so restoring leaves the shader program
    // alone. The resolution is changed as well, which forces the restore to bring 640 × 480 back.
    painter.setShaderProgram(fakeProgram(program));
    painter.setResolution(Size(32, 32));
    painter.restoreSavedState();

    expectChanged();
    EXPECT_EQ(painter.getShaderProgram(), fakeProgram(program));
}

TEST_F(PainterTest, TextureDroppedByItsOwnerLivesWhileTheStateOrASavedStateNamesIt)
{
    bool destroyed = false;
    TexturePtr owner(new WatchedTexture(destroyed));
    Texture* const watched = owner.get();
    painter.setTexture(owner);
    owner.reset();
    EXPECT_FALSE(destroyed) << "current texture";

    // The reset clears the current texture, so from here to the restore the slot is what keeps the
    // object alive.
    painter.saveAndResetState();
    EXPECT_FALSE(destroyed) << "saved texture";
    painter.restoreSavedState();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(painter.texture().get(), watched);

    // Once neither the state nor a slot names it, it goes.
    painter.saveState();
    // With the current texture cleared the slot alone holds the object. The restore must hand it
    // back and empty the slot, or the last setTexture(nullptr) would not destroy it.
    painter.setTexture(nullptr);
    painter.restoreSavedState();
    painter.setTexture(nullptr);
    EXPECT_TRUE(destroyed);
}

TEST_F(PainterTest, RestoreAppliesTheSlotThroughEachSetterInOrder)
{
    painter.saveState();

    // Going through the virtual setters lets a subclass act on each value. The transform has no
    // entry in the list, since restoring it calls neither translate nor rotate.
    painter.restoreSavedState();

    EXPECT_EQ(painter.calls,
              (std::vector<std::string>{"setResolution", "setColor", "setOpacity", "setCompositionMode",
                                        "setBlendEquation", "setClipRect", "setTexture", "setAlphaWriting"}));
}

TEST_F(PainterTest, SavesNestTenDeepAndAnEleventhIsRefused)
{
    // One save more than there are slots, each with its own opacity. With ten slots the eleventh
    // save, at 0.11, is dropped and takes no earlier slot's place, so the first restore gives
    // 0.10.
    for(int depth = 1; depth <= Painter::MaxSavedStates + 1; ++depth) {
        painter.setOpacity(depth / 100.0f);
        painter.saveState();
    }
    painter.setOpacity(1.0f);

    for(int depth = Painter::MaxSavedStates; depth >= 1; --depth) {
        painter.restoreSavedState();
        EXPECT_EQ(painter.getOpacity(), depth / 100.0f);
    }
    painter.calls.clear();
    // All slots are used up by now, so this call must neither reach a setter nor alter the opacity
    // of the first save.
    painter.restoreSavedState();
    EXPECT_TRUE(painter.calls.empty());
    EXPECT_EQ(painter.getOpacity(), 0.01f);
}

TEST_F(PainterTest, RestoreWithoutASaveChangesNothing)
{
    changeEverything();

    painter.restoreSavedState();

    EXPECT_TRUE(painter.calls.empty());
    expectChanged();
}

TEST(PainterBlendTest, EachCompositionModeBlendsWithItsFactors)
{
    using gpu::Blend;
    struct Case {
        Painter::CompositionMode mode;
        Blend src, dest, srcAlpha, destAlpha;
    };
    // The alpha columns hold the alpha counterpart of a colour factor: DestColor pairs with
    // DestAlpha and SrcColor with SrcAlpha. The last three modes are bare numbers, which get the
    // factors of the normal mode.
    const Case cases[] = {
        {Painter::CompositionNormal, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::SrcAlpha, Blend::InvSrcAlpha},
        {Painter::CompositionMultiply, Blend::DestColor, Blend::InvSrcAlpha, Blend::DestAlpha, Blend::InvSrcAlpha},
        {Painter::CompositionAdd, Blend::One, Blend::One, Blend::One, Blend::One},
        {Painter::CompositionReplace, Blend::One, Blend::Zero, Blend::One, Blend::Zero},
        {Painter::CompositionUnderneath, Blend::InvDestAlpha, Blend::DestAlpha, Blend::InvDestAlpha, Blend::DestAlpha},
        {Painter::CompositionModulate, Blend::Zero, Blend::SrcColor, Blend::Zero, Blend::SrcAlpha},
        {Painter::CompositionMode(6), Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::SrcAlpha, Blend::InvSrcAlpha},
        {Painter::CompositionMode(7), Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::SrcAlpha, Blend::InvSrcAlpha},
        {Painter::CompositionMode(0xFFFFFFFF), Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::SrcAlpha,
         Blend::InvSrcAlpha},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const gpu::BlendDesc desc = Painter::blendDesc(c.mode, Painter::BlendEquationAdd, true);
        EXPECT_TRUE(desc.blendEnable);
        EXPECT_EQ(desc.srcBlend, c.src);
        EXPECT_EQ(desc.destBlend, c.dest);
        EXPECT_EQ(desc.srcBlendAlpha, c.srcAlpha);
        EXPECT_EQ(desc.destBlendAlpha, c.destAlpha);
        EXPECT_EQ(desc.blendOp, gpu::BlendOp::Add);
        EXPECT_EQ(desc.blendOpAlpha, gpu::BlendOp::Add);
    }
}

TEST(PainterBlendTest, EquationAndAlphaWritingPickOperationAndMask)
{
    // Both descriptions use the same composition mode, so the differences come from the equation
    // and the alpha flag alone. With the flag off the mask lacks alpha, which leaves the target's
    // alpha as it was.
    const gpu::BlendDesc max = Painter::blendDesc(Painter::CompositionAdd, Painter::BlendEquationMax, false);
    const gpu::BlendDesc add = Painter::blendDesc(Painter::CompositionAdd, Painter::BlendEquationAdd, true);

    EXPECT_EQ(max.blendOp, gpu::BlendOp::Max);
    EXPECT_EQ(max.blendOpAlpha, gpu::BlendOp::Max);
    EXPECT_EQ(max.writeMask, gpu::ColorWriteRed | gpu::ColorWriteGreen | gpu::ColorWriteBlue);
    EXPECT_EQ(add.writeMask, gpu::ColorWriteAll);
}

} // namespace
