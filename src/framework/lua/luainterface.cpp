#include <framework/lua/luainterface.h>

#include <framework/core/logger.h>
#include <framework/lua/luacallwatch.h>
#include <framework/lua/luaerrorlog.h>
#include <framework/lua/luaobject.h>
#include <framework/util/stdext/format.h>

extern "C" {
#include <lua5.1/lua-bit32.h>
#include <lua5.1/lua-cjson.h>
}

#include <random>

LuaInterface g_lua;

namespace {

// Weak ids run 1 .. LastWeakId, then wrap to 0.
constexpr int LastWeakId = 2147483646;

}

void LuaInterface::init()
{
    createLuaState();

    pushThread();
    getEnv();
    m_globalEnvRef = ref();
    pop();

    registerRootClass();

    // Objects that die after this state closed find their slot gone: the ids differ.
    LuaObject::setFieldsTableReleaser([](int ref, unsigned stateId) {
        // A closed state took its tables with it.
        if(g_lua.getStateId() != stateId || !g_lua.L)
            return;
        // The slot the object's userdata was kept under goes with the reference (see pushObject).
        lua_rawgeti(g_lua.L, LUA_REGISTRYINDEX, g_lua.m_objectsRef);
        lua_pushnil(g_lua.L);
        lua_rawseti(g_lua.L, -2, ref);
        lua_pop(g_lua.L, 1);
        g_lua.unref(ref);
    });
}

void LuaInterface::createLuaState()
{
    L = luaL_newstate();
    if(!L)
        g_logger.fatal("Unable to create lua state");
    g_luaCallWatch.attach(L);
    ++m_stateId;
    m_hasFieldMethods = false;
    luaL_openlibs(L);
    // The JIT compiler stays off: a loop it compiles never returns to the interpreter, where a call that runs too
    // long is stopped, and its machine code has no unwind tables that a stack walk could trust.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    // Even, never zero, and unknown to scripts.
    const std::uintptr_t noise = static_cast<std::uintptr_t>(std::random_device()()) << 16 ^
                                 reinterpret_cast<std::uintptr_t>(L) * 0x9E3779B97F4A7C15ull;
    m_objectMark = (noise & ~StrippedMark) | 2;

    // The one way a script can take a class metatable off an object's userdata, or give it back.
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    lua_getfield(L, -1, "setmetatable");
    lua_pushcclosure(L, &LuaInterface::luaDebugSetMetatable, 1);
    lua_setfield(L, -2, "setmetatable");
    lua_pop(L, 1);

    // The JSON module has no global: scripts require it.
    getGlobalField("package", "preload");
    pushCFunction(&luaopen_cjson);
    setField("cjson_native");
    pop();

    pushCFunction(&luaopen_bit32);
    call(0, 1);
    setGlobal("bit32");

    installScriptLoaders();

    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();
    m_weakId = 0;

    // The one userdata of each object that Lua holds now, keyed by the object's address: weak values, so
    // the entry goes with the last Lua reference (the collector drops a userdata from weak values before
    // its finalizer releases the object, so an address is never found for a dead object). An object with a
    // fields table is also kept under that table's registry reference, an integer slot of its own that its
    // callbacks find without hashing an address; the slot is emptied before the reference is let go.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_objectsRef = ref();

    // Every protected call uses this handler; fetched from the registry, it costs no closure per call.
    pushCFunction(&LuaInterface::luaErrorHandler);
    m_errorHandlerRef = ref();
    pushString("methods");
    m_methodsKeyRef = ref();
    pushString("fieldmethods");
    m_fieldmethodsKeyRef = ref();
}

void LuaInterface::terminate()
{
    if(!L)
        return;
    g_luaCallWatch.detach();
    // Runs every pending collector, so the references Lua held on native objects are released here.
    lua_close(L);
    L = nullptr;
    m_weakTableRef = LUA_NOREF;
    m_globalEnvRef = LUA_NOREF;
    m_objectsRef = LUA_NOREF;
    m_errorHandlerRef = LUA_NOREF;
    m_methodsKeyRef = LUA_NOREF;
    m_fieldmethodsKeyRef = LUA_NOREF;
    m_hasFieldMethods = false;
    m_classMetatables.clear();
}

void LuaInterface::collectGarbage()
{
    // A finalizer may call back in here while the collector runs; a nested full collection is not allowed.
    static bool collecting = false;
    if(collecting)
        return;
    collecting = true;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    collecting = false;
}

bool LuaInterface::callGlobalField(const std::string& global, const std::string& field)
{
    getGlobal(global);
    // Only a table is indexed: indexing another value would raise a Lua error outside any protected call.
    if(isTable()) {
        getField(field);
        remove(-2);
    } else {
        pop();
        pushNil();
    }

    if(isNil()) {
        pop();
        return false;
    }

    try {
        if(!isFunction())
            throw LuaException("attempt to call a non function value", 0);
        safeCall(0, 1);
        return popBoolean();
    } catch(const stdext::exception& e) {
        g_luaErrorLog.report(stdext::format("protected lua call failed: %s", e.what()));
        return false;
    }
}

void LuaInterface::registerGlobalTable(const std::string& name, const FunctionList& functions)
{
    getGlobal(name);
    if(!isTable()) {
        pop();
        newTable();
        pushValue();
        setGlobal(name);
    }
    for(const auto& [functionName, function] : functions) {
        pushCFunction(function);
        setField(functionName);
    }
    pop();
}

void LuaInterface::pop(int n)
{
    if(n > 0)
        lua_settop(L, -n - 1);
}

void LuaInterface::insert(int index)
{
    lua_insert(L, index);
}

void LuaInterface::remove(int index)
{
    lua_remove(L, index);
}

void LuaInterface::pushValue(int index)
{
    lua_pushvalue(L, index);
}

void LuaInterface::pushCString(const char* value)
{
    lua_pushstring(L, value);
}

void LuaInterface::pushString(const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
}

void LuaInterface::pushLightUserdata(void* pointer)
{
    lua_pushlightuserdata(L, pointer);
}

int LuaInterface::pushThread()
{
    return lua_pushthread(L);
}

void LuaInterface::pushCFunction(lua_CFunction function, int upvalues)
{
    lua_pushcclosure(L, function, upvalues);
}

bool LuaInterface::isBoolean(int index)
{
    return lua_isboolean(L, index);
}

bool LuaInterface::isTable(int index)
{
    return lua_istable(L, index);
}

bool LuaInterface::isFunction(int index)
{
    return lua_isfunction(L, index);
}

bool LuaInterface::isString(int index)
{
    return lua_isstring(L, index);
}

bool LuaInterface::isCFunction(int index)
{
    return lua_iscfunction(L, index);
}

bool LuaInterface::isUserdata(int index)
{
    return lua_isuserdata(L, index);
}

const char* LuaInterface::typeName(int index)
{
    return lua_typename(L, lua_type(L, index));
}

const char* LuaInterface::toCString(int index)
{
    return lua_tostring(L, index);
}

std::string LuaInterface::toString(int index)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

void* LuaInterface::toUserdata(int index)
{
    return lua_touserdata(L, index);
}

int LuaInterface::popInteger()
{
    const int value = static_cast<int>(toInteger(-1));
    pop();
    return value;
}

double LuaInterface::popNumber()
{
    const double value = toNumber(-1);
    pop();
    return value;
}

bool LuaInterface::popBoolean()
{
    const bool value = toBoolean(-1);
    pop();
    return value;
}

std::string LuaInterface::popString()
{
    std::string value = toString(-1);
    pop();
    return value;
}

void* LuaInterface::popUserdata()
{
    void* value = toUserdata(-1);
    pop();
    return value;
}

LuaObjectPtr LuaInterface::popObject()
{
    LuaObjectPtr value = toObject(-1);
    pop();
    return value;
}

void* LuaInterface::popUpvalueUserdata()
{
    return lua_touserdata(L, lua_upvalueindex(1));
}

bool LuaInterface::next(int index)
{
    return lua_next(L, index);
}

void LuaInterface::newTable()
{
    lua_newtable(L);
}

void* LuaInterface::newUserdata(int size)
{
    return lua_newuserdata(L, size);
}

void LuaInterface::getTable(int index)
{
    lua_gettable(L, index);
}

void LuaInterface::setTable(int index)
{
    lua_settable(L, index);
}

void LuaInterface::getField(const char* key, int index)
{
    lua_getfield(L, index, key);
}

void LuaInterface::setField(const char* key, int index)
{
    lua_setfield(L, index, key);
}

void LuaInterface::rawGet(int index)
{
    lua_rawget(L, index);
}

void LuaInterface::rawSet(int index)
{
    lua_rawset(L, index);
}

void LuaInterface::rawGeti(int n, int index)
{
    lua_rawgeti(L, index, n);
}

void LuaInterface::rawSeti(int n, int index)
{
    lua_rawseti(L, index, n);
}

int LuaInterface::getMetatable(int index)
{
    return lua_getmetatable(L, index);
}

int LuaInterface::setMetatable(int index)
{
    return lua_setmetatable(L, index);
}

void LuaInterface::getEnv(int index)
{
    lua_getfenv(L, index);
}

void LuaInterface::setEnv(int index)
{
    lua_setfenv(L, index);
}

void LuaInterface::getGlobal(const std::string& key)
{
    lua_getfield(L, LUA_GLOBALSINDEX, key.c_str());
}

void LuaInterface::setGlobal(const std::string& key)
{
    lua_setfield(L, LUA_GLOBALSINDEX, key.c_str());
}

void LuaInterface::getGlobalField(const std::string& global, const std::string& field)
{
    getGlobal(global);
    if(!isNil()) {
        getField(field);
        remove(-2);
    }
}

void LuaInterface::clearTable(int index)
{
    // Assigning nil to a key met during the traversal is allowed; the key itself still leads to the next one.
    pushNil();
    while(next(index - 1)) {
        pop();
        pushValue();
        pushNil();
        rawSet(index - 3);
    }
}

void LuaInterface::getStackFunction(int level)
{
    lua_Debug ar;
    if(lua_getstack(L, level, &ar) == 1)
        lua_getinfo(L, "f", &ar);
    else
        pushNil();
}

int LuaInterface::pcall(int numArgs, int numRets, int errorFuncIndex)
{
    return lua_pcall(L, numArgs, numRets, errorFuncIndex);
}

void LuaInterface::call(int numArgs, int numRets)
{
    lua_call(L, numArgs, numRets);
}

void LuaInterface::error()
{
    lua_error(L);
}

int LuaInterface::ref()
{
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaInterface::unref(int ref)
{
    if(ref >= 0 && L)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

int LuaInterface::weakRef()
{
    m_weakId = m_weakId == LastWeakId ? 0 : m_weakId + 1;
    getRef(m_weakTableRef);
    insert(-2);
    rawSeti(m_weakId);
    pop();
    return m_weakId;
}

void LuaInterface::getWeakRef(int id)
{
    getRef(m_weakTableRef);
    rawGeti(id);
    remove(-2);
}

int LuaInterface::newSandboxEnv()
{
    newTable();
    newTable();
    getRef(m_globalEnvRef);
    setField("__index");
    setMetatable();
    return ref();
}

void LuaInterface::setGlobalEnvironment(int ref)
{
    pushThread();
    getRef(ref);
    setEnv();
    pop();
}

std::string LuaInterface::functionSourcePath()
{
    lua_Debug ar;
    lua_getinfo(L, ">Sn", &ar);
    const std::string source = ar.source ? ar.source : "";
    if(source.empty() || source[0] != '@')
        return {};

    const std::size_t slash = source.rfind('/');
    std::string path = slash == std::string::npos ? source.substr(1) : source.substr(1, slash - 1);
    if(const std::size_t colon = path.rfind(':'); colon != std::string::npos)
        path.resize(colon);
    return path;
}

std::string LuaInterface::getCurrentSourcePath(int level)
{
    if(!L)
        return {};
    while(true) {
        getStackFunction(level);
        if(isNil()) {
            pop();
            return {};
        }
        // Native functions (a bound function, dofile) are skipped: the script that called them decides.
        if(isFunction() && !isCFunction())
            return functionSourcePath();
        pop();
        ++level;
    }
}
