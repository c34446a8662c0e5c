#pragma once

#include <framework/app/application.h>
#include <framework/core/adaptativeframecounter.h>
#include <framework/platform/inputevent.h>
#include <framework/util/size.h>

#include <atomic>
#include <cstdint>

// The application with its window and its frame loop. Single-thread mode runs logic, input and drawing on the
// application thread. Render-worker mode (setUseRenderThread(true) before run) moves the logic to a worker
// thread that records each frame into a draw queue; the application thread keeps the window and the device and
// only replays and presents the frames it is handed. Every frame draws the widget tree (g_ui) with both panes;
// input events and resizes reach the UI manager on the logic thread.
//
// Headless mode (the environment variable KORIN_HEADLESS set to anything but "" or "0") runs the same loop
// without a window or GPU device, for programs and tests that need no display: frames are paced and counted but
// nothing is drawn, and fatal errors are only logged.
class GraphicalApplication : public Application {
public:
    void init(std::vector<std::string>& args) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    // Window callbacks: input on the logic thread, resizes on the main thread.
    void inputEvent(const InputEvent& event);
    void resize(const Size& size);

    bool isHeadless() const { return m_headless; }
    bool canUseRenderThread() const { return true; }
    // Takes effect at the next run.
    void setUseRenderThread(bool use) { m_useRenderThread = use; }
    bool getUseRenderThread() const { return m_useRenderThread; }
    bool isRenderThreadActive() const { return m_renderThreadActive.load(); }
    // Set while an input, resize or close event is being delivered.
    bool isOnInputEvent() const { return m_onInputEvent; }

    // 0 is unlimited; the rest is clamped to 1 .. 1000.
    void setForegroundPaneMaxFps(int maxFps) { m_foregroundFrameCounter.setMaxFps(maxFps); }
    void setBackgroundPaneMaxFps(int maxFps);
    int getForegroundPaneFps() const { return m_foregroundFrameCounter.getLastFps(); }
    int getBackgroundPaneFps() const { return m_backgroundFrameCounter.getLastFps(); }
    int getForegroundPaneMaxFps() const { return m_foregroundFrameCounter.getMaxFps(); }
    int getBackgroundPaneMaxFps() const { return m_backgroundFrameCounter.getMaxFps(); }

private:
    struct FrameSlot;

    // The logic half of a poll (render worker) and the graphics half (application thread).
    void pollWorkerSide();
    void pollGraphicsSide();

    void runSingleThread();
    void runMultiThread();
    void runRenderWorker(FrameSlot& slot);
    bool isWindowVisible() const;
    // One frame, when the back buffer can be bound.
    void drawFrame();

    bool m_onInputEvent = false;
    // Paces whole frames; its rate is the one reported to Lua.
    AdaptativeFrameCounter m_backgroundFrameCounter;
    // Counts the frames that drew the widget pane.
    AdaptativeFrameCounter m_foregroundFrameCounter;
    bool m_useRenderThread = false;
    bool m_headless = false;
    // A frame is drawn even when the pacing says it is not due; set by a resize.
    std::atomic<bool> m_repaintRequested{false};
    std::atomic<bool> m_renderThreadActive{false};
    // stdext::millis of the first close request still waiting for the logic thread; 0 for none.
    std::atomic<std::int64_t> m_closeRequestTime{0};
    // stdext::millis of the last window poll in render-worker mode.
    int64_t m_lastWindowPoll = 0;
};

extern GraphicalApplication g_app;
