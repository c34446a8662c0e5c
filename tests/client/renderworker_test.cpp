/*
 * Runs the whole client in a process of its own and makes a widget misbehave while the render
 * worker draws it. Each test writes the start script, sets a lifecycle observer and enters
 * mainTask; at the main loop step the observer adds a widget whose drawing throws or hangs. The
 * test then judges the run from outside, by exit status, the log in out.txt and the marks the
 * script left in report.txt.
 */
#include "framework/graphics/scenefonts.h"
#include "korinprocess.h"
#include "tempdir.h"

#include <client/maintask.h>
#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uimanager.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

// A widget whose drawing runs the given function; outside the anonymous namespace, as Lua knows classes by name.
class RenderWorkerTestWidget : public UIWidget {
public:
    explicit RenderWorkerTestWidget(std::function<void()> onDraw) : m_onDraw(std::move(onDraw)) {}

protected:
    // An empty function would throw std::bad_function_call here, so a test has to supply a real
    // one.
    void drawSelf(Fw::DrawPane) override { m_onDraw(); }

private:
    std::function<void()> m_onDraw;
};

namespace {
using namespace std::chrono_literals;

// Headless, the render worker runs the logic and records frames that nothing presents.
const char* const WorkerScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_app.setUseRenderThread(true)
    g_app.onRun = function() mark('before loop ' .. tostring(g_app.isRenderThreadActive())) end
    g_app.onTerminate = function() mark('terminate ' .. tostring(g_app.isRenderThreadActive())) end
)";

// Counts the draws that got their text recorded; it is raised only after the checks on the queue.
int s_frames = 0;

void addDrawingWidget(std::function<void()> onDraw)
{
    // Lua raises the widget's callbacks on an object of its own class.
    g_lua.registerClass<RenderWorkerTestWidget, UIWidget>();
    const UIWidgetPtr widget(new RenderWorkerTestWidget(std::move(onDraw)));
    widget->setRect(Rect(0, 0, 8, 8));
    g_ui.getRootWidget()->addChild(widget);
}

// Each frame records a text, laid out on the worker while the application thread sweeps the layouts.
void failingDrawerOnThirdFrame(const char* step)
{
    // Comparing as std::string tests the text of the step name; comparing the bare pointers would
    // test addresses.
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    g_fonts.importFont("/scene-small.krfont");
    // Being static, the font can be used in the lambda without a capture and outlives this
    // function, which returns before the widget is drawn.
    static const BitmapFontPtr font = g_fonts.getFont("scene-small");
    addDrawingWidget([] {
        if(!g_drawQueue)
            throw std::logic_error("drawn outside a recorded frame");
        font->drawText("frame " + std::to_string(s_frames), Point(4, 4));
        // The text has to be the only item in the queue at this point. Either logic_error carries
        // another message than the one the test looks for, so a failed check here fails the test.
        if(g_drawQueue->getItemCount() != 1)
            throw std::logic_error("text not recorded");
        // The draws write \"frame 0\", \"frame 1\" and \"frame 2\"; the third raises the count to
        // 3 and throws.
        if(++s_frames == 3)
            throw std::runtime_error("widget draw failed");
    });
}

TEST(RenderWorkerHeadless, AnExceptionOnTheWorkerIsLoggedOnceAndStopsTheApplicationCleanly)
{
    TempDir work;
    work.writeScript("init.lua", WorkerScript);
    // The fonts must be in the work directory before the client starts, as the observer imports
    // one from there.
    for(const SceneFontFile& font : sceneFontFiles())
        work.write(font.name, g_crypt.__encrypt(std::string(20, '\0') + font.bytes));
    const std::string workDir = work.path();
    KorinProcess client(workDir, [&workDir] {
        // Set before mainTask, which returns only when the application has ended.
        setLifecycleObserver(failingDrawerOnThirdFrame);
        mainTask({"korin", "--work-dir=" + workDir});
        return 0;
    });
    const std::optional<int> status = client.waitForExit(30s);
    ASSERT_TRUE(status) << work.read("out.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << work.read("out.txt");

    const std::string out = work.read("out.txt");
    const std::string error = "[render-worker] uncaught exception: widget draw failed";
    const std::size_t at = out.find(error);
    EXPECT_NE(at, std::string::npos) << out;
    // Searches on from just behind the first match. If there was none, npos + 1 wraps to 0 and the
    // search finds nothing again, so only the check above fails.
    EXPECT_EQ(out.find(error, at + 1), std::string::npos);
    EXPECT_NE(out.find("Render mode: multi-thread"), std::string::npos);
    // The second mark shows that the regular shut-down ran, with the worker no longer active by
    // then.
    EXPECT_EQ(lines(work.read("report.txt")), (std::vector<std::string>{"before loop false", "terminate false"}));
}

// The first frame hangs the logic thread; meanwhile the window is asked to close twice, five seconds apart.
void hangTheWorkerWhileClosingTwice(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    addDrawingWidget([] {
        // Detached because destroying a joinable std::thread ends the program, and joining it
        // would delay the hang below.
        std::thread([] {
            g_app.close();
            std::this_thread::sleep_for(5100ms);
            g_app.close();
        }).detach();
        // Longer than the 30 s the test waits, so the process cannot pass by outlasting the hang.
        std::this_thread::sleep_for(60s);
    });
}

TEST(RenderWorkerHeadless, SecondCloseRequestAfterFiveUnansweredSecondsEndsTheProcess)
{
    TempDir work;
    work.writeScript("init.lua", WorkerScript);
    const std::string workDir = work.path();
    const auto start = std::chrono::steady_clock::now();
    KorinProcess client(workDir, [&workDir] {
        setLifecycleObserver(hangTheWorkerWhileClosingTwice);
        mainTask({"korin", "--work-dir=" + workDir});
        return 0;
    });
    const std::optional<int> status = client.waitForExit(30s);
    ASSERT_TRUE(status) << work.read("out.txt");
    // The function given to the process returns 0 after mainTask, so status 1 means that it ended
    // another way.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << work.read("out.txt");
    // The second request comes 5.1 s after the first; an earlier end would mean that the first one
    // was enough.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5s);
    // No shut-down ran.
    EXPECT_EQ(lines(work.read("report.txt")), (std::vector<std::string>{"before loop false"}));
}

}
