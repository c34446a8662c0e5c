#pragma once

#include <framework/app/application.h>
#include <framework/core/adaptativeframecounter.h>

// The application with its frame loop. Headless for now: the loop polls and paces
// itself as if a window were shown, and there is no window to hide before de-initialising.
class GraphicalApplication : public Application {
public:
    void init(std::vector<std::string>& args) override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    void setBackgroundPaneMaxFps(int maxFps);
    void setForegroundPaneMaxFps(int maxFps);
    // Set while a close request from the user is delivered.
    bool isOnInputEvent() const { return m_onInputEvent; }

private:
    AdaptativeFrameCounter m_backgroundFrameCounter;
    AdaptativeFrameCounter m_foregroundFrameCounter;
    bool m_onInputEvent = false;
};

extern GraphicalApplication g_app;
