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
}

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    // The application thread gets its own copy of the arguments.
    boost::thread applicationThread(mainTask, args);
    applicationThread.join();
    return 0;
}
