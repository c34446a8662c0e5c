#include "fonttestcontext.h"
#include "testscene.h"

#include <framework/graphics/painterkorin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// The test scene on a render target of its own, drawn at once, through record and replay, with the atlas on
// and off; its fonts are stored in the test's file system.
class SceneTest : public FontTestContext {
protected:
    static constexpr int Width = 160;
    static constexpr int Height = 120;

    void SetUp() override
    {
        FontTestContext::SetUp();
        if(HasFatalFailure())
            return;
        for(const SceneFontFile& file : sceneFontFiles())
            put(file.name, file.bytes);
        m_scene = std::make_unique<TestScene>();
        g_atlas.init();
        m_target = device->createTexture2D(
            {Width, Height, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
        m_targetView = device->createRenderTargetView(m_target);
        context().setRenderTarget(m_targetView);
        g_painter->setResolution(Size(Width, Height));
    }

    void TearDown() override
    {
        g_atlas.setEnabled(true);
        g_atlas.terminate();
        context().setRenderTarget(nullptr);
        m_scene.reset();
        FontTestContext::TearDown();
    }

    std::vector<std::uint8_t> drawn(const std::function<void()>& draw)
    {
        context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
        draw();
        return readBack(m_target);
    }

    // What the render worker records for one frame.
    struct Recorded {
        DrawQueuePtr queue = std::make_shared<DrawQueue>(4096);
        MapRenderBundleList bundles;
    };
    Recorded record()
    {
        Recorded frame;
        frame.queue->setClearAfterDraw(false);
        frame.queue->setUseCache(false);
        g_mapBundleSink = &frame.bundles;
        g_drawQueue = frame.queue;
        m_scene->draw(Size(Width, Height));
        g_drawQueue.reset();
        g_mapBundleSink = nullptr;
        return frame;
    }
    static void replay(const Recorded& frame)
    {
        for(std::size_t i = 0; i < frame.bundles.size(); ++i) {
            frame.queue->drawSegment(i);
            frame.bundles[i]->draw(*frame.bundles[i]);
        }
        frame.queue->drawSegment(frame.bundles.size());
    }

    static std::size_t distinctColors(const std::vector<std::uint8_t>& pixels)
    {
        std::set<std::uint32_t> colors;
        for(std::size_t i = 0; i < pixels.size(); i += 4)
            colors.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16 | std::uint32_t(pixels[i + 3]) << 24);
        return colors.size();
    }

    std::unique_ptr<TestScene> m_scene;
    gpu::Texture2DPtr m_target;
    gpu::RenderTargetViewPtr m_targetView;
};

TEST_F(SceneTest, RecordedAndReplayedFrameEqualsTheFrameDrawnAtOnce)
{
    for(const bool atlas : {true, false}) {
        SCOPED_TRACE(atlas ? "atlas on" : "atlas off");
        g_atlas.setEnabled(atlas);
        const std::vector<std::uint8_t> atOnce = drawn([&] { m_scene->draw(Size(Width, Height)); });
        const Recorded frame = record();
        EXPECT_EQ(frame.bundles.size(), 1u);
        EXPECT_EQ(frame.queue->getSegmentMarks().size(), 1u);
        // Recording drew nothing: the target is still as cleared.
        const std::vector<std::uint8_t> replayed = drawn([&] { replay(frame); });

        EXPECT_GT(distinctColors(atOnce), 100u);
        EXPECT_TRUE(atOnce == replayed);
        // A replayed queue of the render worker stays as recorded, for a redraw.
        EXPECT_TRUE(drawn([&] { replay(frame); }) == atOnce);
    }
}

TEST_F(SceneTest, TextShowsInTheFrame)
{
    // The scene without its texts differs from it where the texts are, and nowhere else.
    const std::vector<std::uint8_t> withText = drawn([&] { m_scene->draw(Size(Width, Height)); });
    TestScene fontless(false);
    const std::vector<std::uint8_t> withoutText = drawn([&] { fontless.draw(Size(Width, Height)); });
    const auto differsIn = [&](const Rect& area) {
        for(int y = area.top(); y <= area.bottom(); ++y)
            for(int x = area.left(); x <= area.right(); ++x)
                for(int channel = 0; channel < 4; ++channel)
                    if(withText[(y * Width + x) * 4 + channel] != withoutText[(y * Width + x) * 4 + channel])
                        return true;
        return false;
    };
    const Rect texts[] = {Rect(10, 8, 60, 20),  Rect(56, 36, 60, 44),  Rect(20, 94, 60, 16),
                          Rect(100, 2, 58, 40), Rect(112, 50, 48, 16), Rect(60, 104, 30, 16)};
    for(const Rect& area : texts)
        EXPECT_TRUE(differsIn(area)) << area.left() << "," << area.top();
    EXPECT_FALSE(differsIn(Rect(0, 70, 8, 10)));
}

TEST_F(SceneTest, MapPassDrawsTheSameWithTheAtlasOnAndOffInFewerCalls)
{
    g_atlas.setEnabled(false);
    const int64_t callsBefore = g_painter->getDrawCalls();
    const std::vector<std::uint8_t> withoutAtlas = drawn([&] { m_scene->drawMap(); });
    const int64_t callsWithoutAtlas = g_painter->getDrawCalls() - callsBefore;
    EXPECT_EQ(g_atlas.getCachedCount(), 0u);

    g_atlas.setEnabled(true);
    const std::vector<std::uint8_t> firstWithAtlas = drawn([&] { m_scene->drawMap(); });
    // The second pass finds every image in the atlas already.
    const int64_t callsBeforeSecond = g_painter->getDrawCalls();
    const std::vector<std::uint8_t> withAtlas = drawn([&] { m_scene->drawMap(); });
    const int64_t callsWithAtlas = g_painter->getDrawCalls() - callsBeforeSecond;

    EXPECT_GT(distinctColors(withoutAtlas), 30u);
    EXPECT_TRUE(withoutAtlas == firstWithAtlas);
    EXPECT_TRUE(withoutAtlas == withAtlas);
    // Six whole sprites, three parts of sprites and the whole texture of the coordinates item, once each.
    EXPECT_EQ(g_atlas.getCachedCount(), 10u);
    // The name and the upscaled sprite go the ordinary way, each after a draw of what the cache gathered
    // before it.
    EXPECT_EQ(callsWithAtlas, 5);
    EXPECT_GT(callsWithoutAtlas, callsWithAtlas);
}

TEST_F(SceneTest, TextureWithoutPixelsDrawsNothingThroughTheAtlas)
{
    // The first four 32-pixel slots, one sprite each; the first sprite's slot then comes free again with its
    // pixels still there.
    std::vector<TexturePtr> sprites;
    for(int i = 0; i < 4; ++i) {
        ImagePtr image(new Image(Size(8, 8)));
        std::fill(image->getPixels().begin(), image->getPixels().end(), static_cast<std::uint8_t>(255));
        sprites.push_back(TexturePtr(new TextureKorin(image)));
    }
    const auto drawThroughCache = [](const TexturePtr& texture) {
        DrawQueue floor(4);
        floor.addItem<DrawQueueItemTexturedRect>(Rect(10, 10, 8, 8), texture, Rect(0, 0, 8, 8), Color::white);
        g_batcher.begin();
        floor.draw();
        g_batcher.flush();
    };
    for(const TexturePtr& sprite : sprites)
        drawThroughCache(sprite);
    ASSERT_EQ(g_atlas.getCachedCount(), 4u);
    g_atlas.invalidate(sprites[0]->getUniqueId());

    // A texture whose file has not arrived yet.
    const TexturePtr missing(new TextureKorin());
    const std::vector<std::uint8_t> pixels = drawn([&] { drawThroughCache(missing); });
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(g_atlas.getCachedCount(), 3u);
}

}
