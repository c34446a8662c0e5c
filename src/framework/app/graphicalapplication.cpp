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
#include <framework/graphics/graphics.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/platform/window/mouse.h>
#include <framework/platform/window/win32window.h>
#include <framework/sound/soundmanager.h>
#include <framework/util/stdext/time.h>

#include <cstdlib>
#include <cstring>

GraphicalApplication g_app;

namespace {
// The pacing sleep is only worth a system call when the next frame is this far away.
constexpr int MinPacingSleepMicros = 4000;
// Without a window nothing (no present, no vertical sync) holds an unlimited headless loop back.
constexpr int HeadlessIdleSleepMicros = 1000;
// A hidden or minimised window still polls, this often.
constexpr int HiddenWindowPollMillis = 11;
// The pause after a frame that could not begin (no device).
constexpr int NoDevicePauseMillis = 16;

bool headlessRequested()
{
    const char* value = std::getenv("KORIN_HEADLESS");
    return value && *value && std::strcmp(value, "0") != 0;
}
}

void GraphicalApplication::init(std::vector<std::string>& args)
{
    traceLifecycleStep("GraphicalApplication::init:threads");
    g_mainThreadId = g_graphicsThreadId = g_dispatcherThreadId = std::this_thread::get_id();
    WIN32Window& window = win32Window();
    m_headless = headlessRequested();
    // Without a display a message box cannot be shown, and must not be waited for.
    if(m_headless)
        window.setMessageBoxHook([](const std::string&, const std::string&, bool) { return 0; });

    Application::init(args);

    if(!m_headless) {
        window.init();
        window.hide();
        window.setOnResize([this](const Size& size) { resize(size); });
        window.setOnInputEvent([this](const InputEvent& event) { inputEvent(event); });
        window.setOnClose([this] { close(); });
    }
    g_mouse.init(window);
    if(!m_headless) {
        g_graphics.init();
        resize(window.getSize());
    }
    // Last: without a sound device the program runs on silent.
    traceLifecycleStep("GraphicalApplication::init:sound");
    g_sounds.init();
}

void GraphicalApplication::deinit()
{
    if(!m_headless)
        win32Window().hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    Application::terminate();
    // What is torn down after the base steps sees the application as not yet terminated.
    m_terminated = false;
    traceLifecycleStep("GraphicalApplication::terminate:sound");
    g_sounds.terminate();
    g_mouse.terminate();
    traceLifecycleStep("GraphicalApplication::terminate:graphicsDispatcher");
    g_graphicsDispatcher.shutdown();
    if(!m_headless) {
        g_graphics.terminate();
        win32Window().terminate();
    }
    m_terminated = true;
}

void GraphicalApplication::run()
{
    m_running = true;
    g_clock.update();
    poll();
    g_clock.update();
    if(!m_headless)
        win32Window().show();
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
    if(!m_headless)
        g_graphics.logDiagnostics();

    traceLifecycleStep("GraphicalApplication::run:loop");
    runSingleThread();

    traceLifecycleStep("GraphicalApplication::run:stopWatchdog");
    g_hangWatchdog.stop();
    m_stopping.store(false);
    m_running = false;
}

void GraphicalApplication::runSingleThread()
{
    g_logger.info("Render mode: single-thread");
    while(!isStopping()) {
        g_hangWatchdog.renderHeartbeat.fetch_add(1);
        handleExitSignal();
        poll();

        if(!isWindowVisible()) {
            stdext::millisleep(HiddenWindowPollMillis);
            g_clock.update();
            continue;
        }
        if(m_backgroundFrameCounter.shouldProcessNextFrame())
            drawFrame();

        g_clock.update();
        if(m_backgroundFrameCounter.update())
            g_lua.callGlobalField("g_app", "onFps", m_backgroundFrameCounter.getLastFps());
        m_foregroundFrameCounter.update();

        const int sleepMicros = m_backgroundFrameCounter.getMaximumSleepMicros();
        if(sleepMicros >= MinPacingSleepMicros)
            stdext::microsleep(sleepMicros);
        else if(m_headless && m_backgroundFrameCounter.getMaxFps() == 0)
            stdext::microsleep(HeadlessIdleSleepMicros);
    }
}

bool GraphicalApplication::isWindowVisible() const
{
    return m_headless || win32Window().isVisible();
}

void GraphicalApplication::drawFrame()
{
    if(m_headless) {
        m_foregroundFrameCounter.processNextFrame();
        m_backgroundFrameCounter.processNextFrame();
        return;
    }
    if(!g_graphics.beginKorinFrame()) {
        // The loop still polls between these pauses, so the application can shut down.
        stdext::millisleep(NoDevicePauseMillis);
        return;
    }
    m_foregroundFrameCounter.processNextFrame();
    m_backgroundFrameCounter.processNextFrame();
    // The widget tree draws both panes here once the user interface exists.
    win32Window().flushPendingScreenshotV1();
    g_graphics.endKorinFrame();
}

void GraphicalApplication::poll()
{
    g_sounds.poll();
    if(!m_headless)
        win32Window().poll();
    g_textures.poll();
    Application::poll();
    framework_protocol_pump::drainNow();
    g_graphicsDispatcher.poll();
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    VALIDATE_DISPATCHER_THREAD();
    // Kept here, on the logic thread, so scripts see them as of the event being handled.
    WIN32Window& window = win32Window();
    window.setKeyboardModifiers(event.keyboardModifiers);
    if(event.type == Fw::MousePressInputEvent)
        window.setMouseButtonPressed(event.mouseButton, true);
    else if(event.type == Fw::MouseReleaseInputEvent)
        window.setMouseButtonPressed(event.mouseButton, false);
    // The user interface receives the event here once it exists.
}

void GraphicalApplication::resize(const Size& size)
{
    VALIDATE_MAIN_THREAD();
    g_graphics.resize(size);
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
