#include <framework/app/graphicalapplication.h>

#include <framework/app/lifecycletrace.h>
#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/hangwatchdog.h>
#include <framework/core/logger.h>
#include <framework/core/protocolpump.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/time.h>

GraphicalApplication g_app;

namespace {
// The pacing sleep is only worth a system call when the next frame is this far away.
constexpr int MinPacingSleepMicros = 4000;
// Without a window nothing (no present, no vertical sync) holds an unlimited loop back.
constexpr int HeadlessIdleSleepMicros = 1000;
}

void GraphicalApplication::init(std::vector<std::string>& args)
{
    traceLifecycleStep("GraphicalApplication::init:threads");
    g_mainThreadId = g_graphicsThreadId = g_dispatcherThreadId = std::this_thread::get_id();
    Application::init(args);
}

void GraphicalApplication::terminate()
{
    Application::terminate();
    // What is torn down after the base steps sees the application as not yet terminated.
    m_terminated = false;
    traceLifecycleStep("GraphicalApplication::terminate:graphicsDispatcher");
    g_graphicsDispatcher.shutdown();
    m_terminated = true;
}

void GraphicalApplication::run()
{
    m_running = true;
    g_clock.update();
    poll();
    g_clock.update();
    poll();
    g_clock.update();

    traceLifecycleStep("GraphicalApplication::run:onRun");
    g_lua.callGlobalField("g_app", "onRun");

    traceLifecycleStep("GraphicalApplication::run:hangWatchdog");
    // Scripts usually set the write directory first; until one does, dumps go to the work directory.
    std::string dumpBase = g_resources.getWriteDir();
    if(dumpBase.empty())
        dumpBase = g_resources.getWorkDir();
    if(!dumpBase.empty() && dumpBase.back() == '/')
        dumpBase.pop_back();
    g_hangWatchdog.start(dumpBase + "/hangdumps/");

    traceLifecycleStep("GraphicalApplication::run:loop");
    g_logger.info("Render mode: single-thread");
    while(!isStopping()) {
        g_hangWatchdog.renderHeartbeat.fetch_add(1);
        handleExitSignal();
        poll();

        if(m_backgroundFrameCounter.shouldProcessNextFrame()) {
            m_foregroundFrameCounter.processNextFrame();
            m_backgroundFrameCounter.processNextFrame();
        }

        g_clock.update();
        if(m_backgroundFrameCounter.update())
            g_lua.callGlobalField("g_app", "onFps", m_backgroundFrameCounter.getLastFps());
        m_foregroundFrameCounter.update();

        const int sleepMicros = m_backgroundFrameCounter.getMaximumSleepMicros();
        if(sleepMicros >= MinPacingSleepMicros)
            stdext::microsleep(sleepMicros);
        else if(m_backgroundFrameCounter.getMaxFps() == 0)
            stdext::microsleep(HeadlessIdleSleepMicros);
    }

    traceLifecycleStep("GraphicalApplication::run:stopWatchdog");
    g_hangWatchdog.stop();
    m_stopping.store(false);
    m_running = false;
}

void GraphicalApplication::poll()
{
    Application::poll();
    framework_protocol_pump::drainNow();
    g_graphicsDispatcher.poll();
}

void GraphicalApplication::close()
{
    VALIDATE_DISPATCHER_THREAD();
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

void GraphicalApplication::setBackgroundPaneMaxFps(int maxFps)
{
    m_backgroundFrameCounter.setMaxFps(maxFps);
    g_adaptiveRenderer.setRateCap(m_backgroundFrameCounter.getMaxFps());
}

void GraphicalApplication::setForegroundPaneMaxFps(int maxFps)
{
    m_foregroundFrameCounter.setMaxFps(maxFps);
}
