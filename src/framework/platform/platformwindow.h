#pragma once

#include <string>

// The window as the layers below the user interface see it. The base is the headless window: it has no
// message boxes, so fatal errors are only logged and hints are answered with 0.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Shows a modal error box and returns when the user has closed it.
    virtual void displayFatalError(const std::string& message);
    // Shows a modal information box; returns the pressed button's code.
    virtual int displayHint(const std::string& message);
};

// Reachable before the window is created (the logger uses it from static-initialisation time on).
extern PlatformWindow& g_window;
