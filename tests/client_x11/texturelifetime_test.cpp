// Render-worker mode on an X display: a texture drawn last in a frame is let go by its owner, and the next
// frames' map pass saves and restores the painter state around it. Skipped without a display.
#include "client/appearance/appearancefixtures.h"
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/imagetest.h>

#include <gtest/gtest.h>

#include <vector>

namespace {
using namespace std::chrono_literals;

// A map widget first, so that nothing textured is drawn before its pass, then the widget of SCENE, drawn last.
// One second after frames flow, drop() takes the scene's texture away; the run goes on to the close.
const char* const LifetimeScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_app.setBackgroundPaneMaxFps(60)
    g_app.setUseRenderThread(true)
    local root = g_ui.getRootWidget()
    local map = UIMap.create()
    root:addChild(map)
    map:setRect({x = 0, y = 0, width = 320, height = 240})
    map:setCameraPosition({x = 100, y = 100, z = 7})
    SCENE
    local seconds = 0
    g_app.onFps = function()
        seconds = seconds + 1
        if seconds == 1 then
            drop()
            mark('dropped')
        elseif seconds == 2 then
            mark('drawn on')
        end
    end
)";

// A minimap with squares painted from an image around the camera; drop() empties it.
const char* const MinimapScene = R"(
    assert(g_minimap.loadImage('/explored.png', {x = 96, y = 96, z = 7}, 1.0), 'minimap image')
    local minimap = UIMinimap.create()
    root:addChild(minimap)
    minimap:setRect({x = 400, y = 0, width = 128, height = 128})
    minimap:setCameraPosition({x = 100, y = 100, z = 7})
    function drop() g_minimap.clean() end
)";

// A recoloured outfit; drop() loads the appearances again, which empties the recoloured texture cache.
const char* const RecolourScene = R"(
    assert(g_sprites.loadSpr('creature.spr'), 'sprites')
    assert(g_things.loadDat('creature.dat'), 'appearances')
    local creature = Creature.create()
    creature:setOutfit({type = 1})
    creature:setRecolor(1, 'c8282828c828')
    local view = UICreature.create()
    root:addChild(view)
    view:setRect({x = 400, y = 0, width = 64, height = 64})
    view:setCreature(creature)
    function drop() assert(g_things.loadDat('creature.dat'), 'appearances again') end
)";

class TextureLifetime : public X11ClientTest {
protected:
    // Runs the script with the scene until the window is closed; the report's lines.
    std::vector<std::string> run(const std::string& scene)
    {
        std::string script = LifetimeScript;
        script.replace(script.find("SCENE"), 5, scene);
        m_work.writeScript("init.lua", script);
        runUntilClosed(m_work);
        return lines(m_work.read("report.txt"));
    }

    TempDir m_work;
};

TEST_F(TextureLifetime, MinimapCleanedRightAfterItsBlocksWereDrawn)
{
    // 16 × 16 squares of one opaque colour, stored as shipped images are.
    m_work.writeScript("explored.png", encodePng(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)));
    EXPECT_EQ(run(MinimapScene), (std::vector<std::string>{"dropped", "drawn on"}));
}

TEST_F(TextureLifetime, RecolouredTextureEvictedRightAfterItWasDrawn)
{
    // One 32 × 32 sprite, red above and blue below; the outfit shows it in each of four directions.
    fixtures::Pixels sprite(32 * 32 * 4, 255);
    for(int i = 0; i < 32 * 32; ++i) {
        const bool top = i < 16 * 32;
        sprite[4 * i] = top ? 200 : 40;
        sprite[4 * i + 1] = 40;
        sprite[4 * i + 2] = top ? 40 : 200;
    }
    m_work.write("creature.spr", fixtures::spriteFile({sprite}));
    m_work.write("creature.dat", fixtures::outfitDat(1));
    EXPECT_EQ(run(RecolourScene), (std::vector<std::string>{"dropped", "drawn on"}));
}

}
