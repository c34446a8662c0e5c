#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/connection.h>
#include <framework/net/declarations.h>
#include <framework/net/frameinflater.h>
#include <framework/net/inputmessage.h>

#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The framed binary protocol over one connection, directly or through an HTTP CONNECT proxy. Frames carry a
// 2- or 4-byte size, optionally an Adler-32 checksum, XTEA encryption and (incoming only) raw-deflate
// compression. Frames are read one at a time, on request (recv). Lua drives it through the callbacks
// onConnect, onRecv, onError, onProxyError and onPieceProgress; the game protocol derives from it.
// Logic thread only.
class Protocol : public LuaObject {
public:
    Protocol();
    ~Protocol() override;

    // Stores the settings and starts a new connection; one held before is closed first, so nothing of it
    // reaches this protocol again.
    void connect(const std::string& host, uint16_t port, bool useProxy = false, const std::string& proxyHost = {},
                 uint16_t proxyPort = 0, const std::string& proxyUser = {}, const std::string& proxyPassword = {});
    // Detaches the connection and closes it from a task of its own on the network context.
    virtual void disconnect();

    bool isConnected();
    bool isConnecting();
    ConnectionPtr getConnection() { return m_connection; }
    // Replaces the handle without touching either connection (the listener hands accepted ones over).
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    // Frames the message, writes it when there is a connection, and resets it.
    virtual void send(const OutputMessagePtr& message);
    // Starts reading the next frame into the input message (which it resets).
    virtual void recv();

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    std::vector<uint32_t> getXteaKey();
    // Four words from the system's secure random source.
    void generateXteaKey();
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enableChecksum() { m_checksumEnabled = true; }
    void setBigPackets(bool enabled) { m_bigPackets = enabled; }
    bool getBigPackets() { return m_bigPackets; }
    void setProgressiveReads(bool enabled) { m_progressiveReads = enabled; }
    bool getProgressiveReads() { return m_progressiveReads; }

    // Accumulates the proxy's reply: 0 when more is needed, 1 accepted (status 200), -1 refused with code
    // and message filled in.
    int parseProxyResponse(const uint8_t* data, size_t size, uint16_t& code, std::string& message);

protected:
    virtual void recv_proxy(const uint8_t* data, uint32_t size);
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const boost::system::error_code& error);
    // A frame refused for its checksum or its encryption, after the log line. Nothing is read after it
    // until recv is called; a subclass that reads frame by frame decides what becomes of the connection.
    virtual void onFrameDropped(const char* reason) { (void)reason; }

    void internalRecvHeader(const uint8_t* data, uint32_t size);
    void internalRecvData(const uint8_t* data, uint32_t size);

    // Whether an outer size read from the network is acceptable for a frame whose body starts at readPos.
    static bool frameSizeFits(uint32_t size, uint32_t readPos);
    // Turns the frame filled into the input message into its body: checksum or compression marker, XTEA,
    // inflate. nullptr when the body is ready, else why the frame is dropped; corrupt data throws
    // stdext::exception.
    const char* decodeFrame();
    // Bytes of a size field, and of all the headers in front of a received body.
    int sizeWidth() const { return m_bigPackets ? 4 : 2; }
    int headerSize() const;

    // The settings of the last connect, for a subclass that answers the proxy itself.
    bool usesProxy() const { return m_useProxy; }
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    void clearProxyResponse() { m_proxyResponse.clear(); }
    // The bytes that followed the accepted proxy reply in the same receive: the server's first frame starts
    // with them.
    std::string takeProxyLeftover();

    // Set by a subclass: incoming frames whose checksum field is 0 carry compressed payloads.
    bool m_compression = false;
    // Created with the protocol and reused for every frame.
    InputMessagePtr m_inputMessage;

private:
    void xteaEncrypt(OutputMessage& message);
    bool xteaDecrypt();
    void inflateBody();
    void sendProxyRequest();
    // A callback for the current connection: it holds this protocol and ignores a connection that is no
    // longer the current one.
    template <typename... Args, typename F> auto forCurrentConnection(F handler);
    void reportLocalError(int code);

    std::array<uint32_t, 4> m_xteaKey{};
    std::string m_host;
    uint16_t m_port = 0;
    bool m_useProxy = false;
    std::string m_proxyHost;
    uint16_t m_proxyPort = 0;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_proxyResponse;
    ConnectionPtr m_connection;
    bool m_checksumEnabled = false;
    bool m_xteaEncryptionEnabled = false;
    bool m_bigPackets = false;
    bool m_progressiveReads = false;
    FrameInflater m_inflater;
};
