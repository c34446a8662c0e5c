#pragma once

#include <framework/core/scriptwatch.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <pthread.h>

struct lua_State;
struct lua_Debug;

// Times the calls that native code makes into Lua and lets another thread stop one that runs too long. The
// request travels as a signal to the logic thread, whose handler arms a one-shot debug hook there, as the Lua
// engine allows from a signal handler; the hook then runs on the logic thread between two Lua instructions.
class LuaCallWatch : public ScriptWatch {
public:
    // Logic thread: the state whose calls are watched, or none.
    void attach(lua_State* state);
    void detach();

    // Logic thread, around every call native code makes into Lua; nested calls count as the outermost one.
    void enter()
    {
        if(m_depth++ == 0)
            enterOutermost();
    }
    void leave()
    {
        if(--m_depth == 0)
            m_callStart.store(-1, std::memory_order_release);
    }
    // Keeps one call entered for as long as it lives.
    struct Scope {
        explicit Scope(LuaCallWatch& watch) : watch(watch) { watch.enter(); }
        ~Scope() { watch.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        LuaCallWatch& watch;
    };

    int64_t runningCallMillis() const override;
    bool isRunningScriptHere() const override;
    void requestTraceback(bool stop) override;
    uint64_t tracebackCount() const override { return m_tracebackCount.load(); }
    std::string lastTraceback() const override;

private:
    void enterOutermost();
    static void armHook(int signal);
    static void hook(lua_State* state, lua_Debug* debug);

    std::atomic<lua_State*> m_state = nullptr;
    // Logic thread only.
    int m_depth = 0;
    // Steady milliseconds at which the outermost call began, -1 between calls.
    std::atomic<int64_t> m_callStart = -1;
    // Numbers the outermost calls, so that a request reaches only the call it was made for.
    std::atomic<uint64_t> m_call = 0;
    std::atomic<uint64_t> m_requestedCall = 0;
    std::atomic<bool> m_stopRequested = false;
    std::atomic<pthread_t> m_logicThread{};
    std::atomic<uint64_t> m_tracebackCount = 0;
    mutable std::mutex m_tracebackMutex;
    std::string m_traceback;
};

extern LuaCallWatch g_luaCallWatch;
