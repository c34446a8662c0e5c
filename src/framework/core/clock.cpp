#include <framework/core/clock.h>

#include <framework/util/stdext/time.h>

Clock g_clock;

void Clock::update()
{
    if(!m_held.load())
        set(stdext::micros());
}

void Clock::set(int64_t micros)
{
    // Milliseconds and seconds come from the same microsecond value, so all three describe one instant.
    m_currentMicros.store(micros);
    m_currentMillis.store(micros / 1000);
    m_currentSeconds.store(static_cast<float>(micros) / 1000000.0f);
}

void Clock::sleep(int64_t micros)
{
    if(m_held.load())
        set(m_currentMicros.load() + micros);
    else
        stdext::microsleep(micros);
}
