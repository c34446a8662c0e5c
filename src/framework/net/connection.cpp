#include <framework/net/connection.h>

namespace {

boost::asio::io_context g_ioService;
// Set by terminate(). poll() restarts the context after every run, so stopping alone would last only
// until the next poll.
bool g_terminated = false;

}

void Connection::poll()
{
    if(g_terminated)
        return;
    g_ioService.poll();
    // poll() leaves the context stopped once it runs out of work; a stopped context runs nothing more.
    g_ioService.restart();
}

void Connection::terminate()
{
    g_terminated = true;
    g_ioService.stop();
}

boost::asio::io_context& Connection::getService()
{
    return g_ioService;
}
