#include <cstdlib>

// Linked into every test program that starts SDL and its GL driver, itself or in the program it runs.

// Starting SDL's video system connects to the D-Bus session bus (for input methods and the screen saver). With
// no bus address in the environment but a display, libdbus falls back to starting a bus through dbus-launch on
// that display: it leaves a bus daemon behind on the developer's desktop, or, where dbus-launch is missing,
// fails and leaks its read buffer, which sanitized runs report. No test needs the bus, so the program gives it
// an address of no known kind before any test runs: the connection fails at once, and whether a display exists
// no longer changes what SDL opens.
namespace {
[[maybe_unused]] const bool sessionBusOff = setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1) == 0;
}

// Read by ThreadSanitizer. Mesa's software rasteriser is not instrumented and orders its own threads partly
// through atomics of its own, which the sanitizer cannot see: when a frame's fence is destroyed on our thread
// after the rasteriser thread signalled it, the fence's mutex and condition calls on the two threads look
// unordered. Both sides of every such report are inside the driver; none of our code runs on its threads.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
