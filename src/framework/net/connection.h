#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/declarations.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One TCP socket used asynchronously: resolve and connect, one receive callback at a time, writes coalesced
// for 10 ms, watchdog timers on every connect, read and send, and one error callback. All connections share
// one I/O context without a thread of its own: the logic thread polls it once per frame (poll()), so every
// handler and every callback runs there. write() alone may be called from any thread.
//
// Every pending operation holds a reference, so a connection lives until its last operation has completed,
// even after its owner dropped it. Completions that arrive after close() report nothing and call nothing.
class Connection : public LuaObject {
public:
    using ErrorCallback = std::function<void(const boost::system::error_code&)>;
    // The data stays valid only during the call.
    using RecvCallback = std::function<void(const uint8_t* data, uint32_t size)>;
    using ProgressCallback = std::function<void(uint32_t received)>;

    Connection();
    ~Connection() override;

    // Runs every handler that is ready now, without blocking, then makes the context ready to run again.
    // An error of the context itself, or an exception thrown by a handler, reaches the caller.
    static void poll();
    // Stops the shared context for good: no handler runs after this, later polls do nothing.
    static void terminate();
    // The context that connections create their sockets and timers on.
    static boost::asio::io_context& getService();

    // The watchdog time-out (30 s) and the write coalescing delay (10 ms); tests shorten them. Applies to
    // timers armed afterwards.
    static void setTimingForTests(std::chrono::steady_clock::duration timeout,
                                  std::chrono::steady_clock::duration coalesceDelay);
    static void resetTiming();

    // Resolves the target (the proxy's address with useProxy) and connects to its addresses in order until
    // one answers, all within the time-out; connectCallback runs once the socket is up.
    void connect(const std::string& host, uint16_t port, const std::function<void()>& connectCallback,
                 bool useProxy = false, const std::string& proxyHost = {}, uint16_t proxyPort = 0);
    // Hands pending output to the socket, drops every callback, cancels everything and closes the socket.
    // Nothing on an idle or closed connection.
    void close();

    // Copies the bytes; they leave within the coalescing delay, in order. Nothing unless connected.
    void write(const uint8_t* data, size_t size);
    // Exactly bytes bytes. A read started while one is pending replaces the callback for both completions.
    // Reads do nothing unless connected.
    void read(uint32_t bytes, const RecvCallback& callback);
    // One receive of up to 65536 bytes.
    void read_some(const RecvCallback& callback);
    // bytes bytes piece by piece: progress after every piece, completion with all of them.
    void read_progressive(uint32_t bytes, const ProgressCallback& progress, const RecvCallback& completion);
    // Bytes already taken off the socket that belong to the next read (for example what followed a proxy's
    // reply in the same receive): the next read is served from them first.
    void putBack(const uint8_t* data, size_t size);

    // Set before connect().
    void setErrorCallback(const ErrorCallback& callback);
    // Reports an error the owner detected exactly as a socket error: error callback, then close.
    void reportLocalError(const boost::system::error_code& error);

    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    // stdext::micros() of construction, connect completion and the last receive completion.
    int64_t getLastActivity() const { return m_lastActivity; }
    // The peer's IPv4 address in network byte order (1.2.3.4 is 0x04030201); 0, logged, when there is no
    // peer or it is not IPv4.
    uint32_t getIp();

    // For the listener, which accepts into the socket and then sets the flags.
    boost::asio::ip::tcp::socket& getSocket() { return m_socket; }
    void setConnecting(bool connecting) { m_connecting = connecting; }
    void setConnected(bool connected) { m_connected = connected; }

private:
    enum class ReadKind { Exact, Some, Progressive };
    struct ReadRequest {
        ReadKind kind;
        uint32_t size;
    };

    // Wraps a completion handler: it keeps the connection alive and runs only while the connection is still
    // in the attempt that started it (close() begins a new one), so late completions reach nobody.
    template <typename Handler> auto guarded(Handler handler);
    void armTimer(boost::asio::steady_timer& timer, std::chrono::steady_clock::duration delay);
    static void disarmTimer(boost::asio::steady_timer& timer);

    void internal_connect(const boost::asio::ip::tcp::resolver::results_type& endpoints);
    void onResolve(const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results);
    void onConnect(const boost::system::error_code& error);
    void queueRead(ReadKind kind, uint32_t size);
    void startNextRead();
    void takePutBack();
    void onRecv(const boost::system::error_code& error, size_t count);
    void receiveProgressivePiece();
    void onRecvProgressive(const boost::system::error_code& error, size_t count);
    void writeImpl(const std::shared_ptr<std::vector<uint8_t>>& data);
    void onCanWrite(const boost::system::error_code& error);
    void internal_write();
    void onWrite(const boost::system::error_code& error, const std::shared_ptr<boost::asio::streambuf>& buffer);
    void onFlushWrite(const boost::system::error_code& error, const std::shared_ptr<boost::asio::streambuf>& buffer);
    void closeSocket();
    void onTimeout(const boost::system::error_code& error, boost::asio::steady_timer& timer);
    void handleError(const boost::system::error_code& error);

    std::function<void()> m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    bool m_progressive = false;
    uint32_t m_progressiveTotal = 0;
    uint32_t m_progressiveReceived = 0;
    std::vector<uint8_t> m_progressiveBuffer;
    ProgressCallback m_progressCallback;
    RecvCallback m_progressiveCompletion;
    std::mutex m_recvCallbackLock;

    boost::asio::steady_timer m_readTimer;
    boost::asio::steady_timer m_writeTimer;
    boost::asio::steady_timer m_coalesceTimer;
    boost::asio::ip::tcp::resolver m_resolver;
    boost::asio::ip::tcp::socket m_socket;

    std::list<std::shared_ptr<boost::asio::streambuf>> m_outputPool;
    std::shared_ptr<boost::asio::streambuf> m_pendingOutput;
    bool m_coalescePending = false;
    bool m_writeInFlight = false;
    // Closed by the owner, sending what was handed over before the socket goes.
    bool m_flushing = false;

    // Plain reads receive here; a completion's bytes sit at its front until its callback has returned.
    boost::asio::streambuf m_inputStream;
    // Put-back bytes wait here until the next read starts, so the current callback's data stays in place.
    std::vector<uint8_t> m_putBack;
    // The socket never has two receives at once: reads asked for while one is pending wait here, in order.
    std::deque<ReadRequest> m_readQueue;
    bool m_readPending = false;

    // Written by the logic thread, read by write() on any thread.
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_connecting{false};
    std::atomic<uint32_t> m_attempt{0};
    boost::system::error_code m_lastError;
    int64_t m_lastActivity;
};
