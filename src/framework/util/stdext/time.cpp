/*
 * Offers two clocks and two sleeps. time() reads the system clock, which can be set, while
 * millis() and micros() measure from one shared origin on a clock that never runs backwards, so
 * their values compare with each other but not with time(). microsleep hands whole milliseconds on
 * to millisleep.
 */
#include <framework/util/stdext/time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace stdext {

namespace {

const std::chrono::steady_clock::time_point timeOrigin = std::chrono::steady_clock::now();

std::chrono::steady_clock::duration sinceOrigin()
{
    return std::chrono::steady_clock::now() - timeOrigin;
}

}

int64_t time()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t millis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin()).count();
}

int64_t micros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceOrigin()).count();
}

void millisleep(uint64_t ms)
{
    if(ms == 0)
        return;
    // The millisecond count is signed; beyond its range a sleep is endless anyway.
    const uint64_t limit = std::numeric_limits<std::chrono::milliseconds::rep>::max();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, limit)));
}

void microsleep(uint64_t us)
{
    if(us == 0)
        return;
    if(us < 1000) {
        std::this_thread::yield();
        return;
    }
    // Rounds down: 1999 us becomes a sleep of 1 ms.
    millisleep(us / 1000);
}

}
