/*
 * Shows the player's activity in the desktop chat client by keeping a local socket open and
 * writing length-prefixed JSON commands to it. Setters change shared state under the mutex, raise
 * the pending flag and revision where something must be sent, and wake the worker. Each worker
 * pass copies that state, then connects and shakes hands if needed, discards incoming frames and
 * sends at most one update. A failed step closes the socket or leaves the update pending, so a
 * later pass tries again. init must run before anything is sent, and terminate joins the worker.
 */
#include <client/session/discordpresence.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

DiscordPresence g_discord;

namespace {

// The program's identifier at the presence service, unless the client sets another.
constexpr const char* DefaultApplicationId = "1184936412875391076";

constexpr const char* DefaultDetails = "Selecting character";
constexpr const char* DefaultLargeImage = "logo_wrenfield";

constexpr uint32_t HandshakeOpcode = 0;
constexpr uint32_t CommandOpcode = 1;
// Two 32-bit fields, opcode then payload length, make 4 + 4 = 8 bytes.
constexpr size_t HeaderSize = 8;

// A peer that stops reading or stalls inside a frame cannot hold the worker (and the shutdown joining it)
// for longer than this.
constexpr int SocketTimeoutSeconds = 5;

// Milliseconds since the program started, wrapping as a 32-bit value; differences stay right across a wrap.
uint32_t nowMillis()
{
    return static_cast<uint32_t>(stdext::millis());
}

// Appends the lowest byte first whatever the machine's own byte order: 258 becomes the bytes 2, 1,
// 0, 0.
void putU32(std::string& out, uint32_t value)
{
    for(int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

uint32_t getU32(const uint8_t* in)
{
    // Each byte is widened before its shift, because a plain int shifted by 24 would overflow for
    // a top byte of 128 or more.
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

std::string quoted(const std::string& text)
{
    return "\"" + DiscordPresence::jsonEscape(text) + "\"";
}

std::string socketFolder()
{
    // The first variable that is set and not empty wins, so an empty XDG_RUNTIME_DIR falls through
    // to TMPDIR and then to /tmp.
    for(const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if(value && *value)
            return value;
    }
    return "/tmp";
}

}

DiscordPresence::DiscordPresence() : m_applicationId(DefaultApplicationId) {}

DiscordPresence::~DiscordPresence()
{
    // Destroying a thread object that is still joinable would end the whole process through
    // std::terminate.
    if(m_worker.joinable())
        m_worker.detach();
}

void DiscordPresence::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if(m_worker.joinable())
        return;
    // The folder and start time are written before the thread exists, so the worker can read both
    // later without taking the lock.
    m_socketFolder = socketFolder();
    m_startTime = static_cast<uint32_t>(stdext::time());
    m_running = true;
    m_pending = true;
    ++m_revision;
    m_worker = std::thread(&DiscordPresence::workerLoop, this);
    g_logger.debug("Discord presence worker started");
}

void DiscordPresence::terminate()
{
    // The flag changes under the lock, so the worker cannot check it, miss the notification and
    // then fall asleep. A second call, or one without init, returns early and never joins twice.
    std::unique_lock<std::mutex> lock(m_mutex);
    if(!m_running)
        return;
    m_running = false;
    // The worker needs this mutex to see the flag, so joining while holding it would deadlock. The
    // join can still wait for a handshake or a socket call in progress.
    lock.unlock();
    m_wakeUp.notify_all();
    m_worker.join();
}

void DiscordPresence::setActivity(const std::vector<std::string>& activity)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_activity = activity;
        m_pending = true;
        ++m_revision;
    }
    // Notifying after the lock is released spares the woken worker from blocking on it at once. If
    // the worker is busy instead of waiting, the pending flag keeps the change for its next pass.
    m_wakeUp.notify_all();
}

void DiscordPresence::resetActivity()
{
    setActivity({});
}

void DiscordPresence::setEnabled(bool enabled)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if(m_enabled == enabled)
            return;
        m_enabled = enabled;
        m_pending = true;
        ++m_revision;
    }
    m_wakeUp.notify_all();
}

bool DiscordPresence::isEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}

std::vector<std::string> DiscordPresence::getActivity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activity;
}

void DiscordPresence::setApplicationId(const std::string& id)
{
    // No update is marked pending here: an open connection keeps the identifier it shook hands
    // with.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_applicationId = id;
}

std::string DiscordPresence::getApplicationId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applicationId;
}

void DiscordPresence::setTiming(const Timing& timing)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timing = timing;
    }
    // Ends a wait begun with the old idle interval, which could otherwise be much longer than the
    // new one.
    m_wakeUp.notify_all();
}

std::string DiscordPresence::jsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for(const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch(byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        default:
            if(byte < 32)
                out += stdext::format("\\u%04x", static_cast<int>(byte));
            else
                out.push_back(c);
        }
    }
    return out;
}

std::string DiscordPresence::buildHandshakeJson(const std::string& applicationId)
{
    return "{\"v\":1,\"client_id\":" + quoted(applicationId) + "}";
}

std::string DiscordPresence::buildActivityJson(const std::vector<std::string>& activity, bool clear, int pid,
                                               uint32_t startTime, int32_t nonce)
{
    // With clear, pid 42 and nonce 7 the result is
    // {"cmd":"SET_ACTIVITY","args":{"pid":42},"nonce":"7"}.
    std::string args = "{\"pid\":" + std::to_string(pid);
    if(!clear) {
        // Copying into a fixed array gives missing entries an empty string, so a short list needs
        // no further bounds checks and extra entries are ignored. Empty details and large image
        // take defaults; the other empty fields are left out of the JSON.
        std::array<std::string, ActivityFields> field;
        for(size_t i = 0; i < field.size() && i < activity.size(); ++i)
            field[i] = activity[i];
        if(field[Details].empty())
            field[Details] = DefaultDetails;
        if(field[LargeImage].empty())
            field[LargeImage] = DefaultLargeImage;
        std::string json = "{\"details\":" + quoted(field[Details]);
        if(!field[State].empty())
            json += ",\"state\":" + quoted(field[State]);
        json += ",\"timestamps\":{\"start\":" + std::to_string(startTime) + "}";
        json += ",\"assets\":{\"large_image\":" + quoted(field[LargeImage]);
        if(!field[LargeText].empty())
            json += ",\"large_text\":" + quoted(field[LargeText]);
        // The small image's hover text means nothing without the image.
        if(!field[SmallImage].empty()) {
            json += ",\"small_image\":" + quoted(field[SmallImage]);
            if(!field[SmallText].empty())
                json += ",\"small_text\":" + quoted(field[SmallText]);
        }
        // Closes both the assets object and the activity object.
        json += "}}";
        args += ",\"activity\":" + json;
    }
    args += "}";
    return "{\"cmd\":\"SET_ACTIVITY\",\"args\":" + args + ",\"nonce\":\"" + std::to_string(nonce) + "\"}";
}

// Tries the numbered sockets in order and keeps the first that accepts. Failure at one number just
// moves on to the next, and m_pipe is set only on success.
bool DiscordPresence::pipeConnect()
{
    for(int index = 0; index < SocketCount; ++index) {
        const std::string path = m_socketFolder + "/discord-ipc-" + std::to_string(index);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its terminating zero as well: /tmp/discord-ipc-0 has 18
        // characters and takes 19 bytes.
        if(path.size() >= sizeof(address.sun_path))
            continue;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if(fd < 0)
            continue;
        if(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            continue;
        }
        const timeval timeout{SocketTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        m_pipe = fd;
        return true;
    }
    return false;
}

// Harmless without an open socket, so error paths can call it freely. Resetting m_pipe prevents a
// second close from hitting a descriptor number reused elsewhere.
void DiscordPresence::pipeClose()
{
    if(m_pipe >= 0) {
        close(m_pipe);
        m_pipe = -1;
    }
    m_connected = false;
}

bool DiscordPresence::pipeWriteFrame(uint32_t opcode, const std::string& payload)
{
    if(m_pipe < 0)
        return false;
    std::string frame;
    frame.reserve(HeaderSize + payload.size());
    putU32(frame, opcode);
    putU32(frame, static_cast<uint32_t>(payload.size()));
    frame += payload;
    size_t written = 0;
    while(written < frame.size()) {
        // A stream socket may accept only part of the frame, so the loop continues from the first
        // unsent byte. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
        // SIGPIPE that would by default kill the process.
        const ssize_t result = send(m_pipe, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if(result < 0 && errno == EINTR)
            continue;
        if(result <= 0)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

int DiscordPresence::bytesWaiting() const
{
    if(m_pipe < 0)
        return -1;
    // A zero timeout makes this a look that never blocks. An interrupted poll reports 0 bytes, so
    // the caller simply asks again later instead of dropping the connection.
    pollfd query{m_pipe, POLLIN, 0};
    if(poll(&query, 1, 0) < 0)
        return errno == EINTR ? 0 : -1;
    // The other side has gone: whatever it left unread is of no use any more.
    if(query.revents & (POLLERR | POLLNVAL | POLLHUP))
        return -1;
    int count = 0;
    if(ioctl(m_pipe, FIONREAD, &count) < 0)
        return -1;
    // Readable with nothing to read: the other side has stopped writing.
    if(count == 0 && (query.revents & (POLLIN | POLLHUP)))
        return -1;
    return count;
}

bool DiscordPresence::readExactly(uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while(done < size) {
        const ssize_t result = recv(m_pipe, buffer + done, size - done, 0);
        if(result < 0 && errno == EINTR)
            continue;
        if(result <= 0)
            return false;
        done += static_cast<size_t>(result);
    }
    return true;
}

void DiscordPresence::drainResponses()
{
    while(m_pipe >= 0) {
        const int waiting = bytesWaiting();
        if(waiting < 0) {
            pipeClose();
            return;
        }
        // A partial header stays in the socket buffer for a later call; this is also how the loop
        // ends once the complete frames are consumed.
        if(waiting < static_cast<int>(HeaderSize))
            return;
        // At least a header is waiting, so one read returns all of it.
        std::array<uint8_t, HeaderSize> header{};
        ssize_t got;
        do
            got = recv(m_pipe, header.data(), header.size(), 0);
        while(got < 0 && errno == EINTR);
        if(got != static_cast<ssize_t>(HeaderSize)) {
            pipeClose();
            return;
        }
        // The length is the header's second field, hence the offset of 4. It is checked before the
        // content is read, and exactly 65536 is still accepted.
        uint32_t remaining = getU32(header.data() + 4);
        if(remaining > MaxResponseSize) {
            pipeClose();
            return;
        }
        // The content is not looked at: read it in pieces and drop it.
        std::array<uint8_t, 4096> scratch{};
        while(remaining > 0) {
            // Never asks for more than this frame still holds, so the next frame's header stays
            // unread. A length of 10000 is read as 4096, 4096 and 1808 when each read is filled.
            const size_t piece = std::min<size_t>(remaining, scratch.size());
            ssize_t result;
            do
                result = recv(m_pipe, scratch.data(), piece, 0);
            while(result < 0 && errno == EINTR);
            if(result <= 0) {
                pipeClose();
                return;
            }
            remaining -= static_cast<uint32_t>(result);
        }
    }
}

// Sends the first frame of a new connection, then polls for an answer for about 20 × 100 ms = 2
// seconds at the default timing. It fails only if the write fails or the socket is lost while
// waiting.
bool DiscordPresence::doHandshake(const std::string& applicationId, uint32_t pollInterval)
{
    if(!pipeWriteFrame(HandshakeOpcode, buildHandshakeJson(applicationId)))
        return false;
    for(int poll = 0; poll < HandshakePolls; ++poll) {
        const int waiting = bytesWaiting();
        if(waiting < 0)
            return false;
        if(waiting >= static_cast<int>(HeaderSize)) {
            drainResponses();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollInterval));
    }
    // Silence is not an error: the chat client need not answer at once.
    return true;
}

void DiscordPresence::workerLoop()
{
    try {
        // An exception leaving a thread's function would end the process, so it stops here and
        // only the presence is lost. The finished thread stays joinable until terminate joins it.
        workerLoopInner();
    } catch(const std::exception& e) {
        pipeClose();
        g_logger.error(std::string("Discord presence worker died: ") + e.what());
    } catch(...) {
        pipeClose();
    }
}

void DiscordPresence::workerLoopInner()
{
    // The previous pass ended with an update it could not send; it is retried after an idle wait.
    bool unsent = false;
    while(true) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if(!m_running)
            break;
        // A fresh change skips the wait. One that could not go out waits first, otherwise the loop
        // would spin until the connect or send interval has passed.
        if(!m_pending || unsent) {
            m_wakeUp.wait_for(lock, std::chrono::milliseconds(m_timing.idleWait));
            if(!m_running)
                break;
        }
        // Everything the pass needs is copied while locked, together with the revision that
        // identifies this state.
        const bool enabled = m_enabled;
        bool pending = m_pending;
        const uint64_t revision = m_revision;
        const std::vector<std::string> activity = m_activity;
        const std::string applicationId = m_applicationId;
        const Timing timing = m_timing;
        lock.unlock();

        // Clears pending unless something changed since the copy above, which the next pass then sends.
        const auto markDone = [&] {
            std::lock_guard<std::mutex> guard(m_mutex);
            // If the copy had revision 7 and setActivity raised it to 8 during the send, the flag
            // stays set and the newer list goes out later.
            if(m_revision == revision)
                m_pending = false;
        };
        bool sent = false;
        const auto pass = [&] {
            if(!enabled) {
                if(m_pipe >= 0) {
                    // The result is ignored because the socket is closed next either way.
                    pipeWriteFrame(CommandOpcode, buildActivityJson({}, true, getpid(), m_startTime, ++m_nonce));
                    pipeClose();
                }
                if(pending)
                    markDone();
                sent = true;
                return;
            }
            const uint32_t now = nowMillis();
            if(m_pipe < 0) {
                // Unsigned subtraction gives the time passed: with the last attempt at 20000 and
                // now at 34000, 14000 is below 15000 and the pass ends.
                if(now - m_lastConnectAttempt < timing.connectInterval)
                    return;
                // Stored before connecting, so failed attempts are spaced out just like successful
                // ones.
                m_lastConnectAttempt = now;
                if(pipeConnect()) {
                    // The answer may close the socket (an oversized frame); that is a failure too.
                    if(!doHandshake(applicationId, timing.handshakePoll) || m_pipe < 0) {
                        pipeClose();
                        return;
                    }
                    m_connected = true;
                    g_logger.info("Discord presence connected");
                    // A new connection always gets the activity.
                    pending = true;
                }
                if(m_pipe < 0)
                    return;
            }
            // Runs even with nothing to send, which keeps answers from piling up and lets an idle
            // pass notice that the peer has gone.
            drainResponses();
            if(m_pipe < 0 || !pending || now - m_lastSend < timing.sendSpacing)
                return;
            if(!pipeWriteFrame(CommandOpcode, buildActivityJson(activity, false, getpid(), m_startTime, ++m_nonce))) {
                g_logger.info("Discord presence pipe lost, will retry");
                pipeClose();
                return;
            }
            // Set only after a successful write, so a failed one does not use up the send
            // interval.
            m_lastSend = now;
            markDone();
            sent = true;
        };
        pass();
        // Tells the next pass to wait before retrying; a pass that had nothing to send leaves it
        // false.
        unsent = pending && !sent;
    }
    pipeClose();
}
