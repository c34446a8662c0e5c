#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The player's activity shown by the desktop chat client running on the same machine: a title line, a status
// line, two images with their hover texts and the time the client started. The chat client listens on a
// local socket (discord-ipc-0 … discord-ipc-9 in the user's runtime folder) for frames of an opcode and a
// length (both unsigned 32-bit little-endian) followed by a JSON payload.
//
// All socket work happens on a worker thread of its own, so the game never waits on it. The public functions
// run on the logic thread; the lock guards only running, enabled, pending, the activity list and the
// settings, and is never held during socket work, JSON building or waiting. The socket, the time stamps and
// the nonce counter belong to the worker alone.
class DiscordPresence {
public:
    // Strings of the activity list, by position.
    enum ActivityIndex { Details = 0, State, LargeImage, LargeText, SmallImage, SmallText, ActivityFields };

    // The worker's intervals, in milliseconds.
    struct Timing {
        // Between two attempts to reach the chat client.
        uint32_t connectInterval = 15000;
        // Between two activity sends; changes made in between go out together with the next one.
        uint32_t sendSpacing = 2000;
        // The longest wait of an idle worker; any change wakes it earlier.
        uint32_t idleWait = 1000;
        // Between two looks for the handshake's answer (20 looks at most).
        uint32_t handshakePoll = 100;
    };

    static constexpr uint32_t MaxResponseSize = 65536;
    static constexpr int HandshakePolls = 20;
    static constexpr int SocketCount = 10;

    // Enabled, not running, nothing pending, no socket.
    DiscordPresence();
    // Detaches a worker that was never stopped.
    ~DiscordPresence();
    DiscordPresence(const DiscordPresence&) = delete;
    DiscordPresence& operator=(const DiscordPresence&) = delete;

    // Records the start time and starts the worker with an update pending, so the default activity goes out
    // as soon as a connection exists. The socket folder is read from the environment here. Does nothing
    // while a worker runs.
    void init();
    // Stops and joins the worker; the socket is then closed without a last message.
    void terminate();

    // The strings of the activity list (only the first six are shown); an empty list shows the defaults.
    void setActivity(const std::vector<std::string>& activity);
    // Back to the defaults.
    void resetActivity();
    // Disabling clears the shown activity and closes the socket; enabling reconnects at the next allowed
    // attempt. Setting the current value changes nothing.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    // A socket is open and its handshake succeeded.
    bool isConnected() const { return m_connected.load(); }

    std::vector<std::string> getActivity() const;
    // Seconds since 1970 at init, shown as the activity's start.
    uint32_t getStartTime() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startTime;
    }
    // The decimal identifier of the program sent in the handshake; the next handshake uses a new value.
    void setApplicationId(const std::string& id);
    std::string getApplicationId() const;
    // Intervals other than the defaults (tests); takes effect at the worker's next pass.
    void setTiming(const Timing& timing);

    // The payloads, exposed for their callers on the worker and for tests.
    static std::string jsonEscape(const std::string& text);
    static std::string buildHandshakeJson(const std::string& applicationId);
    // The SET_ACTIVITY command: with clear, without "activity", which removes the presence.
    static std::string buildActivityJson(const std::vector<std::string>& activity, bool clear, int pid,
                                         uint32_t startTime, int32_t nonce);

protected:
    // Worker only.
    bool pipeConnect();
    void pipeClose();
    bool pipeWriteFrame(uint32_t opcode, const std::string& payload);
    // Reads and discards every complete frame the other side has sent; closes the socket on an error, a
    // short header or a frame above MaxResponseSize.
    void drainResponses();
    bool doHandshake(const std::string& applicationId, uint32_t pollInterval);
    // Bytes waiting to be read, or -1 when the socket reports an error or its peer has gone.
    int bytesWaiting() const;
    // Adopts an open socket as the worker's own (the fuzz target and tests).
    void adoptPipe(int fd) { m_pipe = fd; }
    bool hasPipe() const { return m_pipe >= 0; }

private:
    void workerLoop();
    void workerLoopInner();
    bool readExactly(uint8_t* buffer, size_t size);

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_running = false;
    bool m_enabled = true;
    bool m_pending = false;
    // Counts changes, so that a send clears pending only when nothing changed while it was under way.
    uint64_t m_revision = 0;
    std::vector<std::string> m_activity;
    std::string m_applicationId;
    Timing m_timing;
    // Where the chat client's sockets live.
    std::string m_socketFolder;

    int m_pipe = -1;
    std::atomic<bool> m_connected{false};
    uint32_t m_lastConnectAttempt = 0;
    uint32_t m_lastSend = 0;
    uint32_t m_startTime = 0;
    int32_t m_nonce = 0;
    std::thread m_worker;
};

extern DiscordPresence g_discord;
