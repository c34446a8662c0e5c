#pragma once

#include <cstddef>

// Counts the heap allocations (operator new) the current thread makes while the counter lives. The test program
// replaces the global operator new for it; other threads and other times are not counted.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
};
