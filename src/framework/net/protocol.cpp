/*
 * Turns outgoing messages into frames and incoming bytes back into message bodies, and passes the
 * results to Lua as queued events. After connect, either Lua hears directly that the link is up,
 * or sendProxyRequest and recv_proxy settle the tunnel first. Each recv then starts one chain:
 * internalRecvHeader reads the size, internalRecvData fills in the body, decodeFrame unwraps it
 * and onRecv queues it. The chain works on the one shared m_inputMessage, so the next recv has to
 * wait until the frame before it has been handled.
 */
#include <framework/net/protocol.h>

#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/net/connection.h>
#include <framework/net/inputmessage.h>
#include <framework/net/messagebuffer.h>
#include <framework/net/outputmessage.h>
#include <framework/net/xtea.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <openssl/rand.h>

#include <cstring>

namespace {

constexpr std::size_t MaxProxyResponse = 8192;
constexpr std::string_view ProxyResponseEnd = "\r\n\r\n";

}

// The raw connection pointer is only compared, never dereferenced, while the captured ProtocolPtr
// keeps this object alive as long as the callback exists. Args must be spelled out by the caller,
// because the handler argument gives the compiler nothing to deduce them from.
template <typename... Args, typename F> auto Protocol::forCurrentConnection(F handler)
{
    return [self = ProtocolPtr(this), connection = m_connection.get(), handler](Args... args) {
        if(self->m_connection.get() == connection)
            handler(*self, args...);
    };
}

Protocol::Protocol() : m_inputMessage(new InputMessage) {}

Protocol::~Protocol()
{
    // The close that this posts captures the connection alone, so it can run after this object is
    // gone.
    Protocol::disconnect();
}

void Protocol::connect(const std::string& host, uint16_t port, bool useProxy, const std::string& proxyHost,
                       uint16_t proxyPort, const std::string& proxyUser, const std::string& proxyPassword)
{
    m_host = host;
    m_port = port;
    m_useProxy = useProxy;
    m_proxyHost = proxyHost;
    m_proxyPort = proxyPort;
    m_proxyUser = proxyUser;
    m_proxyPassword = proxyPassword;
    // A partial reply left from an earlier attempt would otherwise be read as the start of the
    // next proxy's answer.
    m_proxyResponse.clear();

    // Closing drops the old connection's callbacks, so none of its late completions reaches us.
    if(m_connection) {
        const ConnectionPtr previous = m_connection;
        // Cleared before the close, so a callback run from inside close no longer matches the
        // current connection; previous keeps the object alive meanwhile.
        m_connection = nullptr;
        previous->close();
    }
    m_connection = ConnectionPtr(new Connection);
    // Installed before connecting, so that a failed attempt already has a handler.
    m_connection->setErrorCallback(forCurrentConnection<const boost::system::error_code&>(
        [](Protocol& self, const boost::system::error_code& error) { self.onError(error); }));
    m_connection->connect(host, port, forCurrentConnection<>([](Protocol& self) { self.onConnect(); }), useProxy,
                          proxyHost, proxyPort);
}

void Protocol::disconnect()
{
    if(!m_connection)
        return;
    // Never inside the caller: it may be a handler of this very connection.
    boost::asio::post(Connection::getService(), [connection = m_connection] { connection->close(); });
    // From here on isConnected is false and the old connection's callbacks are ignored, even
    // though the posted close has yet to run.
    m_connection = nullptr;
}

bool Protocol::isConnected()
{
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting()
{
    return m_connection && m_connection->isConnecting();
}

void Protocol::send(const OutputMessagePtr& message)
{
    // Lua may pass nil.
    if(!message)
        stdext::throw_exception("Protocol::send: no message to send");
    try {
        // Headers go on from the inside out: the inner size and padding are encrypted, the
        // checksum is taken over the encrypted bytes, and the outer size comes last. The receiving
        // side peels them off in the opposite order, so swapping two steps changes the wire
        // format.
        if(m_xteaEncryptionEnabled)
            xteaEncrypt(*message);
        if(m_checksumEnabled)
            message->writeChecksum();
        message->writeMessageSize(sizeWidth());
    } catch(...) {
        // A message that failed halfway may already carry some headers; resetting it keeps a retry
        // from framing it twice.
        message->reset();
        throw;
    }
    if(m_connection)
        m_connection->write(message->getHeaderBuffer(), message->getMessageSize());
    message->reset();
}

void Protocol::recv()
{
    m_inputMessage->reset();
    // The header layout is fixed here from the current flags, while decodeFrame looks at the flags
    // again when the body arrives. Change encryption, checksum or packet width between frames, not
    // while a read is pending.
    m_inputMessage->setHeaderSize(headerSize());
    if(m_connection)
        m_connection->read(sizeWidth(), forCurrentConnection<const uint8_t*, uint32_t>(
                                            [](Protocol& self, const uint8_t* data, uint32_t size) {
                                                self.internalRecvHeader(data, size);
                                            }));
}

void Protocol::setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    m_xteaKey = {a, b, c, d};
}

std::vector<uint32_t> Protocol::getXteaKey()
{
    return {m_xteaKey.begin(), m_xteaKey.end()};
}

void Protocol::generateXteaKey()
{
    // The words go into a local key first, so a failed draw throws with the previous key still in
    // place.
    xtea::Key key;
    if(RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), sizeof(key)) != 1)
        stdext::throw_exception("failed to generate an XTEA key");
    m_xteaKey = key;
}

int Protocol::parseProxyResponse(const uint8_t* data, size_t size, uint16_t& code, std::string& message)
{
    // The text grows across calls and is searched as a whole, so an end marker split between two
    // receives is still found. After success it is kept for takeProxyLeftover.
    m_proxyResponse.append(reinterpret_cast<const char*>(data), size);
    const std::size_t end = m_proxyResponse.find(ProxyResponseEnd);
    // Only the reply counts against the limit: what follows its blank line in the same receive is the server's,
    // and its first frame may be of any size.
    if((end == std::string::npos ? m_proxyResponse.size() : end + ProxyResponseEnd.size()) > MaxProxyResponse) {
        code = 0;
        message = "Proxy response too large";
        return -1;
    }
    if(end == std::string::npos)
        return 0;

    const std::string statusLine = m_proxyResponse.substr(0, m_proxyResponse.find("\r\n"));
    if(statusLine.empty()) {
        code = 0;
        message = "Malformed proxy response";
        return -1;
    }
    // Version, code and the reason phrase, which may hold blanks of its own.
    const std::vector<std::string> pieces = stdext::explodeString(statusLine, " ", true, 2);
    if(pieces.size() < 2) {
        code = 0;
        message = "Invalid proxy status line: " + statusLine;
        return -1;
    }
    // Digits are taken up to the first other character: "407" goes 4, 40, 407. A field that starts
    // with something else leaves 0, which is refused at the end.
    uint32_t number = 0;
    for(const char c : pieces[1]) {
        if(c < '0' || c > '9')
            break;
        // Before this step number is at most 65535, so the multiplication cannot overflow 32 bits.
        number = number * 10 + static_cast<uint32_t>(c - '0');
        // Cut to 16 bits, a long number could pass for 200 and open a tunnel the proxy never granted.
        if(number > 0xFFFF) {
            code = 0;
            message = "Invalid proxy status line: " + statusLine;
            return -1;
        }
    }
    code = static_cast<uint16_t>(number);
    if(pieces.size() > 2) {
        message = pieces[2];
        // For a reason made only of blanks the search gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        message.erase(message.find_last_not_of(" \t\r\n") + 1);
    } else
        message = code == 200 ? "OK" : "(no description)";
    // Success means exactly 200; another 2xx code, such as 204, is refused too.
    return code == 200 ? 1 : -1;
}

void Protocol::recv_proxy(const uint8_t* data, uint32_t size)
{
    uint16_t code = 0;
    std::string message;
    const int result = parseProxyResponse(data, size, code, message);
    // The reply is still incomplete, so another chunk is requested and comes back to this method.
    if(result == 0) {
        if(m_connection)
            m_connection->read_some(forCurrentConnection<const uint8_t*, uint32_t>(
                [](Protocol& self, const uint8_t* data, uint32_t size) { self.recv_proxy(data, size); }));
        return;
    }

    if(result == 1) {
        // The server may speak first: what followed the reply in the same receive starts its first frame.
        const std::string leftover = takeProxyLeftover();
        // This has to precede the event: a recv made from Lua's onConnect must meet these bytes
        // before newer ones.
        if(m_connection && !leftover.empty())
            m_connection->putBack(reinterpret_cast<const uint8_t*>(leftover.data()), leftover.size());
        g_dispatcher.addEvent([self = ProtocolPtr(this)] { self->callLuaField("onConnect"); });
        return;
    }

    m_proxyResponse.clear();
    // The code and message travel by value, because the event outlives this call's locals.
    g_dispatcher.addEvent(
        [self = ProtocolPtr(this), code, message] { self->callLuaField("onProxyError", code, message); });
    disconnect();
}

std::string Protocol::takeProxyLeftover()
{
    // For "HTTP/1.1 200 OK", the blank line and 5 more bytes, end is 15 and the leftover starts at
    // 19. The buffer is emptied either way, so a second call returns an empty string.
    const std::size_t end = m_proxyResponse.find(ProxyResponseEnd);
    std::string leftover =
        end == std::string::npos ? std::string() : m_proxyResponse.substr(end + ProxyResponseEnd.size());
    m_proxyResponse.clear();
    return leftover;
}

void Protocol::onConnect()
{
    // So far only the proxy has been reached. Lua is told later, by recv_proxy, once the tunnel to
    // the server is granted.
    if(m_useProxy) {
        sendProxyRequest();
        return;
    }
    g_dispatcher.addEvent([self = ProtocolPtr(this)] { self->callLuaField("onConnect"); });
}

void Protocol::onRecv(const InputMessagePtr& inputMessage)
{
    // The event shares the message object that recv resets, it does not hold a copy. Calling recv
    // before Lua has read this frame would wipe it.
    g_dispatcher.addEvent([self = ProtocolPtr(this), inputMessage] { self->callLuaField("onRecv", inputMessage); });
}

void Protocol::onError(const boost::system::error_code& error)
{
    // Both steps share one event, so Lua's handler runs before the disconnect.
    g_dispatcher.addEvent([self = ProtocolPtr(this), error] {
        self->callLuaField("onError", error.message(), error.value());
        self->disconnect();
    });
}

void Protocol::internalRecvHeader(const uint8_t* data, uint32_t size)
{
    try {
        m_inputMessage->fillBuffer(data, size);
        const uint32_t frameSize = m_bigPackets ? m_inputMessage->getU32() : m_inputMessage->getU16();
        // The size comes from the network, so it is checked before prepareBuffer and the body read
        // act on it.
        if(!frameSizeFits(frameSize, m_inputMessage->getReadPos())) {
            g_logger.logFunc(Fw::LogError,
                             stdext::format("internalRecvHeader: invalid remainingSize %u, reporting error", frameSize),
                             __PRETTY_FUNCTION__);
            reportLocalError(boost::asio::error::message_size);
            return;
        }
        m_inputMessage->prepareBuffer(frameSize);
        if(!m_connection)
            return;
        const auto completion = forCurrentConnection<const uint8_t*, uint32_t>(
            [](Protocol& self, const uint8_t* data, uint32_t size) { self.internalRecvData(data, size); });
        if(m_progressiveReads) {
            // frameSize is captured so that Lua gets the bytes received together with the total.
            // This callback calls Lua directly instead of queueing an event.
            const auto progress = forCurrentConnection<uint32_t>([frameSize](Protocol& self, uint32_t received) {
                self.callLuaField("onPieceProgress", received, frameSize);
            });
            m_connection->read_progressive(frameSize, progress, completion);
        } else
            m_connection->read(frameSize, completion);
    } catch(const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("internalRecvHeader exception: %s, reporting error", e.what()),
                         __PRETTY_FUNCTION__);
        reportLocalError(boost::asio::error::fault);
    }
}

void Protocol::internalRecvData(const uint8_t* data, uint32_t size)
{
    // Belonging to the current connection is not enough; it must also still be up for its data to
    // count.
    if(!isConnected()) {
        g_logger.logFunc(Fw::LogError, "received data while disconnected", __PRETTY_FUNCTION__);
        return;
    }
    try {
        m_inputMessage->fillBuffer(data, size);
        // A frame refused here goes to onFrameDropped and the connection is left as it is, whereas
        // corrupt data that throws is reported as a connection error.
        if(const char* dropped = decodeFrame()) {
            g_logger.logFunc(Fw::LogError, dropped, __PRETTY_FUNCTION__);
            onFrameDropped(dropped);
            return;
        }
        onRecv(m_inputMessage);
    } catch(const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("internalRecvData exception: %s, reporting error", e.what()),
                         __PRETTY_FUNCTION__);
        reportLocalError(boost::asio::error::fault);
    }
}

bool Protocol::frameSizeFits(uint32_t size, uint32_t readPos)
{
    // Comparing with the room left avoids an addition that could wrap: 0xFFFFFFFF plus a readPos
    // of 8 would give 7 and pass. The middle test keeps the subtraction from going below zero.
    return size >= 1 && readPos <= MessageBuffer::MaxSize && size <= MessageBuffer::MaxSize - readPos;
}

const char* Protocol::decodeFrame()
{
    // The compression marker lives in the checksum field, so with checksums off no frame is
    // inflated, whatever m_compression says.
    if(m_checksumEnabled) {
        if(m_inputMessage->peekU32() != 0) {
            if(!m_inputMessage->readChecksum())
                return "got a network message with invalid checksum";
        } else {
            // A zero checksum marks a frame that is not verified and, with compression, a compressed one.
            m_inputMessage->skipBytes(4);
            // Decryption comes before inflating, because the compressed bytes lie inside the
            // encrypted block, behind the inner size.
            if(m_xteaEncryptionEnabled && !xteaDecrypt())
                return "failed to decrypt message";
            if(m_compression)
                inflateBody();
            return nullptr;
        }
    }
    if(m_xteaEncryptionEnabled && !xteaDecrypt())
        return "failed to decrypt message";
    return nullptr;
}

int Protocol::headerSize() const
{
    // With checksum and encryption on this gives 2 + 4 + 2 = 8 bytes, or 4 + 4 + 4 = 12 with big
    // packets. The last term is the inner size written by xteaEncrypt.
    return sizeWidth() + (m_checksumEnabled ? 4 : 0) + (m_xteaEncryptionEnabled ? sizeWidth() : 0);
}

void Protocol::xteaEncrypt(OutputMessage& message)
{
    message.writeMessageSize(sizeWidth());
    // The cipher works on 8-byte blocks. A message of 12 bytes including its inner size has a rest
    // of 4 and gets 4 zero bytes, making 16; one of 16 gets none.
    if(const uint32_t rest = message.getMessageSize() % 8)
        message.addPaddingBytes(static_cast<int>(8 - rest), 0);
    xtea::encrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);
}

bool Protocol::xteaDecrypt()
{
    const int encrypted = m_inputMessage->getUnreadSize();
    if(encrypted < 0 || encrypted % 8 != 0) {
        g_logger.logFunc(Fw::LogError, stdext::format("invalid encrypted network message %i", encrypted),
                         __PRETTY_FUNCTION__);
        return false;
    }
    // Decrypted in place; the inner size is readable only after this.
    xtea::decrypt(m_inputMessage->getReadBuffer(), encrypted, m_xteaKey);
    const int width = sizeWidth();
    const uint32_t payload = width == 4 ? m_inputMessage->getU32() : m_inputMessage->getU16();
    // With 16 encrypted bytes and a 2-byte size, 14 are available; a payload of 10 then leaves 4
    // bytes of padding.
    const uint32_t available = static_cast<uint32_t>(encrypted - width);
    if(payload > available) {
        g_logger.logFunc(Fw::LogError, "invalid decrypted network message", __PRETTY_FUNCTION__);
        return false;
    }
    // Cut the padding off.
    m_inputMessage->setMessageSize(m_inputMessage->getMessageSize() - (available - payload));
    return true;
}

void Protocol::inflateBody()
{
    InputMessage& message = *m_inputMessage;
    message.addZlibFooter();
    const uint32_t readPos = message.getReadPos();
    // The output will replace the body at readPos, so it is limited to the room from there to the
    // end of the buffer.
    const std::size_t produced =
        m_inflater.inflate(message.getReadBuffer(), message.getUnreadSize(), MessageBuffer::MaxSize - readPos);
    if(produced == 0)
        stdext::throw_exception("empty decompressed message");
    message.checkWrite(readPos + static_cast<uint32_t>(produced));
    std::memcpy(message.getReadBuffer(), m_inflater.data(), produced);
    // The size counts from the header position: with the header at 0, readPos at 8 and 100 bytes
    // produced it becomes 108.
    message.setMessageSize(readPos - message.getHeaderPos() + static_cast<uint32_t>(produced));
    // Trimmed only after the copy, which still reads the inflater's data.
    m_inflater.trim(produced);
}

void Protocol::sendProxyRequest()
{
    const std::string target = stdext::format("%s:%d", m_host, static_cast<int>(m_port));
    // Basic authentication takes the user and password joined by a colon and encoded as base64.
    const std::string credentials = g_crypt.base64Encode(m_proxyUser + ":" + m_proxyPassword);
    OutputMessagePtr request(new OutputMessage);
    // Raw bytes, without the reserve for frame headers.
    request->setWritePos(0);
    request->setHeaderPos(0);
    request->setMessageSize(0);
    request->addJustString("CONNECT " + target + " HTTP/1.1\r\n" + "Host: " + target + "\r\n" +
                           "Proxy-Authorization: Basic " + credentials + "\r\n" + "Proxy-Connection: close\r\n" +
                           "\r\n");
    if(!m_connection)
        return;
    // Emptied before the first read, so parsing starts with this request's reply.
    m_proxyResponse.clear();
    m_connection->write(request->getHeaderBuffer(), request->getMessageSize());
    m_connection->read_some(forCurrentConnection<const uint8_t*, uint32_t>(
        [](Protocol& self, const uint8_t* data, uint32_t size) { self.recv_proxy(data, size); }));
}

void Protocol::reportLocalError(int code)
{
    // The error goes through the connection instead of straight to onError; without a connection
    // it is dropped. The asio codes passed in are system error numbers, hence the system category.
    if(m_connection)
        m_connection->reportLocalError(boost::system::error_code(code, boost::system::system_category()));
}
