#pragma once

#include <framework/platform/inputenums.h>
#include <framework/util/point.h>

#include <string>

// The window as the layers below the user interface see it. The base is the headless window: it has no
// message boxes, so fatal errors are only logged and hints are answered with 0, and it has no cursors and no
// pressed mouse buttons.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Shows a modal error box and returns when the user has closed it.
    virtual void displayFatalError(const std::string& message);
    // Shows a modal information box; returns the pressed button's code.
    virtual int displayHint(const std::string& message);

    // Makes a system cursor of a 32 x 32 RGBA image file; its id, or -1.
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId);
    // Back to the system's default cursor.
    virtual void restoreMouseCursor();
    virtual bool isMouseButtonPressed(Fw::MouseButton button) const;
    // Latin-1 text. The headless window keeps its clipboard to itself.
    virtual void setClipboardText(const std::string& text) { m_clipboardText = text; }
    virtual std::string getClipboardText() { return m_clipboardText; }

private:
    std::string m_clipboardText;
};

// The window object of the program: the headless base, unless the program links the real window, which then
// provides this function. It is made on the first call, so it is usable from static initialisers.
PlatformWindow& platformWindowInstance();

// Bound during static initialisation, long before the window is created (the logger uses it from then on).
extern PlatformWindow& g_window;
