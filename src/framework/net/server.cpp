/*
 * Listens on a port and passes accepted connections to Lua. create turns constructor exceptions
 * into a logged null result, and each acceptNext yields one onAccept, so Lua has to call it again
 * for the next client.
 */
#include <framework/net/server.h>

#include <framework/core/logger.h>
#include <framework/net/connection.h>
#include <framework/util/stdext/format.h>

ServerPtr Server::create(int port)
{
    // Checked before the cast to 16 bits, which would turn 65537 into port 1.
    if(port < 1 || port > 65535) {
        g_logger.error(stdext::format("Failed to initialize server: invalid port %d", port));
        return nullptr;
    }
    try {
        return ServerPtr(new Server(static_cast<uint16_t>(port)));
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to initialize server: %s", e.what()));
        return nullptr;
    }
}

// The acceptor opens, allows address reuse, binds and listens, throwing with the failed step's name.
Server::Server(uint16_t port)
    : m_acceptor(Connection::getService(), boost::asio::ip::tcp::endpoint(boost::asio::ip::tcp::v4(), port), true)
{
}

void Server::acceptNext()
{
    ConnectionPtr connection(new Connection);
    connection->setConnecting(true);
    ServerPtr self(this);
    // The handler holds both the server and the connection, so they outlive the pending accept.
    m_acceptor.async_accept(connection->getSocket(), [self, connection](const boost::system::error_code& error) {
        if(!error) {
            connection->setConnected(true);
            connection->setConnecting(false);
        }
        self->callLuaField("onAccept", connection, error.message(), error.value());
    });
}

void Server::close()
{
    m_isOpen = false;
    m_acceptor.cancel();
    m_acceptor.close();
}
