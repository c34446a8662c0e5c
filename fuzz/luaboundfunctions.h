// Included once by a fuzz target that binds native functions into Lua. The target defines setUpTarget, its
// one-time set-up, and calls setUpOnce at the start of every input.
#pragma once

void setUpTarget();

namespace {

void setUpOnce()
{
    static const bool ready = (setUpTarget(), true);
    (void)ready;
}

}

// Lua keeps the bound functions in memory of its own allocator, which the leak checker does not search, so the
// functions registered once at start look lost to it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:LuaInterface::pushCppFunction\n";
}

// Under libFuzzer the set-up runs before the first input, so the per-input leak check does not count it; replays
// run it with their first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpOnce();
    return 0;
}
