// Included once by a fuzz target that binds native functions into Lua.
#pragma once

// Lua keeps the bound functions in memory of its own allocator, which the leak checker does not search, so the
// functions registered once at start look lost to it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:LuaInterface::pushCppFunction\n";
}
