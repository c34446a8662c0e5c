#include <client/session/pingmonitor.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

namespace {

constexpr int64_t MaxShownPing = 999;

}

PingMonitor::PingMonitor(std::function<void()> due) : m_due(std::move(due)), m_sendMicros(g_clock.micros()) {}

void PingMonitor::reset()
{
    if(m_event) {
        m_event->cancel();
        m_event = nullptr;
    }
    m_ping = -1;
    m_sent = 0;
    m_received = 0;
}

int PingMonitor::lossTimeout() const
{
    return std::max(MinLossTimeout, 5 * std::max(m_delay, 0));
}

void PingMonitor::replaceEvent(int delay)
{
    // One event at most: an answer replaces the loss watch, a loss the pending ping.
    if(m_event)
        m_event->cancel();
    m_event = g_dispatcher.scheduleEvent(m_due, delay);
}

void PingMonitor::schedule()
{
    replaceEvent(m_delay);
}

void PingMonitor::ping(ProtocolGame& protocol)
{
    if(isInFlight()) {
        // In the scheduler's own unit, so the watch that fires at the timeout finds it reached.
        const int64_t waited = g_clock.millis() - m_sendMicros / 1000;
        if(waited < lossTimeout())
            return;
        g_logger.warning(stdext::format("ping lost: no answer in %d ms, pinging again", waited));
        m_received = m_sent;
        schedule();
        return;
    }
    protocol.sendPing();
    ++m_sent;
    m_sendMicros = g_clock.micros();
    // Watches for the answer; the answer replaces it by the next ping.
    replaceEvent(lossTimeout());
}

int64_t PingMonitor::answer(const ProtocolGame* protocol, uint32_t serverTime)
{
    ++m_received;
    if(m_received == m_sent) {
        const int64_t sent = protocol ? protocol->getPingSentTime() : 0;
        const int64_t back = protocol ? protocol->getLastPingBackTime() : 0;
        if(sent > 0 && back >= sent && back > 0) {
            const int64_t roundTrip = back - sent;
            m_ping = roundTrip > serverTime ? roundTrip - serverTime : 0;
        } else
            m_ping = (g_clock.micros() - m_sendMicros) / 1000;
    } else {
        g_logger.error("got an invalid ping from server");
        // An answer to a ping given up as lost, or one never asked for: the loop goes on from here.
        m_received = m_sent;
    }
    schedule();
    return m_ping;
}

int64_t PingMonitor::value(const ProtocolGame* protocol) const
{
    if(m_ping < 0)
        return -1;
    if(protocol && protocol->getMeasuredPing() >= 0)
        return std::min(protocol->getMeasuredPing(), MaxShownPing);
    int64_t shown = m_ping;
    if(m_inFlightFallback && isInFlight())
        shown = std::max(shown, (g_clock.micros() - m_sendMicros) / 1000);
    return std::min(shown, MaxShownPing);
}
