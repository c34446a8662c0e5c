#include <framework/lua/luacallwatch.h>

#include <framework/util/stdext/format.h>

#include <lua.hpp>

#include <cerrno>
#include <csignal>
#include <ctime>

LuaCallWatch g_luaCallWatch;

namespace {

// Asks the logic thread to arm the hook; the hang watchdog's own capture signal is SIGRTMIN + 1.
int armSignal()
{
    return SIGRTMIN + 2;
}

void installArmHandler(void (*handler)(int))
{
    static std::once_flag once;
    std::call_once(once, [handler] {
        struct sigaction action = {};
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(armSignal(), &action, nullptr);
    });
}

int64_t coarseMillis()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string functionName(const lua_Debug& here)
{
    if(here.name && *here.name)
        return stdext::format("function '%s'", here.name);
    if(here.what && std::string(here.what) == "main")
        return "the main chunk";
    return stdext::format("function <%s:%d>", here.short_src, here.linedefined);
}

}

void LuaCallWatch::attach(lua_State* state)
{
    installArmHandler(&LuaCallWatch::armHook);
    m_state.store(state);
    g_scriptWatch = this;
}

void LuaCallWatch::detach()
{
    m_state.store(nullptr);
}

// Every call native code makes into Lua pays for entering and leaving, so they write only what changed, with
// release stores that the watching thread's loads pair with, and time calls on the coarse clock: its tick is
// far below any limit a call is held to, and it costs no clock read.
void LuaCallWatch::enterOutermost()
{
    // Only this thread numbers the calls.
    m_call.store(m_call.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if(m_stopRequested.load(std::memory_order_relaxed))
        m_stopRequested.store(false);
    const pthread_t self = pthread_self();
    if(!pthread_equal(m_logicThread.load(std::memory_order_relaxed), self))
        m_logicThread.store(self);
    m_callStart.store(coarseMillis(), std::memory_order_release);
}

int64_t LuaCallWatch::runningCallMillis() const
{
    const int64_t start = m_callStart.load();
    return start < 0 ? -1 : coarseMillis() - start;
}

bool LuaCallWatch::isRunningScriptHere() const
{
    return m_callStart.load(std::memory_order_relaxed) >= 0 && pthread_equal(m_logicThread.load(), pthread_self());
}

void LuaCallWatch::requestTraceback(bool stop)
{
    if(m_callStart.load() < 0 || !m_state.load())
        return;
    m_requestedCall.store(m_call.load());
    if(stop)
        m_stopRequested.store(true);
    pthread_kill(m_logicThread.load(), armSignal());
}

std::string LuaCallWatch::lastTraceback() const
{
    std::lock_guard lock(m_tracebackMutex);
    return m_traceback;
}

void LuaCallWatch::armHook(int)
{
    const int savedErrno = errno;
    if(lua_State* state = g_luaCallWatch.m_state.load())
        lua_sethook(state, &LuaCallWatch::hook, LUA_MASKCOUNT, 1);
    errno = savedErrno;
}

void LuaCallWatch::hook(lua_State* L, lua_Debug*)
{
    LuaCallWatch& watch = g_luaCallWatch;
    lua_sethook(L, nullptr, 0, 0);
    // A request made for a call that has ended meanwhile is dropped.
    if(watch.m_depth == 0 || watch.m_requestedCall.load() != watch.m_call.load())
        return;
    const bool stop = watch.m_stopRequested.exchange(false);
    {
        const int64_t ran = watch.runningCallMillis();
        lua_Debug here = {};
        std::string message;
        if(lua_getstack(L, 0, &here) && lua_getinfo(L, "Sln", &here))
            message = stdext::format("%s:%d: %s in %s after it ran for %d ms", here.short_src, here.currentline,
                                     stop ? "script call stopped" : "script call running", functionName(here), ran);
        else
            message =
                stdext::format("%s after it ran for %d ms", stop ? "script call stopped" : "script call running", ran);
        luaL_traceback(L, L, message.c_str(), 0);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        {
            std::lock_guard lock(watch.m_tracebackMutex);
            watch.m_traceback.assign(text ? text : "", text ? length : 0);
        }
        lua_pop(L, 1);
        watch.m_tracebackCount.fetch_add(1);
        if(stop)
            lua_pushlstring(L, message.data(), message.size());
    }
    // Raised with nothing native left alive in this frame.
    if(stop)
        lua_error(L);
}
