#pragma once

#include <cstdint>

namespace stdext {

// Wall clock: whole seconds since 1970-01-01 00:00 UTC.
int64_t time();
// Monotonic clock, counted from a time origin taken while static objects are constructed.
int64_t millis();
int64_t micros();

void millisleep(uint64_t ms);
// Millisecond granularity: 0 returns at once, 1..999 only yield the rest of the time slice,
// longer values sleep floor(us / 1000) ms.
void microsleep(uint64_t us);

}
