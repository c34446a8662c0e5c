/*
 * Tests how a shader program takes effect text, compiles it, feeds it constants and extra
 * textures, and lets go of its GPU shader. The drawing tests use small effects that turn the
 * values under test into colours, then read the target back and compare single pixels. put()
 * stores files that programs load by virtual path, and drawWith() sets a program for one draw.
 * Effects get their time from the global clock, so a test moves it between compiling and drawing.
 */
#include "apngfixture.h"
#include "imagetest.h"
#include "paintertestcontext.h"

#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/logcapture.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/animatedtexture.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texturemanager.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// Start of the test clock: 100 s, in microseconds.
constexpr int64_t ClockStart = 100'000'000;

// Gives the 8-bit channel expected for a shader value: 0.25 is 63.75 and rounds to 64, while
// values outside 0 to 1 end at 0 or 255.
std::uint8_t toByte(float value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

void expectNear(const std::array<std::uint8_t, 4>& actual, const std::array<std::uint8_t, 4>& expected,
                const std::string& what)
{
    // One step of slack covers values the rasteriser may round the other way, such as 0.5 × 255 =
    // 127.5, which toByte takes to 128.
    for(int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1) << what << ", channel " << i;
}

std::array<std::uint8_t, 4> bytesOf(const std::array<float, 4>& values)
{
    return {toByte(values[0]), toByte(values[1]), toByte(values[2]), toByte(values[3])};
}

}

// The painter drawing into its 64 × 32 target with Replace composition and alpha writing, so the effect's
// output lands as it is, and a virtual file system over a temporary folder whose files are stored encrypted
// as shipped ones are.
class PainterShaderProgramTest : public PainterTestContext {
protected:
    void SetUp() override
    {
        PainterTestContext::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for before painter is used.
        if(HasFatalFailure())
            return;
        // The process id separates test programs running at once, and the counter separates the
        // tests within one.
        static int counter = 0;
        m_root = std::filesystem::temp_directory_path() /
                 ("korin-effects-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_root);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string() + "/", false));
        g_clock.set(ClockStart);
        painter->setCompositionMode(Painter::CompositionReplace);
        painter->setAlphaWriting(true);
    }

    void TearDown() override
    {
        // The painter holds a raw pointer, and a test may end with its own program still set, as
        // the sprite bounds test does, so the pointer is dropped before the rest is taken down.
        painter->setShaderProgram(nullptr);
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
        PainterTestContext::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) const
    {
        // The 20 leading bytes are not part of the content: the resource file test expects its
        // text back without them. The temporary stream closes at the end of the statement, so the
        // file is complete when put() returns.
        std::ofstream(m_root / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
    }
    // A 4 × 4 PNG of one colour.
    void putPng(const std::string& name, const Rgba& rgba) const
    {
        std::vector<std::uint8_t> pixels;
        for(int i = 0; i < 16; ++i)
            pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        put(name, encodePng(4, 4, pixels));
    }

    static PainterShaderProgramPtr makeProgram(const std::string& effect)
    {
        PainterShaderProgramPtr program(new PainterShaderProgram);
        program->addShaderFromSourceCode(PainterShaderProgram::Fragment, effect);
        return program;
    }
    // The texture drawn 1:1 over the whole target through the program.
    void drawWith(const PainterShaderProgramPtr& program, const TexturePtr& texture)
    {
        // The painter gets only the raw pointer, so the caller's reference has to outlive the
        // draw.
        painter->setShaderProgram(program.get());
        painter->drawTexturedRect(Rect(0, 0, Width, Height), texture, Rect(0, 0, Width, Height));
        painter->setShaderProgram(nullptr);
    }

    std::filesystem::path m_root;
};

TEST_F(PainterShaderProgramTest, EffectDrawsWhatItsTextSays)
{
    putPng("extra.png", {0, 0, 200, 255});
    // Red follows the pixel's column (scaled by the sprite's full red), green its row counted from the top,
    // blue is the extra texture's blue times the painter's blue, alpha the time since compilation.
    const PainterShaderProgramPtr program = makeProgram(R"(
float4 calculatePixel()
{
    float4 sprite = u_Tex0.Sample(u_Smp0, v_TexCoord);
    float4 extra = u_Tex1.Sample(u_SmpFx, v_TexCoord);
    return float4(sprite.r * v_FragCoord.x / 64.0, v_FragCoord.y / 32.0, extra.b * u_Color.b, u_Time / 4.0);
}
)");
    program->addMultiTexture("/extra.png");
    const TexturePtr sprite = solidTexture(Size(Width, Height), {255, 0, 0, 255});
    painter->setColor(Color(1.0f, 1.0f, 0.5f, 1.0f));

    drawWith(program, sprite);
    const std::vector<std::uint8_t> first = target();
    g_clock.set(ClockStart + 2'000'000);
    // The effect never reads u_Opacity, so the halved alpha expected below comes from outside its
    // text: 0.5 × 0.5 × 255 = 63.75, read as 64.
    painter->setOpacity(0.5f);
    drawWith(program, sprite);
    const std::vector<std::uint8_t> later = target();

    for(const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 0}, {10, 31}, {63, 31}, {32, 16}}) {
        const std::string where = "pixel " + std::to_string(x) + "," + std::to_string(y);
        // v_FragCoord lies at pixel centres, hence the half: column 10 gives 10.5 / 64 × 255 =
        // 41.8, so red is 42.
        const std::uint8_t red = toByte((x + 0.5f) / 64.0f);
        const std::uint8_t green = toByte((y + 0.5f) / 32.0f);
        // 200 × 0.5; alpha 0 at the first draw, then 2 s / 4 × opacity 0.5.
        expectNear(pixel(first, x, y), {red, green, 100, 0}, where + ", first draw");
        expectNear(pixel(later, x, y), {red, green, 100, 64}, where + ", two seconds later");
    }
}

TEST_F(PainterShaderProgramTest, ConstantBufferCarriesEveryField)
{
    struct Case {
        const char* expression;
        std::array<float, 4> expected;
    };
    // The values stay between 0 and 1 because an 8-bit channel holds no more. The resolution is
    // divided for that reason: 64 / 256 = 0.25 and 32 / 256 = 0.125.
    const Case cases[] = {
        {"float4(u_Time, u_Opacity, u_Resolution / 256.0)", {0.5f, 1.0f, 0.25f, 0.125f}},
        {"u_Color", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"float4(u_TexelSize, u_FxPad0)", {0.5f, 0.25f, 0.0f, 0.0f}},
        {"u_SpriteBounds", {0.15f, 0.25f, 0.35f, 0.45f}},
        {"u_FxParams0", {0.05f, 0.1f, 0.15f, 0.2f}},
        {"u_FxParams1", {0.55f, 0.6f, 0.65f, 0.7f}},
        {"u_FxColor0", {0.9f, 0.8f, 0.7f, 0.6f}},
        {"u_FxColor1", {0.3f, 0.0f, 1.0f, 0.5f}},
        {"u_FxColor2", {0.0f, 1.0f, 0.2f, 0.8f}},
        {"u_FxColor3", {0.7f, 0.6f, 0.1f, 0.9f}},
    };
    EffectFx fx;
    fx.params = {0.05f, 0.1f, 0.15f, 0.2f, 0.55f, 0.6f, 0.65f, 0.7f};
    fx.colors = {Color(0.9f, 0.8f, 0.7f, 0.6f), Color(0.3f, 0.0f, 1.0f, 0.5f), Color(0.0f, 1.0f, 0.2f, 0.8f),
                 Color(0.7f, 0.6f, 0.1f, 0.9f)};
    const float bounds[4] = {0.15f, 0.25f, 0.35f, 0.45f};
    // One quad over the top-left 4 × 4 pixels.
    const KorinVertex quad[6] = {{0, 0, 0, 0, 0}, {4, 0, 0, 1, 0}, {0, 4, 0, 0, 1},
                                 {4, 0, 0, 1, 0}, {4, 4, 0, 1, 1}, {0, 4, 0, 0, 1}};

    // The target is not cleared between cases; with Replace composition each quad overwrites the
    // last one, whatever its alpha.
    for(const Case& c : cases) {
        // Time counts from compilation, so the clock goes back before each program compiles, and
        // the later step of 500,000 µs gives u_Time 0.5.
        g_clock.set(ClockStart);
        const PainterShaderProgramPtr program =
            makeProgram(std::string("float4 calculatePixel() { return ") + c.expression + "; }");
        ASSERT_TRUE(program->ensureCompiled()) << c.expression;
        g_clock.set(ClockStart + 500'000);
        program->uploadEffectState(Color(0.1f, 0.2f, 0.3f, 0.4f), 1.0f, Size(64, 32), 0.5f, 0.25f, bounds, fx);
        // The draw takes the bare pixel shader, not the program, so the constants have to be
        // uploaded before it.
        painter->drawVerticesWithShader(quad, 6, Painter::Triangles, program->getPixelShader());
        expectNear(pixel(target(), 1, 1), bytesOf(c.expected), c.expression);
    }
}

TEST_F(PainterShaderProgramTest, SpriteBoundsDefaultToWholeTextureAndFollowTheSourceRect)
{
    // Bounds come out as left, top, right and bottom in texture coordinates. Source (8, 16) of 16
    // × 8 in a 32 × 32 sprite gives 8/32, 16/32, 24/32 and 24/32, that is 0.25, 0.5, 0.75 and
    // 0.75.
    const PainterShaderProgramPtr program = makeProgram("float4 calculatePixel() { return u_SpriteBounds; }");
    const TexturePtr sprite = solidTexture(Size(32, 32), {0, 0, 0, 255});
    painter->setShaderProgram(program.get());

    painter->drawTexturedRect(Rect(0, 0, 8, 8), sprite, Rect(0, 0, 32, 32));
    painter->drawTexturedRect(Rect(8, 0, 8, 8), sprite, Rect(8, 16, 16, 8));
    ASSERT_TRUE(program->ensureCompiled());
    // Without bounds from the caller.
    program->uploadEffectState(Color::white, 1.0f, Size(Width, Height), 0, 0, nullptr, EffectFx{});
    const KorinVertex quad[4] = {
        {16, 0, 0, 0.5f, 0.5f}, {24, 0, 0, 0.5f, 0.5f}, {16, 8, 0, 0.5f, 0.5f}, {24, 8, 0, 0.5f, 0.5f}};
    painter->drawVerticesWithShader(quad, 4, Painter::TriangleStrip, program->getPixelShader());

    const std::vector<std::uint8_t> pixels = target();
    expectNear(pixel(pixels, 4, 4), {0, 0, 255, 255}, "whole texture");
    expectNear(pixel(pixels, 12, 4), bytesOf({0.25f, 0.5f, 0.75f, 0.75f}), "source rect (8, 16) 16 × 8");
    expectNear(pixel(pixels, 20, 4), {0, 0, 255, 255}, "no bounds given");
}

TEST_F(PainterShaderProgramTest, SyntaxErrorLogsOnceAndLaterDrawsUseThePlainTextureShader)
{
    const TexturePtr sprite = solidTexture(Size(Width, Height), {40, 80, 120, 255});
    // The sprite is opaque, so blending it twice later gives the same pixels as this single
    // reference draw.
    painter->setCompositionMode(Painter::CompositionNormal);
    painter->drawTexturedRect(Rect(0, 0, Width, Height), sprite, Rect(0, 0, Width, Height));
    const std::vector<std::uint8_t> plain = target();
    // Without this clear the target would still hold the plain drawing, and the comparison at the
    // end would pass even if the failed program drew nothing.
    context().clearRenderTargetView(targetView, {0, 0, 0, 0});

    LogCapture log;
    const PainterShaderProgramPtr program = makeProgram("float4 calculatePixel() { return undefinedThing; }");
    drawWith(program, sprite);
    drawWith(program, sprite);

    EXPECT_TRUE(program->isFailed());
    // Asked before the log is counted, so the single line also covers this third attempt.
    EXPECT_FALSE(program->ensureCompiled());
    EXPECT_EQ(program->getPixelShader(), nullptr);
    EXPECT_EQ(target(), plain);
    const std::string prefix = "ERROR: KORIN outfit-effect shader compilation failed: ";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind(prefix, 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("undefinedThing"), std::string::npos) << log.lines()[0];
}

TEST_F(PainterShaderProgramTest, EmptyTextIsNotCompiledNorFailedUntilTextArrives)
{
    PainterShaderProgramPtr program(new PainterShaderProgram);
    // Having no text yet is kept apart from failure: both calls return false while isFailed()
    // stays false, so the same program can still compile later.
    EXPECT_FALSE(program->link());
    EXPECT_FALSE(program->ensureCompiled());
    EXPECT_FALSE(program->isFailed());

    const std::string effect = "float4 calculatePixel() { return u_Color; }";
    EXPECT_TRUE(program->addShaderFromSourceCode(PainterShaderProgram::Fragment, effect));
    // Vertex code has no place in an effect.
    EXPECT_TRUE(program->addShaderFromSourceCode(PainterShaderProgram::Vertex, "ignored"));
    EXPECT_EQ(program->getEffectText(), effect);
    EXPECT_TRUE(program->link());
    EXPECT_TRUE(program->ensureCompiled());
    EXPECT_NE(program->getPixelShader(), nullptr);
    EXPECT_FALSE(program->isFailed());
}

TEST_F(PainterShaderProgramTest, EffectTextComesWholeFromAResourceFile)
{
    const std::string effect = "float4 calculatePixel() { return u_Color; }\n";
    put("effect.hlsl", effect);
    // Only the content is empty; the stored file still has the bytes put() adds.
    put("empty.hlsl", "");
    PainterShaderProgramPtr program(new PainterShaderProgram);

    // Vertex: nothing read, even of a file that does not exist.
    EXPECT_TRUE(program->addShaderFromSourceFile(PainterShaderProgram::Vertex, "/missing.hlsl"));
    EXPECT_FALSE(program->addShaderFromSourceFile(PainterShaderProgram::Fragment, "/empty.hlsl"));
    EXPECT_EQ(program->getEffectText(), "");
    EXPECT_TRUE(program->addShaderFromSourceFile(PainterShaderProgram::Fragment, "/effect.hlsl"));
    EXPECT_EQ(program->getEffectText(), effect);
    // A missing file throws, while an empty one returns false, so a caller has two outcomes to
    // handle.
    EXPECT_ANY_THROW(program->addShaderFromSourceFile(PainterShaderProgram::Fragment, "/missing.hlsl"));
}

TEST_F(PainterShaderProgramTest, KeepsThreeExtraTexturesSmoothAndRefusesAFourth)
{
    // The reds differ so that a swapped slot shows, and 250 would appear if the fourth texture
    // displaced another.
    const std::vector<std::pair<std::string, std::uint8_t>> extras = {
        {"/one.png", 50}, {"/two.png", 100}, {"/three.png", 150}, {"/four.png", 250}};
    // The leading slash belongs to the virtual path and has to go before put() joins the name to
    // the folder, because joining an absolute path would discard the folder.
    for(const auto& [name, red] : extras)
        putPng(name.substr(1), {red, 0, 0, 255});
    const PainterShaderProgramPtr program = makeProgram(R"(
float4 calculatePixel()
{
    return float4(u_Tex1.Sample(u_SmpFx, v_TexCoord).r, u_Tex2.Sample(u_SmpFx, v_TexCoord).r,
                  u_Tex3.Sample(u_SmpFx, v_TexCoord).r, 1.0);
}
)");

    // The cached textures start sharp, so that attaching visibly makes them smooth.
    for(const auto& [name, red] : extras)
        g_textures.getTexture(name)->setSmooth(false);
    // Capture starts after the textures are loaded, so the exact comparison below sees only what
    // adding and drawing log.
    LogCapture log;
    for(const auto& [name, red] : extras)
        program->addMultiTexture(name);
    drawWith(program, solidTexture(Size(Width, Height), {0, 0, 0, 255}));

    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: cannot add more multi textures to shader, the max is 3"});
    expectNear(pixel(target(), 5, 5), {50, 100, 150, 255}, "extra textures in slots 1 to 3");
    for(int i = 0; i < 3; ++i)
        EXPECT_TRUE(g_textures.getTexture(extras[i].first)->isSmooth()) << extras[i].first;
    EXPECT_FALSE(g_textures.getTexture(extras[3].first)->isSmooth());
}

TEST_F(PainterShaderProgramTest, DestructionOnAnotherThreadReleasesOnTheGraphicsThreadAtNextPoll)
{
    PainterShaderProgramPtr program = makeProgram("float4 calculatePixel() { return u_Color; }");
    ASSERT_TRUE(program->ensureCompiled());
    // A weak pointer watches the shader without keeping it alive; a shared one would make the last
    // check fail.
    const std::weak_ptr<gpu::PixelShader> shader = program->getPixelShader();

    // The program's only reference is dropped on the other thread, and join() makes sure that has
    // happened before the checks.
    std::thread([&program] { program = nullptr; }).join();
    EXPECT_FALSE(shader.expired());
    g_textures.poll();
    EXPECT_TRUE(shader.expired());
}

TEST_F(PainterShaderProgramTest, AnimatedExtraTextureShowsItsCurrentFrame)
{
    // Two 4 × 4 frames without delay: each update moves to the other.
    PngBuilder png;
    png.header(4, 4).animation(2);
    for(std::uint8_t red : {60, 180}) {
        std::vector<std::uint8_t> pixels;
        for(int i = 0; i < 16; ++i)
            pixels.insert(pixels.end(), {red, 0, 0, 255});
        // The last argument is true for the second frame only, so changing the first frame's red
        // means changing this comparison too.
        png.frame(4, 4, 0, 0, 0, 0, 0, 1000).rgba(4, 4, pixels, red != 60);
    }
    put("blink.png", png.end().bytes());
    const PainterShaderProgramPtr program =
        makeProgram("float4 calculatePixel() { return u_Tex1.Sample(u_SmpFx, v_TexCoord); }");
    program->addMultiTexture("/blink.png");
    // This is the same cached texture the program holds, so updating it here changes what the
    // program draws.
    const TexturePtr animation = g_textures.getTexture("/blink.png");
    ASSERT_TRUE(animation->isAnimatedTexture());
    const TexturePtr sprite = solidTexture(Size(Width, Height), {0, 0, 0, 255});

    drawWith(program, sprite);
    expectNear(pixel(target(), 3, 3), {60, 0, 0, 255}, "first frame");
    // The program is not touched between the draws, so the second colour shows that the frame is
    // chosen at draw time, not when the texture was added.
    static_cast<AnimatedTexture*>(animation.get())->updateAnimation();
    drawWith(program, sprite);
    expectNear(pixel(target(), 3, 3), {180, 0, 0, 255}, "second frame");
}
