/*
 * Runs the whole client once inside the test process and compares the steps it reports with a
 * fixed list. The observer appends each step to s_steps and, when the loop step arrives, queues
 * the event that ends the loop; without that event mainTask would have nothing here to make it
 * return. Lua callbacks write to a file in the work directory, which gives a second record of the
 * order. Environment, current directory and observer must all be set before mainTask is called.
 */
#include "tempdir.h"

#include <client/maintask.h>
#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {
std::vector<std::string> s_steps;

// The exit request is queued instead of being made here, so it runs when the dispatcher is polled,
// after the loop step has been recorded. It leaves its own entry in s_steps, which shows in the
// expected list that the loop did run events.
void recordStep(const char* step)
{
    s_steps.emplace_back(step);
    // Once the frame loop starts, queue the request that ends it, so the loop polls at least once.
    if(std::string(step) == "GraphicalApplication::run:loop")
        g_dispatcher.addEvent([] {
            s_steps.emplace_back("frame loop: exit requested");
            g_app.exit();
        });
}

// The globals live once per process, so the whole start-up and shut-down runs once, here.
TEST(Lifecycle, RunsStartUpAndShutDownStepsInOrder)
{
    TempDir workDir;
    workDir.writeScript("init.lua", R"(
        local function mark(text) local f = io.open("callbacks.txt", "a"); f:write(text, "\n"); f:close() end
        mark("options:" .. g_app.getStartupOptions())
        g_app.onRun = function() mark("run") end
        g_app.onExit = function() mark("exit") end
        g_app.onTerminate = function() mark("terminate") end
    )");
    // The crash report and the running-client mark land in the temporary folder too.
    ASSERT_EQ(chdir(workDir.path().c_str()), 0);
    setenv("XDG_RUNTIME_DIR", workDir.path().c_str(), 1);
    // Without a window: the steps of the frame loop's own start-up are what is checked.
    setenv("KORIN_HEADLESS", "1", 1);

    // Set just around mainTask, so the list holds the steps of this one run.
    setLifecycleObserver(recordStep);
    // Returns after shut-down is complete, so the checks below see the final state of the globals.
    mainTask({"korin", "--work-dir=" + workDir.path(), "--extra"});
    setLifecycleObserver(nullptr);

    // The order carries dependencies: onTerminate comes while Lua and the client's parts still
    // exist, the dispatchers are shut down before the client's parts, and Lua ends after them. A
    // step added to or moved in the program has to be changed here too.
    const std::vector<std::string> expected = {
        "GraphicalApplication::init:threads",
        "Application::init:signals",
        "Application::init:crashHandler",
        "Application::init:processArgs",
        "Application::init:asyncDispatcher",
        "Application::init:resources",
        "Application::init:lua",
        "GraphicalApplication::init:sound",
        "mainTask:discoverWorkDir",
        "Client::init:runningMark",
        "Client::init:devModeLog",
        "Client::init:watchStream",
        "Client::init:lua",
        "Client::init:map",
        "Client::init:minimap",
        "Client::init:game",
        "Client::init:shaders",
        "Client::init:atlas",
        "Client::init:things",
        "Client::init:discord",
        "mainTask:init.lua",
        "GraphicalApplication::run:onRun",
        "GraphicalApplication::run:hangWatchdog",
        "GraphicalApplication::run:loop",
        "frame loop: exit requested",
        "GraphicalApplication::run:stopWatchdog",
        "Application::deinit:onTerminate",
        "Application::deinit:modules",
        "Application::deinit:collectGarbage",
        "Application::deinit:poll",
        "Application::deinit:fileJobs",
        "Application::deinit:asyncDispatcher",
        "Application::deinit:dispatcher",
        "Client::terminate:runningMark",
        "Client::terminate:discord",
        "Client::terminate:creatures",
        "Client::terminate:game",
        "Client::terminate:map",
        "Client::terminate:minimap",
        "Client::terminate:things",
        "Client::terminate:sprites",
        "Client::terminate:shaders",
        "Client::terminate:atlas",
        "GraphicalApplication::terminate:ui",
        "Application::terminate:connection",
        "Application::terminate:settings",
        "Application::terminate:resources",
        "Application::terminate:lua",
        "Application::terminate:signals",
        "GraphicalApplication::terminate:sound",
        "GraphicalApplication::terminate:graphicsDispatcher",
    };
    // Compares whole vectors, so a missing, extra, repeated or swapped step fails.
    EXPECT_EQ(s_steps, expected);
    // The script opens callbacks.txt by a relative name, which the chdir above leads to the work
    // directory. The options leave out the program name and put a blank before each argument,
    // hence the blank after "options:".
    EXPECT_EQ(workDir.read("callbacks.txt"),
              "options: --work-dir=" + workDir.path() + " --extra\nrun\nexit\nterminate\n");
    EXPECT_FALSE(g_app.isRunning());
    EXPECT_FALSE(g_app.isStopping());
    EXPECT_TRUE(g_app.isTerminated());
    EXPECT_EQ(g_app.getName(), "Wrenfield Client");
}
}
