#pragma once

#include <boost/asio/io_context.hpp>

// A network connection. For now only the one I/O context that all connections share: the application
// thread drives it once per frame through poll(), so handlers run on that thread and nowhere else.
class Connection {
public:
    // Runs every handler that is ready now, without blocking, then makes the context ready to run again.
    // An error of the context itself, or an exception thrown by a handler, reaches the caller.
    static void poll();
    // Stops the shared context for good: no handler runs after this, later polls do nothing.
    static void terminate();

    // The context that connections create their sockets and timers on.
    static boost::asio::io_context& getService();
};
