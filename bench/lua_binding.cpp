#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

// The work every bound call does: a small member function of a bound object. Outside any namespace, so
// that its Lua class name is plain "Counter".
class Counter : public LuaObject {
public:
    int add(int amount)
    {
        m_total += amount;
        return m_total;
    }

private:
    int m_total = 0;
};

namespace {

using CounterPtr = stdext::shared_object_ptr<Counter>;

// The same call written by hand against the Lua API, with the checks a careful binding needs: the first
// argument must be a Counter userdata, the second a number.
int handWrittenAdd(lua_State* L)
{
    auto* block = static_cast<LuaObject**>(luaL_checkudata(L, 1, "Counter_mt"));
    if(!*block)
        return luaL_argerror(L, 1, "collected object");
    const int amount = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, static_cast<Counter*>(*block)->add(amount));
    return 1;
}

constexpr int callsPerRun = 1000;

// One Lua state with Counter bound twice: "add" through the binder and "addRaw" by hand. Each run hands the
// object and the call count to a Lua loop.
class BindingFixture {
public:
    explicit BindingFixture(const std::string& loopBody)
    {
        g_lua.init();
        g_lua.registerClass<Counter>();
        g_lua.bindClassMemberFunction<Counter>("add", &Counter::add);
        lua_State* L = g_lua.getLuaState();
        // luaL_checkudata finds metatables by name in the registry.
        g_lua.getGlobal("Counter_mt");
        lua_setfield(L, LUA_REGISTRYINDEX, "Counter_mt");
        g_lua.getGlobal("Counter");
        g_lua.pushCFunction(&handWrittenAdd);
        g_lua.setField("addRaw");
        g_lua.pop(1);

        const std::string chunk = "local object, count = ... for i = 1, count do " + loopBody + " end";
        if(luaL_loadstring(L, chunk.c_str()) != 0)
            throw std::runtime_error(g_lua.popString());
        m_loopRef = g_lua.ref();
        m_counter = CounterPtr(new Counter);
    }
    ~BindingFixture()
    {
        m_counter = nullptr;
        g_lua.terminate();
    }

    void run()
    {
        g_lua.getRef(m_loopRef);
        g_lua.pushObject(m_counter);
        g_lua.pushInteger(callsPerRun);
        g_lua.safeCall(2, 0);
    }

    const CounterPtr& counter() const { return m_counter; }

private:
    int m_loopRef = LUA_NOREF;
    CounterPtr m_counter;
};

void runLoop(benchmark::State& state, const std::string& loopBody)
{
    BindingFixture fixture(loopBody);
    for(auto _ : state)
        fixture.run();
    state.SetItemsProcessed(state.iterations() * callsPerRun);
}

// Method calls as scripts write them: each pays the object's __index lookup, then the call.
void BM_MethodCallThroughBinder(benchmark::State& state)
{
    runLoop(state, "object:add(1)");
}
BENCHMARK(BM_MethodCallThroughBinder);

void BM_MethodCallHandWritten(benchmark::State& state)
{
    runLoop(state, "object:addRaw(1)");
}
BENCHMARK(BM_MethodCallHandWritten);

// The call alone, the function looked up once.
void BM_CallThroughBinder(benchmark::State& state)
{
    runLoop(state, "Counter.add(object, 1)");
}
BENCHMARK(BM_CallThroughBinder);

void BM_CallHandWritten(benchmark::State& state)
{
    runLoop(state, "Counter.addRaw(object, 1)");
}
BENCHMARK(BM_CallHandWritten);

// A Lua callback stored on the object, raised from native code.
void BM_CallbackFromNative(benchmark::State& state)
{
    BindingFixture fixture("");
    lua_State* L = g_lua.getLuaState();
    luaL_loadstring(L, "total = 0 return function(self, amount) total = total + amount end");
    g_lua.safeCall(0, 1);
    fixture.counter()->luaSetField("onTick");
    for(auto _ : state)
        fixture.counter()->callLuaField("onTick", 1);
}
BENCHMARK(BM_CallbackFromNative);

// The value-returning form, as widgets ask whether an event was handled.
void BM_CallbackFromNativeWithResult(benchmark::State& state)
{
    BindingFixture fixture("");
    lua_State* L = g_lua.getLuaState();
    luaL_loadstring(L, "return function(self, amount) return amount > 0 end");
    g_lua.safeCall(0, 1);
    fixture.counter()->luaSetField("onTick");
    for(auto _ : state)
        benchmark::DoNotOptimize(fixture.counter()->callLuaField<bool>("onTick", 1));
}
BENCHMARK(BM_CallbackFromNativeWithResult);

// The same callback raised by hand: the function and the object kept in the registry, one protected call.
void BM_CallbackHandWritten(benchmark::State& state)
{
    BindingFixture fixture("");
    lua_State* L = g_lua.getLuaState();
    luaL_loadstring(L, "total = 0 return function(self, amount) total = total + amount end");
    g_lua.safeCall(0, 1);
    const int functionRef = g_lua.ref();
    g_lua.pushObject(fixture.counter());
    const int objectRef = g_lua.ref();
    for(auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, functionRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, objectRef);
        lua_pushinteger(L, 1);
        if(lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
    }
}
BENCHMARK(BM_CallbackHandWritten);

}
