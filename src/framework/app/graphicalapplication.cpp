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
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/textrender.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/sound/soundmanager.h>
#include <framework/ui/uimanager.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>
#include <framework/window/mouse.h>
#include <framework/window/sdlwindow.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <unistd.h>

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
// Render-worker mode: each side naps this long when it has nothing to do.
constexpr int IdleNapMillis = 1;
// The window is polled at most this often by the application thread of render-worker mode.
constexpr int64_t WindowPollIntervalMillis = 9;
// A second close request this long after an unanswered first one ends the process: the logic thread hangs.
constexpr int64_t HungCloseMillis = 4999;
// Item slots reserved for a recorded frame.
constexpr std::size_t FrameQueueReservedItems = 4096;

// One recorded frame: the UI's draws, split into segments by the map draws deferred into the bundles
// (bundle i runs between segment i and segment i + 1).
struct FramePacket {
    DrawQueuePtr queue;
    MapRenderBundleList bundles;
};

void replayFrame(const FramePacket& packet)
{
    for(std::size_t i = 0; i < packet.bundles.size(); ++i) {
        packet.queue->drawSegment(i);
        MapRenderBundle* bundle = packet.bundles[i].get();
        if(bundle && bundle->draw) {
            bundle->draw(*bundle);
            bundle->redraw = false;
        }
    }
    packet.queue->drawSegment(packet.bundles.size());
}

// Each frame starts from the same painter state, whatever the last one left.
void resetPainterForNextFrame()
{
    g_painter->setColor(Color::white);
    g_painter->setOpacity(1.0f);
    g_painter->setCompositionMode(Painter::CompositionNormal);
    g_painter->setShaderProgram(nullptr);
    g_painter->m_effectFx = EffectFx();
    g_painter->setClipRect(Rect());
    g_painter->setAlphaWriting(false);
}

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
    SdlWindow& window = sdlWindow();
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
    g_ui.init();
    g_ui.setRepaintRequester([this] { m_repaintRequested.store(true); });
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
        sdlWindow().hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    traceLifecycleStep("GraphicalApplication::terminate:ui");
    g_ui.terminate();
    g_ui.setRepaintRequester(nullptr);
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
        sdlWindow().terminate();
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
        sdlWindow().show();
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
    // In render-worker mode the worker runs the logic and this thread only draws.
    if(m_useRenderThread)
        g_hangWatchdog.setThreadNames("graphics thread", "render worker (the logic thread)");
    else
        g_hangWatchdog.setThreadNames("logic thread (it also draws)", "render worker");
    g_hangWatchdog.start(dumpBase + "/hangdumps/");
    if(!m_headless)
        g_graphics.logDiagnostics();

    traceLifecycleStep("GraphicalApplication::run:loop");
    if(m_useRenderThread)
        runMultiThread();
    else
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
            g_clock.sleep(sleepMicros);
        else if(m_headless && m_backgroundFrameCounter.getMaxFps() == 0)
            stdext::microsleep(HeadlessIdleSleepMicros);
    }
}

// Hand-off between the render worker and the application thread: one frame at most waits in the slot. The queue
// of the frame the application thread stops showing comes back emptied as the spare, and the worker records its
// next frame into it: two queues serve every frame, and their items' memory stays.
struct GraphicalApplication::FrameSlot {
    std::mutex mutex;
    bool ready = false;
    FramePacket packet;
    DrawQueuePtr spare;
};

void GraphicalApplication::runMultiThread()
{
    g_logger.info("Render mode: multi-thread");
    m_renderThreadActive.store(true);
    FrameSlot slot;
    std::thread worker([this, &slot] { runRenderWorker(slot); });
    // At once, not only when the worker gets to it: an input event this thread polls in the meantime would
    // otherwise run the logic here while the worker runs it too.
    g_dispatcherThreadId = worker.get_id();

    FramePacket current;
    bool haveFrame = false;
    while(!isStopping()) {
        g_hangWatchdog.renderHeartbeat.fetch_add(1);
        pollGraphicsSide();
        if(!isWindowVisible()) {
            stdext::millisleep(IdleNapMillis);
            continue;
        }
        if(!m_backgroundFrameCounter.shouldProcessNextFrame() && !m_repaintRequested.load()) {
            stdext::millisleep(IdleNapMillis);
            continue;
        }
        {
            std::lock_guard lock(slot.mutex);
            if(slot.ready) {
                // Emptied here: its items let go of their textures on the thread that draws them.
                if(current.queue) {
                    current.queue->clear();
                    slot.spare = std::move(current.queue);
                }
                current = std::move(slot.packet);
                slot.packet = FramePacket();
                slot.ready = false;
                haveFrame = true;
            }
        }
        if(!haveFrame) {
            stdext::millisleep(IdleNapMillis);
            continue;
        }
        m_foregroundFrameCounter.processNextFrame();
        m_backgroundFrameCounter.processNextFrame();
        m_repaintRequested.store(false);
        if(!g_graphics.beginKorinFrame()) {
            stdext::millisleep(NoDevicePauseMillis);
            continue;
        }
        g_painter->clear(Color::alpha);
        replayFrame(current);
        resetPainterForNextFrame();
        sdlWindow().flushPendingScreenshotV1();
        g_graphics.endKorinFrame();
        traceLifecycleStep("GraphicalApplication::frame:shown");

        if(m_backgroundFrameCounter.update()) {
            const int rate = m_backgroundFrameCounter.getLastFps();
            g_dispatcher.addEvent([rate] { g_lua.callGlobalField("g_app", "onFps", rate); });
        }
        m_foregroundFrameCounter.update();
        const int sleepMicros = m_backgroundFrameCounter.getMaximumSleepMicros();
        if(sleepMicros >= MinPacingSleepMicros)
            g_clock.sleep(sleepMicros);
    }

    worker.join();
    // What the worker posted last.
    g_graphicsDispatcher.poll();
    m_renderThreadActive.store(false);
}

void GraphicalApplication::runRenderWorker(FrameSlot& slot)
{
    g_dispatcherThreadId = std::this_thread::get_id();
    g_hangWatchdog.adoptWorkerThread();
    try {
        while(!isStopping()) {
            g_hangWatchdog.workerHeartbeat.fetch_add(1);
            g_clock.update();
            pollWorkerSide();
            g_clock.update();
            bool previousWaiting = false;
            DrawQueuePtr queue;
            {
                std::lock_guard lock(slot.mutex);
                previousWaiting = slot.ready;
                if(!previousWaiting)
                    queue = std::move(slot.spare);
            }
            // Until the last frame is taken nothing new is recorded: the worker stays one frame ahead at most.
            if(previousWaiting) {
                stdext::millisleep(IdleNapMillis);
                continue;
            }
            if(!queue)
                queue = std::make_shared<DrawQueue>(FrameQueueReservedItems);
            FramePacket packet{queue, {}};
            // Replayed by segments and thrown away, drawn the ordinary way.
            packet.queue->setClearAfterDraw(false);
            packet.queue->setUseCache(false);
            g_mapBundleSink = &packet.bundles;
            g_drawQueue = packet.queue;
            g_ui.render(Fw::BothPanes);
            g_drawQueue.reset();
            g_mapBundleSink = nullptr;
            {
                std::lock_guard lock(slot.mutex);
                slot.packet = std::move(packet);
                slot.ready = true;
            }
            stdext::millisleep(IdleNapMillis);
        }
        g_dispatcher.poll();
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("[render-worker] uncaught exception: %s", e.what()));
        m_stopping.store(true);
    } catch(...) {
        g_logger.error("[render-worker] uncaught non-std exception");
        m_stopping.store(true);
    }
    g_drawQueue.reset();
    g_mapBundleSink = nullptr;
    g_hangWatchdog.releaseWorkerThread();
    g_dispatcherThreadId = g_mainThreadId;
}

void GraphicalApplication::pollWorkerSide()
{
    handleExitSignal();
    g_sounds.poll();
    Application::poll();
    framework_protocol_pump::drainNow();
}

void GraphicalApplication::pollGraphicsSide()
{
    g_graphicsDispatcher.poll();
    g_text.poll();
    g_textures.poll();
    const int64_t now = stdext::millis();
    if(!m_headless && now - m_lastWindowPoll > WindowPollIntervalMillis) {
        m_lastWindowPoll = now;
        sdlWindow().poll();
    }
}

bool GraphicalApplication::isWindowVisible() const
{
    return m_headless || sdlWindow().isVisible();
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
    m_repaintRequested.store(false);
    // Every frame starts from an empty back buffer, as a replayed one does: the buffer keeps the last frame's
    // pixels, and translucent widgets drawn over them again would darken or brighten from frame to frame.
    g_painter->clear(Color::alpha);
    g_ui.render(Fw::BothPanes);
    sdlWindow().flushPendingScreenshotV1();
    g_graphics.endKorinFrame();
    traceLifecycleStep("GraphicalApplication::frame:shown");
}

void GraphicalApplication::poll()
{
    g_sounds.poll();
    if(!m_headless)
        sdlWindow().poll();
    g_textures.poll();
    g_text.poll();
    Application::poll();
    framework_protocol_pump::drainNow();
    g_graphicsDispatcher.poll();
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    if(m_renderThreadActive.load() && std::this_thread::get_id() != g_dispatcherThreadId) {
        g_dispatcher.addEvent([this, event] { inputEvent(event); });
        return;
    }
    VALIDATE_DISPATCHER_THREAD();
    // Kept here, on the logic thread, so scripts see them as of the event being handled.
    SdlWindow& window = sdlWindow();
    window.setKeyboardModifiers(event.keyboardModifiers);
    if(event.type == Fw::MousePressInputEvent)
        window.setMouseButtonPressed(event.mouseButton, true);
    else if(event.type == Fw::MouseReleaseInputEvent)
        window.setMouseButtonPressed(event.mouseButton, false);
    m_onInputEvent = true;
    g_ui.inputEvent(event);
    m_onInputEvent = false;
}

void GraphicalApplication::resize(const Size& size)
{
    VALIDATE_MAIN_THREAD();
    // The back buffer belongs to this thread and is resized at once; the user interface hears of it on the
    // logic thread.
    if(m_renderThreadActive.load()) {
        g_graphics.resize(size);
        g_dispatcher.addEvent([this, size] {
            m_onInputEvent = true;
            g_ui.resize(size);
            m_onInputEvent = false;
            m_repaintRequested.store(true);
        });
        return;
    }
    m_onInputEvent = true;
    g_graphics.resize(size);
    g_ui.resize(size);
    m_onInputEvent = false;
    m_repaintRequested.store(true);
}

void GraphicalApplication::close()
{
    if(m_renderThreadActive.load() && std::this_thread::get_id() != g_dispatcherThreadId) {
        const int64_t now = stdext::millis();
        int64_t waiting = 0;
        if(!m_closeRequestTime.compare_exchange_strong(waiting, now) && now - waiting > HungCloseMillis) {
            g_logger.error("The logic thread does not answer the close request; ending the process");
            _exit(1);
        }
        g_dispatcher.addEvent([this] {
            m_closeRequestTime.store(0);
            close();
        });
        return;
    }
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
