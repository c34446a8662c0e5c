#include "allocationcounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

}

AllocationCounter::AllocationCounter()
{
    t_allocations = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter()
{
    t_counting = false;
}

std::size_t AllocationCounter::count() const
{
    return t_allocations;
}

void* operator new(std::size_t size)
{
    if(t_counting)
        ++t_allocations;
    if(void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
