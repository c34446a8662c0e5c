// The program with its real window on an X display: these run under xvfb-run and skip themselves without one.
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {
using namespace std::chrono_literals;

const char* const MarkFunction = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
)";

class FrameLoop : public X11ClientTest {
protected:
    // The line of the report that starts with the word, without it.
    std::string reported(const std::string& word)
    {
        for(const std::string& line : lines(m_work.read("report.txt")))
            if(line.rfind(word + " ", 0) == 0)
                return line.substr(word.size() + 1);
        return {};
    }

    void expectCleanExit(KorinProcess& client)
    {
        const std::optional<int> status = client.waitForExit(30s);
        ASSERT_TRUE(status) << m_work.read("out.txt");
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << m_work.read("out.txt");
    }

    TempDir m_work;
};

// The loop draws only while the window is visible, so a rate reported at all shows the window was shown. The program
// runs on a held clock, which only its pacing waits move on: the rate counts the frames the pacing lets through in
// each second of the loop's own time, which a busy machine does not shorten.
TEST_F(FrameLoop, ShowsTheWindowAndPacesFramesToTheMaximum)
{
    m_work.writeScript("init.lua", std::string(MarkFunction) + R"(
        g_resources.setWriteDir(g_resources.getWorkDir())
        g_app.setBackgroundPaneMaxFps(60)
        local rates = {}
        g_app.onRun = function() mark('run ' .. tostring(g_app.isRunning())) end
        g_app.onFps = function(rate)
            table.insert(rates, rate)
            -- Served by the loop after the next frame it draws.
            if #rates == 1 then g_window.screenshot_v1('frame') end
            if #rates < 3 then return end
            local size, viewport = g_window.getSize(), g_graphics.getViewportSize()
            mark('fps ' .. (rates[2] + rates[3]) .. ' ' .. g_app.getBackgroundPaneFps())
            mark('visible ' .. tostring(g_window.isVisible()))
            mark('sizes ' .. sizetostring(size) .. ' ' .. sizetostring(viewport))
            g_app.exit()
        end
        g_app.onTerminate = function() mark('terminate') end
    )");
    const std::string workDir = m_work.path();
    KorinProcess client(
        workDir,
        [&workDir] {
            // Ten seconds in: the loop times its first frame from 0, and a clock that moves only by the loop's
            // waits must start with that frame already due.
            g_clock.set(10'000'000);
            g_clock.hold(true);
            mainTask({"korin", "--work-dir=" + workDir});
            return 0;
        },
        WindowEnvironment);
    expectCleanExit(client);

    EXPECT_EQ(reported("run"), "true");
    int framesInTwoSeconds = 0, lastRate = 0;
    std::istringstream(reported("fps")) >> framesInTwoSeconds >> lastRate;
    // The first second is skipped: it holds the start-up.
    EXPECT_GE(framesInTwoSeconds, 90) << m_work.read("out.txt");
    EXPECT_LE(framesInTwoSeconds, 126);
    EXPECT_GT(lastRate, 0);
    EXPECT_EQ(reported("visible"), "true");
    EXPECT_EQ(reported("sizes"), "600 480 600 480");
    EXPECT_EQ(lines(m_work.read("report.txt")).back(), "terminate");
    EXPECT_EQ(m_work.read("ss/frame.bmp").substr(0, 2), "BM") << m_work.read("out.txt");
    EXPECT_NE(m_work.read("out.txt").find("Render mode: single-thread"), std::string::npos);
}

// The second request is sent half a second after the first was: had both been scheduled up front, one slow
// frame (a sanitized build's) could let the loop poll both in one go, before the first one's answer ran.
void pushWindowCloseThenAnother()
{
    pushWindowClose();
    g_dispatcher.scheduleEvent(pushWindowClose, 500);
}

// Two close requests, the second well after the first one's answer.
void closeTwiceOnceRunning(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    g_dispatcher.scheduleEvent(pushWindowCloseThenAnother, 200);
}

TEST_F(FrameLoop, ClosingTheWindowAsksLuaAndThenExits)
{
    m_work.writeScript("init.lua", std::string(MarkFunction) + R"(
        local closes = 0
        -- A global: the dispatcher holds Lua callbacks weakly.
        function markStillRunning() mark('still running') end
        g_app.onClose = function()
            closes = closes + 1
            mark('close ' .. closes .. ' ' .. tostring(g_app.isOnInputEvent()))
            -- The first request is taken over; the second is let through.
            if closes == 1 then
                g_dispatcher.scheduleEvent(markStillRunning, 50)
                return true
            end
        end
        g_app.onExit = function() mark('exit') end
        g_app.onTerminate = function() mark('terminate') end
    )");
    const std::string workDir = m_work.path();
    KorinProcess client(
        workDir,
        [&workDir] {
            setLifecycleObserver(closeTwiceOnceRunning);
            mainTask({"korin", "--work-dir=" + workDir});
            return 0;
        },
        WindowEnvironment);
    expectCleanExit(client);

    const std::vector<std::string> expected = {"close 1 true", "still running", "close 2 true", "exit", "terminate"};
    EXPECT_EQ(lines(m_work.read("report.txt")), expected) << m_work.read("out.txt");
}

}
