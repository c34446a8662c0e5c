#pragma once

#include <client/protocol/protocolgame.h>

#include <framework/core/scheduledevent.h>

#include <cstdint>
#include <functional>

// The session's round trip to the game server: at most one ping in flight on the main connection, the next
// one a delay after each answer, and the value offered to Lua. A ping left unanswered for
// max(10 s, 5 x the delay) counts as lost, so neither a lost nor a surplus answer stops the loop. Times are
// those of the frame clock. Logic thread only.
class PingMonitor {
public:
    static constexpr int MinLossTimeout = 10000;

    // due runs when the next ping is due (the session sends it through its current protocol).
    explicit PingMonitor(std::function<void()> due);

    // Unknown ping, counters at 0, nothing scheduled.
    void reset();
    // The next ping after the delay; replaces whatever was scheduled.
    void schedule();
    // Sends a ping now when nothing is in flight (the caller checks that the protocol is connected). A ping
    // in flight for the loss timeout is given up instead: counters realigned, a log line, the next ping
    // scheduled.
    void ping(ProtocolGame& protocol);
    // The answer to the ping in flight arrived; returns the ping to report and schedules the next one.
    int64_t answer(const ProtocolGame* protocol, uint32_t serverTime);
    // -1 while unknown; otherwise at most 999 ms.
    int64_t value(const ProtocolGame* protocol) const;

    int64_t getStoredPing() const { return m_ping; }
    uint32_t getPingsSent() const { return m_sent; }
    uint32_t getPingsReceived() const { return m_received; }
    bool isInFlight() const { return m_received < m_sent; }
    int getDelay() const { return m_delay; }
    void setDelay(int delay) { m_delay = delay; }
    int lossTimeout() const;
    bool getUseInFlightFallback() const { return m_inFlightFallback; }
    void setUseInFlightFallback(bool use) { m_inFlightFallback = use; }

private:
    void replaceEvent(int delay);

    std::function<void()> m_due;
    int64_t m_ping = -1;
    uint32_t m_sent = 0;
    uint32_t m_received = 0;
    int64_t m_sendMicros = 0;
    int m_delay = 1000;
    bool m_inFlightFallback = true;
    ScheduledEventPtr m_event;
};
