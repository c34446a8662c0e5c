#include <framework/platform/platformwindow.h>

void PlatformWindow::displayFatalError(const std::string&) {}

int PlatformWindow::displayHint(const std::string&)
{
    return 0;
}

namespace {

// Constant-initialised, so g_window is usable by any static initialiser.
constinit PlatformWindow headlessWindow;

}

PlatformWindow& g_window = headlessWindow;
