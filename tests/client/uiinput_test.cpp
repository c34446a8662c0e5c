// The window's mouse events reach the widgets' Lua callbacks on the logic thread, in both frame-loop modes.
#include "korinprocess.h"
#include "tempdir.h"
#include "windowclick.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace std::chrono_literals;

// A button with callbacks that mark what reaches them; the click ends the program.
const char* const ButtonScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_app.setUseRenderThread(USE_WORKER)
    button = UIWidget.create()
    g_ui.getRootWidget():addChild(button)
    button:setRect({x = 10, y = 10, width = 50, height = 20})
    function button.onHoverChange(self, hovered) mark('hover ' .. tostring(hovered)) end
    function button.onMousePress(self, pos, mouseButton)
        mark('press ' .. pos.x .. ',' .. pos.y .. ' ' .. mouseButton .. ' ' .. tostring(g_app.isOnInputEvent()))
    end
    function button.onMouseRelease(self, pos) mark('release ' .. pos.x .. ',' .. pos.y) end
    -- The manager lets the widget go before the click; the widget's pressed state follows after it.
    function button.onClick(self, pos)
        mark('click ' .. tostring(button:isPressed()) .. ' ' .. tostring(g_ui.getPressedWidget() == nil))
        g_app.exit()
    end
)";

// The user moves onto the button and clicks it, as the window's event queue reports it.
void clickTheButton(const char* step)
{
    // The observer gets the name of each lifecycle step. The click waits for the loop step, by
    // which time init.lua has to have placed the button, or the press would hit nothing.
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    // The point lies inside the button, which covers x 10 to 59 and y 10 to 29; the script reports
    // the same 20,15 back.
    pushLeftClick(20, 15);
}

// The parameter becomes the argument of setUseRenderThread in the script: true for the render
// worker, false for a single thread.
class UIInput : public testing::TestWithParam<bool> {};

TEST_P(UIInput, AClickOnAButtonRaisesItsCallbacksInOrder)
{
    TempDir work;
    std::string script = ButtonScript;
    // 10 is the length of USE_WORKER, so the whole marker is replaced.
    script.replace(script.find("USE_WORKER"), 10, GetParam() ? "true" : "false");
    work.writeScript("init.lua", script);
    const std::string workDir = work.path();
    KorinProcess client(workDir,
                        [&workDir] {
                            // Set before mainTask, which does not return until the program ends.
                            setLifecycleObserver(clickTheButton);
                            mainTask({"korin", "--work-dir=" + workDir});
                            return 0;
                        },
                        {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=offscreen"});
    // Holds no value if the client is still running after 30 seconds.
    const std::optional<int> status = client.waitForExit(30s);
    ASSERT_TRUE(status) << work.read("out.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << work.read("out.txt");
    // The whole list is compared, so a missing, repeated or reordered callback fails. In the last
    // entry the button still counts as pressed while the manager's pressed widget is already nil.
    EXPECT_EQ(lines(work.read("report.txt")),
              (std::vector<std::string>{"hover true", "press 20,15 1 true", "release 20,15", "click true true"}));
}

INSTANTIATE_TEST_SUITE_P(FrameLoopModes, UIInput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "RenderWorker" : "SingleThread";
                         });

}
