#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/declarations.h>

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

// A raw TCP client for text protocols that Lua writes and parses itself: bytes go out exactly as given and
// every chunk that arrives is handed to Lua exactly as it arrived. Once connected it keeps reading by itself.
// Lua callbacks, queued on g_dispatcher: onConnect(self), onRecv(self, data), onError(self, message, code).
// Logic thread only.
class ProtocolHttp : public LuaObject {
public:
    ProtocolHttp() = default;
    ~ProtocolHttp() override;

    // Closes a connection held before (nothing of it reaches this client again), then connects anew.
    void connect(const std::string& host, uint16_t port);
    // Closes and drops the connection without reporting anything; nothing without one.
    void disconnect();
    // Writes the bytes unchanged; nothing without a connection.
    void send(const std::string& data);
    // Starts a receive when the connection is up and none is pending; reading continues by itself anyway.
    void recv();

private:
    // The connection an event comes from is compared with the current one, so a replaced connection's late
    // events reach nobody.
    void onConnect(const Connection* connection);
    void onRecv(const Connection* connection, const uint8_t* data, uint32_t size);
    void onError(const Connection* connection, const boost::system::error_code& error);
    void startReceive();

    ConnectionPtr m_connection;
    bool m_receivePending = false;
};
