// Render-worker mode with its real window on an X display; skipped without one.
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "framework/graphics/testscene.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/graphics.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uimanager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

// A widget that draws the test scene; outside the anonymous namespace, as Lua knows classes by name.
class RenderWorkerSceneWidget : public UIWidget {
protected:
    void drawSelf(Fw::DrawPane) override
    {
        static TestScene* scene = new TestScene;
        scene->draw(g_graphics.getViewportSize());
    }
};

namespace {
using namespace std::chrono_literals;

// Lua marks how the run goes and takes one screenshot once frames flow; the window is closed from outside after
// about four seconds.
const char* const SceneScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_resources.setWriteDir(g_resources.getWorkDir())
    g_app.setBackgroundPaneMaxFps(60)
    g_app.setUseRenderThread(USE_WORKER)
    local seconds = 0
    g_app.onFps = function(rate)
        seconds = seconds + 1
        if seconds == 1 then
            mark('active ' .. tostring(g_app.isRenderThreadActive()))
            g_window.screenshot_v1('scene')
        elseif seconds == 3 then
            mark('fps ' .. rate)
        end
    end
    g_app.onClose = function() mark('close') end
    g_app.onTerminate = function() mark('terminate ' .. tostring(g_app.isRenderThreadActive())) end
)";

void drawSceneAndCloseLater(const char* step)
{
    const std::string name = step;
    if(name == "GraphicalApplication::run:onRun") {
        g_lua.registerClass<RenderWorkerSceneWidget, UIWidget>();
        const UIWidgetPtr widget(new RenderWorkerSceneWidget);
        widget->setRect(Rect(0, 0, 16, 16));
        g_ui.getRootWidget()->addChild(widget);
    } else if(name == "GraphicalApplication::run:loop") {
        g_dispatcher.scheduleEvent(pushWindowClose, 4000);
    }
}

class RenderWorker : public X11ClientTest {
protected:
    // Runs the scene until the window is closed; the report's lines.
    std::vector<std::string> runScene(TempDir& work, bool useWorker)
    {
        std::string script = SceneScript;
        script.replace(script.find("USE_WORKER"), 10, useWorker ? "true" : "false");
        work.writeScript("init.lua", script);
        // The scene's fonts, stored as shipped files are.
        for(const SceneFontFile& font : sceneFontFiles())
            work.write(font.name, g_crypt.__encrypt(std::string(20, '\0') + font.bytes));
        const std::string workDir = work.path();
        KorinProcess client(
            workDir,
            [&workDir] {
                setLifecycleObserver(drawSceneAndCloseLater);
                mainTask({"korin", "--work-dir=" + workDir});
                return 0;
            },
            WindowEnvironment);
        const std::optional<int> status = client.waitForExit(30s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << work.read("out.txt");
        return lines(work.read("report.txt"));
    }
};

TEST_F(RenderWorker, ReplaysTheWorkersFramesLikeTheSingleThreadLoopAndClosesCleanly)
{
    TempDir single, worker;
    const std::vector<std::string> singleReport = runScene(single, false);
    const std::vector<std::string> workerReport = runScene(worker, true);

    EXPECT_NE(worker.read("out.txt").find("Render mode: multi-thread"), std::string::npos);
    // The scene found its fonts.
    for(const TempDir* run : {&single, &worker})
        EXPECT_EQ(run->read("out.txt").find("font"), std::string::npos) << run->read("out.txt");
    ASSERT_EQ(workerReport.size(), 4u) << worker.read("out.txt");
    EXPECT_EQ(workerReport[0], "active true");
    const int rate = std::atoi(workerReport[1].substr(4).c_str());
    EXPECT_GT(rate, 20) << workerReport[1];
    // The close request reached Lua on the worker, which then stopped; the application thread ended the loop.
    EXPECT_EQ(workerReport[2], "close");
    EXPECT_EQ(workerReport[3], "terminate false");
    EXPECT_EQ(singleReport.front(), "active false");

    const std::string singleShot = single.read("ss/scene.bmp");
    ASSERT_EQ(singleShot.substr(0, 2), "BM") << single.read("out.txt");
    // The scene, not an empty frame: its textures and texts give many colours.
    std::set<std::string> colors;
    for(std::size_t at = 54; at + 3 <= singleShot.size(); at += 3)
        colors.insert(singleShot.substr(at, 3));
    EXPECT_GT(colors.size(), 100u);
    EXPECT_TRUE(singleShot == worker.read("ss/scene.bmp"));
}

}
