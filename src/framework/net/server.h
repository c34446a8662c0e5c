#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/declarations.h>

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

// Accepts incoming TCP connections on all IPv4 interfaces for Lua, one per acceptNext(). Each accepted
// socket is handed to the Lua callback onAccept(self, connection, message, code) as a Connection that reads
// nothing by itself. Logic thread only (the thread that polls the shared network context).
class Server : public LuaObject {
public:
    // Listens on the port; nil, with a logged error, when the port is outside 1..65535 or the socket cannot
    // be opened, bound or put in the listening state.
    static ServerPtr create(int port);

    // Throws boost::system::system_error when the socket cannot listen on the port.
    explicit Server(uint16_t port);

    // Starts accepting one connection; its completion raises onAccept, also for a failure (then the
    // connection is not connected). After close() the accept fails at the next poll.
    void acceptNext();
    // Cancels pending accepts (each raises onAccept with the aborted error) and closes the listening socket.
    // Throws when the server is already closed.
    void close();
    // True from construction until close(), whatever the socket's state.
    bool isOpen() { return m_isOpen; }

private:
    bool m_isOpen = true;
    boost::asio::ip::tcp::acceptor m_acceptor;
};
