/*
 * Implements the connection as a chain of completion handlers on one shared I/O context. A connect
 * goes through resolving and connecting to the owner's callback; reads pass one at a time through
 * a queue; writes are posted to the logic thread, gathered in a buffer for a short delay and then
 * sent. Socket errors and time-outs meet in handleError, which tells the owner and then closes.
 * Closing advances the attempt number, which silences handlers of the old attempt, while a send
 * still under way may finish first.
 */
#include <framework/net/connection.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <concepts>
#include <cstring>

namespace {

using namespace std::chrono_literals;

boost::asio::io_context g_ioService;
// Set by terminate(). poll() restarts the context after every run, so stopping alone would last only
// until the next poll.
bool g_terminated = false;

constexpr std::chrono::steady_clock::duration defaultTimeout = 30s;
constexpr std::chrono::steady_clock::duration defaultCoalesceDelay = 10ms;
std::chrono::steady_clock::duration g_timeout = defaultTimeout;
std::chrono::steady_clock::duration g_coalesceDelay = defaultCoalesceDelay;

constexpr uint32_t maxReadSome = 65536;

// Cancelling an operation, or arming its timer again, completes the old wait with this code. It
// follows from the connection's own actions, so handlers drop it instead of reporting it.
bool isAborted(const boost::system::error_code& error)
{
    return error == boost::asio::error::operation_aborted;
}

void append(boost::asio::streambuf& stream, const uint8_t* data, size_t size)
{
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if(size == 0)
        return;
    std::memcpy(stream.prepare(size).data(), data, size);
    stream.commit(size);
}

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

void Connection::setTimingForTests(std::chrono::steady_clock::duration timeout,
                                   std::chrono::steady_clock::duration coalesceDelay)
{
    g_timeout = timeout;
    g_coalesceDelay = coalesceDelay;
}

void Connection::resetTiming()
{
    g_timeout = defaultTimeout;
    g_coalesceDelay = defaultCoalesceDelay;
}

Connection::Connection()
    : m_readTimer(g_ioService), m_writeTimer(g_ioService), m_coalesceTimer(g_ioService), m_resolver(g_ioService),
      m_socket(g_ioService), m_lastActivity(stdext::micros())
{
}

Connection::~Connection()
{
    // Pending output always has a coalescing wait holding the connection, except when the context was
    // stopped for good; a send started now could not hold it.
    m_pendingOutput.reset();
    // With no output pending and no send in flight, close() cannot choose its flush path, which
    // would take a new reference to an object already being destroyed.
    m_writeInFlight = false;
    close();
}

template <typename Handler> auto Connection::guarded(Handler handler)
{
    // The attempt number is taken when the operation starts: a handler made in attempt 3 does
    // nothing once close() has moved on to 4. The requires clause limits the generic lambda to the
    // arguments the wrapped handler accepts; without it, a check of whether it can be called with
    // others would instantiate the body and fail to compile.
    return [ self = ConnectionPtr(this), attempt = m_attempt.load(),
             handler = std::move(handler) ](auto&&... args) requires std::invocable<const Handler&, decltype(args)...>
    {
        if(self->m_attempt != attempt)
            return;
        handler(std::forward<decltype(args)>(args)...);
    };
}

void Connection::armTimer(boost::asio::steady_timer& timer, std::chrono::steady_clock::duration delay)
{
    // Setting a new expiry cancels the wait already on this timer, so arming it repeatedly leaves
    // one live wait. The reference to the timer stays valid because the guarded handler keeps the
    // connection alive.
    timer.expires_after(delay);
    timer.async_wait(guarded([this, &timer](const boost::system::error_code& error) { onTimeout(error, timer); }));
}

void Connection::disarmTimer(boost::asio::steady_timer& timer)
{
    // Also cancels the wait; an expiry already queued sees the far expiry and is ignored.
    timer.expires_at(std::chrono::steady_clock::time_point::max());
}

void Connection::connect(const std::string& host, uint16_t port, const std::function<void()>& connectCallback,
                         bool useProxy, const std::string& proxyHost, uint16_t proxyPort)
{
    m_lastError.clear();
    m_connected = false;
    m_connecting = true;
    m_connectCallback = connectCallback;

    // With a proxy, host and port are not used here; talking to the proxy about the real target is
    // left to the caller.
    const std::string& targetHost = useProxy ? proxyHost : host;
    const uint16_t targetPort = useProxy ? proxyPort : port;
    m_resolver.async_resolve(
        targetHost, std::to_string(targetPort),
        guarded([this](const boost::system::error_code& error,
                       const boost::asio::ip::tcp::resolver::results_type& results) { onResolve(error, results); }));
    // This wait covers name resolution only; internal_connect arms the same timer afresh for the
    // connection itself.
    armTimer(m_readTimer, g_timeout);
}

void Connection::onResolve(const boost::system::error_code& error,
                           const boost::asio::ip::tcp::resolver::results_type& results)
{
    disarmTimer(m_readTimer);
    if(isAborted(error))
        return;
    if(error) {
        handleError(error);
        return;
    }
    internal_connect(results);
}

void Connection::internal_connect(const boost::asio::ip::tcp::resolver::results_type& endpoints)
{
    // Each address in turn, so a name with an IPv6 address first still reaches an IPv4-only server.
    boost::asio::async_connect(m_socket, endpoints,
                               guarded([this](const boost::system::error_code& error,
                                              const boost::asio::ip::tcp::endpoint&) { onConnect(error); }));
    // One wait spans all the addresses: the timer is not armed again when an address fails and the
    // next is tried.
    armTimer(m_readTimer, g_timeout);
}

void Connection::onConnect(const boost::system::error_code& error)
{
    disarmTimer(m_readTimer);
    m_lastActivity = stdext::micros();
    if(isAborted(error))
        return;
    if(error) {
        handleError(error);
        m_connecting = false;
        return;
    }
    m_connected = true;
    // Writes are coalesced here already; the system must not hold them back once more.
    boost::system::error_code ignored;
    m_socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    // The callback may call close(), which clears m_connectCallback, so a copy is run.
    // m_connecting is still set during the call, next to m_connected. If the attempt number has
    // changed afterwards, the flag belongs to a later attempt and is left alone.
    const uint32_t attempt = m_attempt;
    std::function<void()> callback = m_connectCallback;
    if(callback)
        callback();
    if(m_attempt == attempt)
        m_connecting = false;
}

void Connection::close()
{
    // Output already handed over still leaves: with a send on its way or waiting, the socket closes once
    // everything is sent (bounded by the write time-out) rather than cutting it off.
    bool flush = false;
    // After an error the socket is not worth flushing, so pending output is dropped. With both
    // flags clear the call returns early, which also means that a second close() does not disturb
    // a flush in progress.
    if(m_connected)
        flush = !m_lastError && (m_pendingOutput || m_writeInFlight);
    else if(!m_connecting)
        return;

    m_connected = false;
    m_connecting = false;
    // From here on, guarded handlers of the old attempt do nothing, even those already queued with
    // a successful result.
    ++m_attempt;

    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    {
        std::lock_guard lock(m_recvCallbackLock);
        m_recvCallback = nullptr;
    }
    m_progressive = false;
    m_progressCallback = nullptr;
    m_progressiveCompletion = nullptr;
    m_readQueue.clear();
    m_readPending = false;
    m_putBack.clear();
    // Consuming keeps the memory in place, so a callback that closed the connection may still read its data.
    m_inputStream.consume(m_inputStream.size());
    m_coalescePending = false;

    m_resolver.cancel();
    disarmTimer(m_readTimer);
    // Output still being gathered does not wait for the rest of its delay; the flush below sends
    // it at once.
    disarmTimer(m_coalesceTimer);

    if(flush) {
        // Must be set before internal_write, which refuses to send when the connection is neither
        // connected nor flushing. If a send is already in flight that call does nothing, and
        // onFlushWrite sends the rest later.
        m_flushing = true;
        internal_write();
        // One time-out covers the whole flush, since internal_write leaves this timer alone while
        // flushing. On expiry the socket is closed with whatever is still unsent.
        m_writeTimer.expires_after(g_timeout);
        m_writeTimer.async_wait([self = ConnectionPtr(this)](const boost::system::error_code& error) {
            if(!error && self->m_flushing)
                self->closeSocket();
        });
        return;
    }
    m_pendingOutput.reset();
    disarmTimer(m_writeTimer);
    closeSocket();
}

void Connection::closeSocket()
{
    // Cleared first, so that a send cut off by the close below is not taken for a part of the
    // flush when it completes.
    m_flushing = false;
    if(m_socket.is_open()) {
        // The peer may be gone already; a failing shutdown or close changes nothing for the
        // caller.
        boost::system::error_code ignored;
        m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
}

void Connection::write(const uint8_t* data, size_t size)
{
    // A first check on the calling thread that spares the copy; writeImpl checks again on the
    // logic thread, since the connection may have closed in between.
    if(!m_connected)
        return;
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
    // Posted tasks run in posting order, so writes from any thread keep their order.
    boost::asio::post(g_ioService, guarded([this, bytes] { writeImpl(bytes); }));
}

void Connection::writeImpl(const std::shared_ptr<std::vector<uint8_t>>& data)
{
    if(!m_connected)
        return;
    // The first write into an empty slot starts the delay and later ones only append, without
    // extending it. With a delay of 10 ms, writes at 0, 4 and 9 ms leave together at about 10 ms,
    // unless an earlier send is still under way.
    if(!m_pendingOutput) {
        if(m_outputPool.empty())
            m_pendingOutput = std::make_shared<boost::asio::streambuf>();
        else {
            // Pooled buffers were emptied before they were put back, so new data starts at the
            // front.
            m_pendingOutput = m_outputPool.front();
            m_outputPool.pop_front();
        }
        m_coalescePending = true;
        m_coalesceTimer.expires_after(g_coalesceDelay);
        m_coalesceTimer.async_wait(guarded([this](const boost::system::error_code& error) { onCanWrite(error); }));
    }
    append(*m_pendingOutput, data->data(), data->size());
}

void Connection::onCanWrite(const boost::system::error_code& error)
{
    if(isAborted(error) || !m_coalescePending)
        return;
    // Clearing this even when a send is in flight tells onWrite that the delay is over and the
    // gathered output may follow immediately.
    m_coalescePending = false;
    if(m_connected)
        internal_write();
}

void Connection::internal_write()
{
    // One send at a time keeps the bytes in order; what gathers meanwhile leaves when the send completes.
    if((!m_connected && !m_flushing) || !m_pendingOutput || m_writeInFlight)
        return;
    // Taking the buffer out of the slot makes the next write gather in another one. The buffer
    // being sent must not change until completion, and the handler's copy of the pointer keeps it
    // alive until then.
    std::shared_ptr<boost::asio::streambuf> buffer = std::move(m_pendingOutput);
    m_pendingOutput.reset();
    m_writeInFlight = true;
    // Not guarded by the attempt: a send under way when close() comes finishes the closing flush.
    boost::asio::async_write(m_socket, buffer->data(),
                             [self = ConnectionPtr(this), attempt = m_attempt.load(),
                              buffer](const boost::system::error_code& error, size_t) {
                                 if(self->m_flushing)
                                     self->onFlushWrite(error, buffer);
                                 else if(self->m_attempt == attempt)
                                     self->onWrite(error, buffer);
                                 else {
                                     // The connection was closed without a flush, or the flush ran
                                     // out of time. Nobody is told; the flag is cleared so that a
                                     // later attempt on this object can send again.
                                     self->m_writeInFlight = false;
                                     if(!error) {
                                         buffer->consume(buffer->size());
                                         self->m_outputPool.push_back(buffer);
                                     }
                                 }
                             });
    // While flushing, close() runs this timer for the whole remainder, and arming it here would
    // start a new time-out with each send.
    if(!m_flushing)
        armTimer(m_writeTimer, g_timeout);
}

void Connection::onFlushWrite(const boost::system::error_code& error,
                              const std::shared_ptr<boost::asio::streambuf>& buffer)
{
    m_writeInFlight = false;
    buffer->consume(buffer->size());
    m_outputPool.push_back(buffer);
    // What was gathered during the last send goes out next. writeImpl accepts nothing while
    // m_connected is false, so the slot does not fill up again and the flush comes to an end.
    if(!error && m_pendingOutput) {
        internal_write();
        return;
    }
    m_pendingOutput.reset();
    disarmTimer(m_writeTimer);
    closeSocket();
}

void Connection::onWrite(const boost::system::error_code& error, const std::shared_ptr<boost::asio::streambuf>& buffer)
{
    disarmTimer(m_writeTimer);
    m_writeInFlight = false;
    if(isAborted(error))
        return;
    buffer->consume(buffer->size());
    m_outputPool.push_back(buffer);
    if(!m_connected)
        return;
    if(error) {
        handleError(error);
        return;
    }
    // If the delay is still running, onCanWrite will send this output. If it ran out during the
    // send, onCanWrite found the send in flight and left the output here, so it must go now.
    if(m_pendingOutput && !m_coalescePending)
        internal_write();
}

void Connection::read(uint32_t bytes, const RecvCallback& callback)
{
    if(!m_connected)
        return;
    {
        std::lock_guard lock(m_recvCallbackLock);
        m_recvCallback = callback;
    }
    queueRead(ReadKind::Exact, bytes);
}

void Connection::read_some(const RecvCallback& callback)
{
    if(!m_connected)
        return;
    {
        std::lock_guard lock(m_recvCallbackLock);
        m_recvCallback = callback;
    }
    queueRead(ReadKind::Some, maxReadSome);
}

void Connection::read_progressive(uint32_t bytes, const ProgressCallback& progress, const RecvCallback& completion)
{
    if(!m_connected)
        return;
    // Both callbacks are stored outside the queue, one of each kind, so a progressive read
    // requested before another has finished replaces the callbacks of the first.
    m_progressCallback = progress;
    m_progressiveCompletion = completion;
    queueRead(ReadKind::Progressive, bytes);
}

void Connection::putBack(const uint8_t* data, size_t size)
{
    m_putBack.insert(m_putBack.end(), data, data + size);
}

void Connection::queueRead(ReadKind kind, uint32_t size)
{
    m_readQueue.push_back({kind, size});
    // m_readPending stays set while a receive callback runs, so a read requested there is only
    // queued; the completion handler starts it after the callback returns.
    if(!m_readPending)
        startNextRead();
}

void Connection::takePutBack()
{
    append(m_inputStream, m_putBack.data(), m_putBack.size());
    m_putBack.clear();
}

void Connection::startNextRead()
{
    if(m_readQueue.empty() || !m_connected)
        return;
    const ReadRequest request = m_readQueue.front();
    m_readQueue.pop_front();
    m_readPending = true;
    // Done before the read is examined, so that bytes put back during the last callback count as
    // buffered.
    takePutBack();

    if(request.kind == ReadKind::Progressive) {
        m_progressive = true;
        m_progressiveTotal = request.size;
        m_progressiveReceived = 0;
        // Sized for the complete transfer up front; socket data is then received directly into its
        // place without passing through m_inputStream.
        m_progressiveBuffer.resize(request.size);
        receiveProgressivePiece();
        return;
    }

    const size_t buffered = m_inputStream.size();
    // An exact read of zero bytes is served at once, with a count of 0, while a read of whatever
    // arrives needs at least one byte buffered.
    const bool served = request.kind == ReadKind::Exact ? buffered >= request.size : buffered > 0;
    if(served) {
        // Bytes put back answer the read without touching the socket, still from a handler of their own.
        const size_t count = std::min<size_t>(buffered, request.size);
        boost::asio::post(g_ioService, guarded([this, count] { onRecv({}, count); }));
    } else if(request.kind == ReadKind::Exact) {
        // Only the missing part comes from the socket, but the callback gets the full size: with 4
        // bytes buffered and 10 requested, 6 are received and 10 are reported. The handler
        // therefore passes on the requested size, not the transferred count.
        boost::asio::async_read(m_socket, m_inputStream, boost::asio::transfer_exactly(request.size - buffered),
                                guarded([this, size = request.size](const boost::system::error_code& error, size_t) {
                                    onRecv(error, size);
                                }));
    } else {
        m_socket.async_read_some(m_inputStream.prepare(request.size),
                                 guarded([this](const boost::system::error_code& error, size_t count) {
                                     // The received bytes become readable only through commit, so
                                     // it must come before onRecv passes them on.
                                     m_inputStream.commit(count);
                                     onRecv(error, count);
                                 }));
    }
    // An exact read has to finish within this one time-out, however many receives it takes.
    armTimer(m_readTimer, g_timeout);
}

void Connection::onRecv(const boost::system::error_code& error, size_t count)
{
    disarmTimer(m_readTimer);
    m_lastActivity = stdext::micros();
    if(isAborted(error) || !m_connected)
        return;
    if(error) {
        handleError(error);
        return;
    }

    // The callback is copied under the lock and called outside it. It may call read(), which takes
    // the same lock and replaces m_recvCallback, so holding the lock would deadlock and running
    // the member itself would destroy a function in use.
    const uint32_t attempt = m_attempt;
    RecvCallback callback;
    {
        std::lock_guard lock(m_recvCallbackLock);
        callback = m_recvCallback;
    }
    // Reads asked for inside the callback wait in the queue until its data has been consumed.
    if(callback)
        callback(static_cast<const uint8_t*>(m_inputStream.data().data()), static_cast<uint32_t>(count));
    // The callback closed the connection: close() has already emptied the stream and the queue,
    // and what is there now belongs to a later attempt.
    if(m_attempt != attempt)
        return;
    m_inputStream.consume(count);
    m_readPending = false;
    startNextRead();
}

void Connection::receiveProgressivePiece()
{
    // Put-back bytes go first. For a total of 100 with 30 buffered, the first piece copies 30 and
    // the next asks the socket for at most 70.
    const size_t wanted = m_progressiveTotal - m_progressiveReceived;
    uint8_t* target = m_progressiveBuffer.data() + m_progressiveReceived;
    if(m_inputStream.size() > 0) {
        const size_t count = std::min(wanted, m_inputStream.size());
        std::memcpy(target, m_inputStream.data().data(), count);
        m_inputStream.consume(count);
        // Posted instead of called directly, so progress does not run inside the read_progressive
        // call that started it.
        boost::asio::post(g_ioService, guarded([this, count] { onRecvProgressive({}, count); }));
    } else {
        m_socket.async_read_some(
            boost::asio::buffer(target, wanted),
            guarded([this](const boost::system::error_code& error, size_t count) { onRecvProgressive(error, count); }));
    }
    // Armed again for each piece, so a long transfer may exceed the time-out in total as long as
    // data keeps arriving.
    armTimer(m_readTimer, g_timeout);
}

void Connection::onRecvProgressive(const boost::system::error_code& error, size_t count)
{
    disarmTimer(m_readTimer);
    m_lastActivity = stdext::micros();
    if(isAborted(error) || !m_connected || !m_progressive)
        return;
    if(error) {
        m_progressive = false;
        m_progressCallback = nullptr;
        m_progressiveCompletion = nullptr;
        handleError(error);
        return;
    }

    // Same pattern as in onRecv: the callback runs from a copy, and a changed attempt number means
    // it closed the connection, so this read must not continue.
    const uint32_t attempt = m_attempt;
    m_progressiveReceived += static_cast<uint32_t>(count);
    ProgressCallback progress = m_progressCallback;
    if(progress)
        progress(m_progressiveReceived);
    if(m_attempt != attempt)
        return;
    if(m_progressiveReceived < m_progressiveTotal) {
        receiveProgressivePiece();
        return;
    }

    // All progressive state is moved out or cleared before the call. The completion may start
    // another progressive read, which stores its callbacks immediately; clearing them afterwards
    // would lose them.
    RecvCallback completion = std::move(m_progressiveCompletion);
    m_progressive = false;
    m_progressCallback = nullptr;
    m_progressiveCompletion = nullptr;
    // The buffer is handed over whole; a progressive read started in the callback waits for its return.
    std::vector<uint8_t> data = std::move(m_progressiveBuffer);
    if(completion)
        completion(data.data(), m_progressiveTotal);
    if(m_attempt != attempt)
        return;
    m_readPending = false;
    startNextRead();
}

void Connection::onTimeout(const boost::system::error_code& error, boost::asio::steady_timer& timer)
{
    // A timer that was re-armed or disarmed after this expiry was queued has moved on.
    if(isAborted(error) || timer.expiry() > std::chrono::steady_clock::now())
        return;
    // The read and write watchdogs both end here, so a time-out reaches the owner as an ordinary
    // error and closes the connection.
    handleError(boost::asio::error::timed_out);
}

void Connection::handleError(const boost::system::error_code& error)
{
    if(isAborted(error))
        return;
    // Recorded before the callback runs, so that a close(), whether made there or below, sees the
    // error and skips the flush. The callback is copied because close() clears the member.
    m_lastError = error;
    ErrorCallback callback = m_errorCallback;
    if(callback)
        callback(error);
    if(m_connected || m_connecting)
        close();
}

void Connection::setErrorCallback(const ErrorCallback& callback)
{
    // close() drops this callback, so an owner that reuses the connection has to set it again
    // before the next connect().
    m_errorCallback = callback;
}

void Connection::reportLocalError(const boost::system::error_code& error)
{
    handleError(error);
}

uint32_t Connection::getIp()
{
    boost::system::error_code error;
    // This overload reports a missing peer through the error code instead of throwing.
    const boost::asio::ip::tcp::endpoint endpoint = m_socket.remote_endpoint(error);
    if(error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    // Checked first because to_v4() throws for an IPv6 address.
    if(!endpoint.address().is_v4()) {
        g_logger.error("Getting remote ip: the peer's address is not IPv4");
        return 0;
    }
    const auto bytes = endpoint.address().to_v4().to_bytes();
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
