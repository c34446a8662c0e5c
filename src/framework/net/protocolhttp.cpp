/*
 * Moves raw bytes between one TCP connection and Lua, without framing. Connecting starts the first
 * receive, and each chunk that arrives is queued for Lua before startReceive asks for the next.
 * Every connection event carries the pointer of its source and is ignored unless that is still
 * m_connection. An error is queued for Lua and then ends the connection.
 */
#include <framework/net/protocolhttp.h>

#include <framework/core/eventdispatcher.h>
#include <framework/net/connection.h>

ProtocolHttp::~ProtocolHttp()
{
    disconnect();
}

void ProtocolHttp::connect(const std::string& host, uint16_t port)
{
    disconnect();
    ConnectionPtr connection(new Connection);
    m_connection = connection;
    // The callbacks hold the client, not the connection: the connection stores them, and close() drops them.
    ProtocolHttpPtr self(this);
    // Used only as an identity to compare with m_connection, never dereferenced.
    const Connection* source = connection.get();
    connection->setErrorCallback(
        [self, source](const boost::system::error_code& error) { self->onError(source, error); });
    connection->connect(host, port, [self, source] { self->onConnect(source); });
}

void ProtocolHttp::disconnect()
{
    // A receive of the old connection will not complete here any more, so a flag left set would
    // block the next connection's reads.
    m_receivePending = false;
    if(!m_connection)
        return;
    // The member is emptied before close, so callbacks run from inside it find no current
    // connection.
    ConnectionPtr connection = std::move(m_connection);
    m_connection = nullptr;
    connection->close();
}

void ProtocolHttp::send(const std::string& data)
{
    if(m_connection)
        m_connection->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

void ProtocolHttp::recv()
{
    startReceive();
}

void ProtocolHttp::startReceive()
{
    // One receive at a time: a second one would share the connection's receive buffer.
    if(!m_connection || !m_connection->isConnected() || m_receivePending)
        return;
    // Set before the call, since the completion is what clears it.
    m_receivePending = true;
    ProtocolHttpPtr self(this);
    const Connection* source = m_connection.get();
    m_connection->read_some([self, source](const uint8_t* data, uint32_t size) { self->onRecv(source, data, size); });
}

void ProtocolHttp::onConnect(const Connection* connection)
{
    if(m_connection.get() != connection)
        return;
    ProtocolHttpPtr self(this);
    // Queued before the first receive starts, so Lua sees onConnect ahead of any data.
    g_dispatcher.addEvent([self] { self->callLuaField("onConnect"); });
    startReceive();
}

void ProtocolHttp::onRecv(const Connection* connection, const uint8_t* data, uint32_t size)
{
    if(m_connection.get() != connection)
        return;
    // Must be cleared before startReceive below, which otherwise returns at once and ends the
    // reading.
    m_receivePending = false;
    ProtocolHttpPtr self(this);
    // Copied because the event runs later, when the next receive may have reused the buffer.
    std::string chunk(reinterpret_cast<const char*>(data), size);
    g_dispatcher.addEvent([self, chunk = std::move(chunk)] { self->callLuaField("onRecv", chunk); });
    startReceive();
}

void ProtocolHttp::onError(const Connection* connection, const boost::system::error_code& error)
{
    if(m_connection.get() != connection)
        return;
    ProtocolHttpPtr self(this);
    // The event is queued first and the connection dropped right after, so it is already gone when
    // Lua's handler runs.
    g_dispatcher.addEvent(
        [self, message = error.message(), code = error.value()] { self->callLuaField("onError", message, code); });
    disconnect();
}
