#include <client/maintask.h>

#include <boost/thread/thread.hpp>

#include <string>
#include <vector>

// Hybrid-graphics drivers read these to run the program on the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) int NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    // The application thread gets its own copy of the arguments.
    boost::thread applicationThread(mainTask, args);
    applicationThread.join();
    return 0;
}
