#include <client/maintask.h>

#include <boost/thread/thread.hpp>

#include <string>
#include <vector>

// Hybrid-graphics drivers read these to run the program on the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) int NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;

// Read by the leak checker of sanitized builds: SDL keeps allocations of its own that no call of ours frees,
// and so does the D-Bus connection it opens on X.
const char* __lsan_default_suppressions()
{
    return "leak:libSDL2\n"
           "leak:libdbus-1\n";
}

// Read by ThreadSanitizer. Mesa's software rasteriser is not instrumented and orders its own threads partly
// through atomics of its own, which the sanitizer cannot see: when a frame's fence is destroyed on our thread
// after the rasteriser thread signalled it, the fence's mutex and condition calls on the two threads look
// unordered. Both sides of every such report are inside the driver; none of our code runs on its threads.
// OpenAL Soft's mixer thread is the same case: uninstrumented, ordered with our calls into the library by its
// own locks and atomics, reading memory the library allocated during one of those calls.
const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n"
           "race:libopenal.so\n";
}
}

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    // The application thread gets its own copy of the arguments.
    boost::thread applicationThread(mainTask, args);
    applicationThread.join();
    return 0;
}
