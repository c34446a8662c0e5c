#pragma once

#include <framework/core/eventdispatcher.h>
#include <framework/net/connection.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

// The far end of a test conversation: a plain blocking TCP peer listening on 127.0.0.1 (a free port chosen by
// the system). Its calls block, so a test hands them to the peer's own thread with run() while the test's
// thread polls the network context (pollNetworkUntil); join() waits for that script and rethrows its failure.
// Every blocking call gives up after the peer's time limit with std::runtime_error, so a broken client makes
// the test fail instead of hanging.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::chrono::milliseconds limit = std::chrono::seconds(10)) : m_limit(limit)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if(m_listener < 0)
            fail("socket");
        int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            fail("bind");
        if(::listen(m_listener, 8) != 0)
            fail("listen");
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }

    ~LoopbackPeer()
    {
        if(m_thread.joinable())
            m_thread.join();
        closeConnection();
        closeListener();
    }

    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t port() const { return m_port; }

    // Runs the script on the peer's thread; one script at a time.
    void run(std::function<void(LoopbackPeer&)> script)
    {
        join();
        m_done = false;
        m_failure = nullptr;
        m_thread = std::thread([this, script = std::move(script)] {
            try {
                script(*this);
            } catch(...) {
                m_failure = std::current_exception();
            }
            m_done = true;
        });
    }
    // True once the script has returned or thrown (also before any script ran).
    bool done() const { return m_done; }
    // Waits for the script and rethrows what it threw.
    void join()
    {
        if(m_thread.joinable())
            m_thread.join();
        if(m_failure) {
            std::exception_ptr failure = m_failure;
            m_failure = nullptr;
            std::rethrow_exception(failure);
        }
    }

    // Takes the next incoming connection; a previous one is closed.
    void accept()
    {
        waitFor(m_listener, POLLIN, "accept");
        int socket = ::accept(m_listener, nullptr, nullptr);
        if(socket < 0)
            fail("accept");
        closeConnection();
        m_socket = socket;
    }

    // Exactly n bytes; throws when the client closes or stays silent first.
    std::string readExactly(size_t n)
    {
        std::string data;
        while(data.size() < n) {
            std::string piece = receive(n - data.size());
            if(piece.empty())
                throw std::runtime_error("LoopbackPeer: connection closed after " + std::to_string(data.size()) +
                                         " of " + std::to_string(n) + " bytes");
            data += piece;
        }
        return data;
    }
    // Waits for the first bytes and returns what has arrived (empty when the client closed).
    std::string readSome() { return receive(65536); }
    // Everything up to the client's close.
    std::string readUntilClosed()
    {
        std::string data;
        for(std::string piece = readSome(); !piece.empty(); piece = readSome())
            data += piece;
        return data;
    }
    // Waits until the client closes its side; throws when bytes arrive instead.
    void expectClosed()
    {
        std::string extra = readSome();
        if(!extra.empty())
            throw std::runtime_error("LoopbackPeer: expected a close, got " + std::to_string(extra.size()) + " bytes");
    }

    void write(const std::string& data)
    {
        size_t sent = 0;
        while(sent < data.size()) {
            ssize_t count = ::send(m_socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if(count < 0)
                fail("send");
            sent += static_cast<size_t>(count);
        }
    }

    // Ends the peer's sending side; the client reads the end of the stream.
    void shutdownWrite() { ::shutdown(m_socket, SHUT_WR); }
    void closeConnection()
    {
        if(m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    // Stops listening; the port then refuses connections.
    void closeListener()
    {
        if(m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

private:
    [[noreturn]] static void fail(const char* what)
    {
        throw std::runtime_error(std::string("LoopbackPeer: ") + what + ": " + std::strerror(errno));
    }

    void waitFor(int socket, short events, const char* what)
    {
        if(socket < 0)
            throw std::runtime_error(std::string("LoopbackPeer: ") + what + " without a socket");
        pollfd entry{socket, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(m_limit.count()));
        if(ready == 0)
            throw std::runtime_error(std::string("LoopbackPeer: ") + what + " timed out");
        if(ready < 0)
            fail(what);
    }

    std::string receive(size_t most)
    {
        waitFor(m_socket, POLLIN, "read");
        std::string piece(most, '\0');
        ssize_t count = ::recv(m_socket, piece.data(), most, 0);
        if(count < 0) {
            // A reset from the client ends the stream as a close does.
            if(errno == ECONNRESET)
                return {};
            fail("recv");
        }
        piece.resize(static_cast<size_t>(count));
        return piece;
    }

    std::chrono::milliseconds m_limit;
    int m_listener = -1;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{true};
    std::exception_ptr m_failure;
};

// Polls the shared network context and then g_dispatcher (queued Lua callbacks, log deliveries) on the calling
// thread until done() answers true or the limit passes; returns done()'s last answer.
inline bool pollNetworkUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while(!done()) {
        if(std::chrono::steady_clock::now() > deadline)
            return false;
        Connection::poll();
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
