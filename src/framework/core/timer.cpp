/*
 * Measures elapsed milliseconds as the shared clock's time minus a stored start.
 */
#include <framework/core/timer.h>

#include <framework/core/clock.h>

void Timer::restart()
{
    m_startTicks = g_clock.millis();
    m_stopped = false;
}

int64_t Timer::ticksElapsed() const
{
    return g_clock.millis() - m_startTicks;
}
