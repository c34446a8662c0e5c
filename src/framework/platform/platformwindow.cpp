#include <framework/platform/platformwindow.h>

void PlatformWindow::displayFatalError(const std::string&) {}

int PlatformWindow::displayHint(const std::string&)
{
    return 0;
}

int PlatformWindow::loadMouseCursor(const std::string&, const Point&)
{
    return -1;
}

void PlatformWindow::setMouseCursor(int) {}

void PlatformWindow::restoreMouseCursor() {}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton) const
{
    return false;
}

// Programs that link the real window define this function again, strongly, and g_window becomes that window.
__attribute__((weak)) PlatformWindow& platformWindowInstance()
{
    // Made at its first use, so any static initialiser may already reach it.
    static PlatformWindow headlessWindow;
    return headlessWindow;
}

PlatformWindow& g_window = platformWindowInstance();
