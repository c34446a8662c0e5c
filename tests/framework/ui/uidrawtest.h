#pragma once

#include "framework/graphics/fonttestcontext.h"
#include "uitest.h"

#include <framework/graphics/atlas.h>
#include <framework/graphics/drawqueue.h>

#include <array>
#include <vector>

// The UI manager's tree drawn onto a 160 × 120 target, at once or recorded and replayed; the generated test font
// is the default one and files put into the test's file system are reachable.
class UIDrawTest : public FontTestContext {
public:
    using Rgb = std::array<int, 3>;

protected:
    static constexpr int TargetWidth = 160;
    static constexpr int TargetHeight = 120;

    void SetUp() override
    {
        FontTestContext::SetUp();
        if(HasFatalFailure())
            return;
        loadFont();
        ASSERT_TRUE(g_fonts.importFont("/fonts/test.krfont"));
        g_fonts.setDefaultFont("test");
        g_lua.init();
        registerUIManagerLuaFunctions();
        registerUIWidgetLuaFunctions();
        g_ui.init();
        g_ui.resize(Size(TargetWidth, TargetHeight));
        g_atlas.init();
        m_target = device->createTexture2D(
            {TargetWidth, TargetHeight, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
        m_targetView = device->createRenderTargetView(m_target);
        context().setRenderTarget(m_targetView);
        g_painter->setResolution(Size(TargetWidth, TargetHeight));
    }

    void TearDown() override
    {
        g_atlas.terminate();
        context().setRenderTarget(nullptr);
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.terminate();
        FontTestContext::TearDown();
    }

    // The target's pixels after drawing the tree, straight or through a recorded queue.
    std::vector<std::uint8_t> drawn(bool recorded)
    {
        context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
        if(!recorded) {
            g_ui.render(Fw::BothPanes);
            return readBack(m_target);
        }
        const DrawQueuePtr queue = std::make_shared<DrawQueue>(1024);
        queue->setUseCache(false);
        g_drawQueue = queue;
        g_ui.render(Fw::BothPanes);
        g_drawQueue.reset();
        queue->draw();
        return readBack(m_target);
    }

    static Rgb rgb(const std::vector<std::uint8_t>& pixels, int x, int y)
    {
        const Rgba p = pixel(pixels, x, y, TargetWidth);
        return {p[0], p[1], p[2]};
    }

    gpu::Texture2DPtr m_target;
    gpu::RenderTargetViewPtr m_targetView;
};
