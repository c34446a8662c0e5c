#pragma once

#include <framework/app/application.h>
#include <framework/core/adaptativeframecounter.h>
#include <framework/platform/inputevent.h>
#include <framework/util/size.h>

// The application with its window and its frame loop, which runs logic, input and drawing on the application
// thread. The user interface is not there yet: frames draw nothing between binding and presenting the back
// buffer, input only updates the window's modifier and button state, and a resize only resizes the back buffer.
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
    // Rendering on a worker thread is not available yet: the flag is kept, frames stay on this thread.
    bool canUseRenderThread() const { return false; }
    void setUseRenderThread(bool use) { m_useRenderThread = use; }
    bool getUseRenderThread() const { return m_useRenderThread; }
    bool isRenderThreadActive() const { return false; }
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
    void runSingleThread();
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
};

extern GraphicalApplication g_app;
