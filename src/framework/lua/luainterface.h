#pragma once

#include <framework/lua/declarations.h>
#include <framework/lua/luaexception.h>
#include <framework/util/stdext/demangle.h>

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class LuaInterface;
extern LuaInterface g_lua;

namespace luabinder::detail {
// The body of a bound member call (luabinder.h), which luaMemberCallback below runs.
template <typename C, typename R, typename... Args, typename F>
[[gnu::always_inline]] inline int callMember(LuaInterface* lua, F f);
}

// The program's one Lua state and a thin, typed layer over the Lua 5.1 C API. It belongs to the logic thread:
// every call below runs there and nothing is locked. Native objects may be counted from other threads, but
// only the logic thread touches the state.
//
// While a bound native function (or one of the collectors Lua calls) runs, L is the Lua thread that called it:
// the main thread or a coroutine. Every operation acts on L.
class LuaInterface {
public:
    using FunctionList = std::vector<std::pair<std::string, lua_CFunction>>;

    // Creates the state: standard libraries, the JSON module (require "cjson_native"), the global bit32, the
    // weak-value table, the global environment reference and the root class LuaObject. A state that cannot be
    // created is fatal.
    void init();
    // Closes the state when there is one, running every pending collector; harmless when called again.
    void terminate();
    // Two full collections: the second frees what the first one's finalizers released. A call made from a
    // finalizer while a collection runs returns at once.
    void collectGarbage();

    // --- Script loading ---
    // Script names are virtual paths. A name that does not begin with "/" is relative to the folder of the
    // running Lua script (the root when none runs), and ".lua" is added when missing. The chunk of a script
    // is named "@" + its virtual path, so that it resolves its own relative names against its own folder.

    // Reads the script through the virtual file system, decrypting it, compiles it and pushes the function.
    // Throws stdext::exception when the file cannot be read and LuaException on a syntax error.
    void loadScript(const std::string& fileName);
    // loadScript, then a protected call without results; a Lua error throws LuaException.
    void runScript(const std::string& fileName);
    // runScript that never throws: a failure is logged as "Failed to load script '<name>': <error>" and
    // gives false.
    bool safeRunScript(const std::string& fileName);
    // Runs every script of the folder (recursive: of its subfolders too) in listing order, skipping those
    // whose names do not contain `contains` when it is not empty. Unprotected: meant for the Lua side, where
    // a failure ends the whole call as a Lua error.
    void loadFiles(const std::string& directory, bool recursive, const std::string& contains);
    // Compiles the text into a function named `source` and pushes it; a syntax error throws LuaException.
    void loadBuffer(const std::string& buffer, const std::string& source);
    // loadBuffer, then a protected call without results.
    void runBuffer(const std::string& buffer, const std::string& source);
    // Pushes the function written in the text: either a whole function expression ("function(...) ... end")
    // or a body that becomes function(self) ... end. Empty text pushes nil.
    void loadFunction(const std::string& buffer, const std::string& source = "lua function buffer");
    // Pushes the value of a Lua expression; empty text pushes nil.
    void evaluateExpression(const std::string& expression, const std::string& source = "lua expression");

    // Raises the callback global[field] with no arguments and reads its first result as a boolean. A missing
    // global or field is no error and gives false; a failure is logged as "protected lua call failed: ..."
    // and gives false.
    bool callGlobalField(const std::string& global, const std::string& field);
    // Stores plain C functions in the global table `name`, making the table when it does not exist.
    void registerGlobalTable(const std::string& name, const FunctionList& functions);

    // --- Classes, objects and native functions ---

    // Creates the global tables C (methods), C_fieldmethods (properties: "get_x" / "set_x") and C_mt (the
    // metatable of C's objects). Methods and properties are inherited from a base registered earlier.
    void registerClass(const std::string& className, const std::string& baseClass = "LuaObject");
    void registerSingletonClass(const std::string& name);
    // Lua calls it as object:name(...), the object being the first argument. The class (or singleton) must be
    // registered already; otherwise these throw stdext::exception.
    void registerClassMemberFunction(const std::string& className, const std::string& name,
                                     const LuaCppFunction& function);
    // Lua calls it as C.name(...); singletons keep their functions this way.
    void registerClassStaticFunction(const std::string& className, const std::string& name,
                                     const LuaCppFunction& function);
    // Either callable may be empty, in which case that half of the property is not bound.
    void registerClassMemberField(const std::string& className, const std::string& field, const LuaCppFunction& getter,
                                  const LuaCppFunction& setter);
    void registerGlobalFunction(const std::string& name, const LuaCppFunction& function);
    // Stores in the class (or singleton) table a C closure over a copy of the bytes, kept in a userdata
    // without a finalizer: the typed member functions are bound this way, without a std::function between
    // Lua and the call.
    void registerClassMemberClosure(const std::string& className, const std::string& name, lua_CFunction function,
                                    const void* data, std::size_t size);

    template <typename C, typename B = LuaObject> void registerClass();
    template <typename C> void registerClassMemberFunction(const std::string& name, const LuaCppFunction& function);
    template <typename C> void registerClassStaticFunction(const std::string& name, const LuaCppFunction& function);
    template <typename C>
    void registerClassMemberField(const std::string& field, const LuaCppFunction& getter, const LuaCppFunction& setter);

    // Typed forms: the callable is adapted to the stack (arguments converted, result pushed) first.
    template <typename C, typename F> void bindClassStaticFunction(const std::string& name, const F& function);
    template <typename F>
    void bindClassStaticFunction(const std::string& className, const std::string& name, const F& function);
    template <typename C, typename R, typename FC, typename... Args>
    void bindClassMemberFunction(const std::string& name, R (FC::*function)(Args...));
    template <typename C, typename R, typename FC, typename... Args>
    void bindClassMemberFunction(const std::string& name, R (FC::*function)(Args...) const);
    // A member function that reads the stack itself and returns the number of results it pushed.
    template <typename C, typename FC>
    void bindClassMemberFunction(const std::string& name, int (FC::*function)(LuaInterface*));
    template <typename C, typename R, typename FC, typename... Args>
    void bindClassMemberFunction(const std::string& className, const std::string& name, R (FC::*function)(Args...));
    template <typename C, typename R, typename FC, typename... Args>
    void bindClassMemberFunction(const std::string& className, const std::string& name,
                                 R (FC::*function)(Args...) const);
    // Registers the member function as a static function of the singleton's global table, called on instance.
    template <typename C, typename R, typename FC, typename... Args>
    void bindSingletonFunction(const std::string& global, const std::string& name, R (FC::*function)(Args...),
                               C* instance);
    template <typename C, typename R, typename FC, typename... Args>
    void bindSingletonFunction(const std::string& global, const std::string& name, R (FC::*function)(Args...) const,
                               C* instance);
    template <typename F> void bindGlobalFunction(const std::string& name, const F& function);

    // A hook that lets a test watch an API being registered, one step at a time and in order. For a class,
    // owner is the class and name its base; for a singleton table, owner is the table and name empty; for a
    // function bound into a class or table, owner is that class or table; for a global function, owner is
    // empty. Steps are reported once they succeeded. Without an observer a step costs one pointer check.
    enum class RegistrationStep { Class, Singleton, Function, Global };
    using RegistrationObserver = void (*)(RegistrationStep step, const std::string& owner, const std::string& name);
    static void setRegistrationObserver(RegistrationObserver observer) { s_registrationObserver = observer; }

    // Pushes the object's userdata: the one Lua holds already, or a new one holding one counted reference on
    // the object, with its class metatable. So an object always reaches Lua as the same value while Lua holds
    // it. An object whose class was never registered is fatal.
    void pushObject(const LuaObjectPtr& object);
    void pushObject(LuaObject* object);
    // The two halves of LuaObject::luaCallLuaField, around the pushing of the arguments. pushObjectCall
    // pushes a call frame: the message handler, maybe some lookup tables, object.field as Lua reads it (bound
    // getter, the object's own field, its class's method) and the object, the last two on top. When the field
    // is nil it pushes nothing and returns a frame whose base is 0. callObjectField then calls the field as
    // signalCall(numArgs, -1) would, the object being the first of the numArgs arguments above the callee.
    // With keepResults the results take the frame's place and their number is returned; without, the frame
    // and the results go and 0 is returned. A failure is logged, empties the stack and gives 0.
    struct ObjectCall {
        // Index of the first slot of the frame (the handler); 0 when nothing was pushed.
        int base = 0;
        int callee = 0;
        bool function = false;
    };
    ObjectCall pushObjectCall(LuaObject* object, std::string_view field);
    int callObjectField(const ObjectCall& call, int numArgs, bool keepResults);
    // Pushes a closure over a copy of the function.
    void pushCppFunction(const LuaCppFunction& function);

    // --- Protected calls and errors ---

    // Calls the value below numArgs arguments with a message handler that adds the traceback. Leaves numRets
    // results (-1: all) and returns their number. A Lua error throws LuaException; the frame is then empty.
    int safeCall(int numArgs = 0, int numRets = -1);
    // Calls a function, each function of a table until one returns true (the result is then that boolean),
    // or nothing for nil. Failures are logged as "protected lua call failed: ..." and count as no results.
    // With numRets != -1 exactly numRets values are left (missing ones nil); returns the number left.
    int signalCall(int numArgs = 0, int numRets = -1);
    // Inside a bound native function raises a Lua error with the message, elsewhere throws stdext::exception.
    void throwError(const std::string& message);
    // debug.traceback(message, level) on the current state. Unprotected: a broken debug.traceback raises.
    std::string traceback(const std::string& message, int level = 0);

    // --- Typed values ---

    // The value at the index converted to T; throws LuaBadValueCastException when it does not convert.
    template <typename T> T castValue(int index = -1);
    // castValue<T>(-1), then one pop; nothing is popped when the cast throws.
    template <typename T> T polymorphicPop();
    // Raises global[field](args...) when it exists; failures are logged, results dropped.
    template <typename... Args>
    void callGlobalField(const std::string& global, const std::string& field, const Args&... args);

    // --- Stack ---

    int getTop() { return lua_gettop(L); }
    // Removes the top n values; n <= 0 does nothing.
    void pop(int n = 1);
    // Moves the top value to the index.
    void insert(int index);
    void remove(int index);
    void pushValue(int index = -1);
    void pushNil() { lua_pushnil(L); }
    void pushBoolean(bool value) { lua_pushboolean(L, value); }
    void pushNumber(double value) { lua_pushnumber(L, value); }
    void pushInteger(int value) { lua_pushinteger(L, value); }
    void pushCString(const char* value);
    // Keeps embedded zero bytes.
    void pushString(const std::string& value);
    void pushLightUserdata(void* pointer);
    // Returns 1 when the current thread is the main thread.
    int pushThread();
    // A C closure over the top `upvalues` values.
    void pushCFunction(lua_CFunction function, int upvalues = 0);

    bool isNil(int index = -1) { return lua_isnil(L, index); }
    bool isBoolean(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    // The Lua API's loose tests: a number counts as a string, a numeric string as a number, and both full and
    // light userdata count as userdata.
    bool isNumber(int index = -1) { return lua_isnumber(L, index); }
    bool isString(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);
    // A userdata made by pushObject: full, and carrying one of the class metatables. Other userdata (light
    // ones, those of libraries or scripts) are not objects.
    bool isObject(int index = -1);
    const char* typeName(int index = -1);

    bool toBoolean(int index = -1) { return lua_toboolean(L, index); }
    lua_Integer toInteger(int index = -1) { return lua_tointeger(L, index); }
    double toNumber(int index = -1) { return lua_tonumber(L, index); }
    // Null when the value is neither a string nor a number.
    const char* toCString(int index = -1);
    // Empty when the value is neither a string nor a number.
    std::string toString(int index = -1);
    void* toUserdata(int index = -1);
    // A new counted reference to the object of an object userdata; empty for any other value (see isObject)
    // and for a userdata already collected.
    LuaObjectPtr toObject(int index = -1);
    // The object of an object userdata without touching its count, for readers that hold the userdata on
    // the stack meanwhile; null for any other value.
    LuaObject* objectAt(int index = -1)
    {
        LuaObject** block = objectBlock(index);
        return block ? *block : nullptr;
    }

    // Each converts the top value as its to... form, then pops it. popInteger keeps the low 32 bits.
    int popInteger();
    double popNumber();
    bool popBoolean();
    std::string popString();
    void* popUserdata();
    LuaObjectPtr popObject();
    // The block of the userdata in the running C function's first upvalue; nothing is popped.
    void* popUpvalueUserdata();

    bool next(int index = -2);
    void newTable();
    void* newUserdata(int size);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void getField(const char* key, int index = -1);
    void getField(const std::string& key, int index = -1) { getField(key.c_str(), index); }
    void setField(const char* key, int index = -2);
    void setField(const std::string& key, int index = -2) { setField(key.c_str(), index); }
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    int getMetatable(int index = -1);
    int setMetatable(int index = -2);
    void getEnv(int index = -1);
    void setEnv(int index = -2);
    void getGlobal(const std::string& key);
    void setGlobal(const std::string& key);
    // Pushes global[field], or the nil of a missing global: always exactly one value. A global that is
    // neither nil nor indexable raises a Lua error.
    void getGlobalField(const std::string& global, const std::string& field);
    // Removes every key of the table at a top-relative index; the table stays where it is.
    void clearTable(int index = -1);
    // The function running at that call level, or nil when there is no such level.
    void getStackFunction(int level = 0);

    int pcall(int numArgs = 0, int numRets = 0, int errorFuncIndex = 0);
    void call(int numArgs = 0, int numRets = 0);
    void error();

    // --- References and environments ---

    // Pops the top value into the registry; nil gives LUA_REFNIL.
    int ref();
    // Harmless for a negative reference and once the state is closed.
    void unref(int ref);
    void getRef(int ref);
    // Pops the top value into the weak-value table: the id reaches it only while something else holds it.
    int weakRef();
    // Pushes the value of a weak id, or nil once it was collected.
    void getWeakRef(int id);

    // A new table whose missing names fall through to the real globals; returns its registry reference.
    int newSandboxEnv();
    // Makes the referenced table the globals of the running thread.
    void setGlobalEnvironment(int ref);
    // The reference of the globals the state was created with.
    int getGlobalEnvironment() const { return m_globalEnvRef; }

    // Pops the function on top and returns the folder of the script file it came from, or empty text.
    std::string functionSourcePath();
    // The folder of the nearest Lua function on the call stack at or above the level (C functions are
    // skipped); empty text when there is none or no state.
    std::string getCurrentSourcePath(int level = 0);

    lua_State* getLuaState() const { return L; }
    // Native functions called from Lua that are running now, nested.
    int getCppCallbackDepth() const { return m_cppCallbackDepth; }
    int getTotalObjRefs() const { return m_totalObjRefs; }
    int getTotalFuncRefs() const { return m_totalFuncRefs; }
    // Tells states apart: references taken in a state closed since must not be used or freed.
    unsigned getStateId() const { return m_stateId; }

private:
    static void traceRegistration(RegistrationStep step, const std::string& owner, const std::string& name)
    {
        if(s_registrationObserver)
            s_registrationObserver(step, owner, name);
    }
    static inline RegistrationObserver s_registrationObserver = nullptr;

    static int luaErrorHandler(lua_State* L);
    // What an object's userdata holds: the object (null once collected), then a mark telling the blocks
    // pushObject made from any other userdata. The mark is the state's own while the userdata carries a
    // class metatable, and has its low bit set while it does not (debug.setmetatable is watched for that),
    // so that an object is recognised by its block alone, without looking at its metatable.
    struct ObjectBlock {
        LuaObject* object;
        std::uintptr_t mark;
    };
    static constexpr std::uintptr_t StrippedMark = 1;
    // The block's object slot of an object userdata (see isObject), null for any other value.
    LuaObject** objectBlock(int index)
    {
        auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
        // Light userdata have no length.
        if(!block || lua_objlen(L, index) != sizeof(ObjectBlock) || block->mark != m_objectMark)
            return nullptr;
        return &block->object;
    }
    // debug.setmetatable, the library's function in the first upvalue: notes on an object's block whether it
    // still carries a class metatable.
    static int luaDebugSetMetatable(lua_State* L);
    static int luaCppFunctionCallback(lua_State* L);
    static int luaCollectCppFunction(lua_State* L);
    // The four events of every class metatable. They run as native functions do (see runNativeFunction) but
    // are C functions of their own, so they outlive every object when the state closes. The __index and
    // __newindex closures of a class hold its methods and fieldmethods tables as upvalues 1 and 2.
    static int luaObjectGetEvent(lua_State* L);
    static int luaObjectSetEvent(lua_State* L);
    static int luaObjectEqualEvent(lua_State* L);
    static int luaObjectCollectEvent(lua_State* L);
    // __newindex of every class's fieldmethods table: stores the value and notes that properties exist.
    static int luaFieldMethodsSetEvent(lua_State* L);
    // Pushes the class table under the key (a registry reference of "methods" or "fieldmethods") from the
    // metatable of the object userdata at the index.
    void pushClassTable(int objectIndex, int keyRef);
    // Pushes object[key] as Lua reads it: the class's getter "get_<key>" called on the object, else the
    // object's own field, else the class's method; one value. All indices absolute (or upvalues); the key
    // there is made text in place (a number becomes its Lua text, any other non-string key the empty text).
    // A table index of 0 means: take that table from the object's metatable when it is needed.
    void pushObjectIndex(LuaObject* object, int objectIndex, int keyIndex, int methodsIndex, int fieldmethodsIndex);
    // pushObjectCall past the object's own fields, its handler pushed at base.
    [[gnu::noinline]] ObjectCall pushObjectCallFurther(LuaObject* object, std::string_view field, int base);
    // Runs function(&g_lua) as a native function called from Lua on the given thread: the thread is current
    // and the callback depth raised while it runs, and both are restored however it is left. A native
    // exception becomes a Lua error carrying a traceback.
    template <typename F> static int runNativeFunction(lua_State* state, const F& function);
    // The guarded part of runNativeFunction: false when the function threw, with the Lua error message
    // pushed in place of its stack frame.
    // Makes the calling Lua thread current and counts one running native function; restores both on every
    // exit, a Lua error unwinding through it included.
    struct NativeCallScope {
        explicit NativeCallScope(lua_State* state) : previousState(g_lua.L), previousDepth(g_lua.m_cppCallbackDepth)
        {
            g_lua.L = state;
            ++g_lua.m_cppCallbackDepth;
        }
        ~NativeCallScope()
        {
            g_lua.L = previousState;
            g_lua.m_cppCallbackDepth = previousDepth;
        }
        NativeCallScope(const NativeCallScope&) = delete;
        NativeCallScope& operator=(const NativeCallScope&) = delete;
        lua_State* previousState;
        int previousDepth;
    };
    template <typename F> static bool callNativeFunction(lua_State* state, const F& function, int& results);
    // Replaces the failed function's stack frame by the Lua error message: the prefix and the traceback.
    static void pushNativeFailure(lua_State* state, const char* prefix, const std::string& failure);
    // The closure of a typed member function f of type F bound on class C: f lies in the first upvalue.
    template <typename C, typename R, typename F, typename... Args> static int luaMemberCallback(lua_State* L);

    // The Lua side of script loading: dofile, loadfile and dofiles replace or join the globals of the
    // standard library, and require asks luaScriptLoader once the engine's own searchers found nothing.
    static int luaDofile(lua_State* L);
    static int luaLoadfile(lua_State* L);
    static int luaDofiles(lua_State* L);
    static int luaScriptLoader(lua_State* L);
    // Runs function(&g_lua) on the calling thread as runNativeFunction does, but a failure to load becomes
    // a Lua error holding the loader's message alone, as the standard library's loaders report.
    template <typename F> static int runLoaderFunction(lua_State* state, const F& function);

    void createLuaState();
    void installScriptLoaders();
    void registerRootClass();

    lua_State* L = nullptr;
    int m_weakTableRef = LUA_NOREF;
    // The last weak id given out.
    int m_weakId = 0;
    unsigned m_stateId = 0;
    int m_cppCallbackDepth = 0;
    int m_totalObjRefs = 0;
    int m_totalFuncRefs = 0;
    int m_globalEnvRef = LUA_NOREF;
    // The weak table of objects' userdata (see pushObject) and the message handler of protected calls.
    int m_objectsRef = LUA_NOREF;
    int m_errorHandlerRef = LUA_NOREF;
    // The strings "methods" and "fieldmethods", the keys of a class metatable's tables, kept interned.
    int m_methodsKeyRef = LUA_NOREF;
    int m_fieldmethodsKeyRef = LUA_NOREF;
    // Whether any class of the state was given a property; lookups skip the property tables until then.
    bool m_hasFieldMethods = false;
    // The class metatables, which tell object userdata from any other. Each is also held by a registry
    // reference, so that no other table can take its address while the state is open.
    std::unordered_set<const void*> m_classMetatables;
    // The mark of this state's object blocks (see ObjectBlock): even, and unguessable by scripts.
    std::uintptr_t m_objectMark = 0;
};

extern LuaInterface g_lua;

// The conversion families and the adaptors need the complete interface above, and the typed members below
// need them. The casts come first: the adaptors use them. Object pointers cross the stack by value, so users
// of the interface get the complete LuaObject as well.
#include <framework/lua/luavaluecasts.h>

#include <framework/lua/luabinder.h>

#include <framework/lua/luaobject.h>

template <typename C, typename B> void LuaInterface::registerClass()
{
    registerClass(stdext::demangle_type<C>(), stdext::demangle_type<B>());
}

template <typename C>
void LuaInterface::registerClassMemberFunction(const std::string& name, const LuaCppFunction& function)
{
    registerClassMemberFunction(stdext::demangle_type<C>(), name, function);
}

template <typename C>
void LuaInterface::registerClassStaticFunction(const std::string& name, const LuaCppFunction& function)
{
    registerClassStaticFunction(stdext::demangle_type<C>(), name, function);
}

template <typename C>
void LuaInterface::registerClassMemberField(const std::string& field, const LuaCppFunction& getter,
                                            const LuaCppFunction& setter)
{
    registerClassMemberField(stdext::demangle_type<C>(), field, getter, setter);
}

template <typename C, typename F> void LuaInterface::bindClassStaticFunction(const std::string& name, const F& function)
{
    registerClassStaticFunction<C>(name, luabinder::bind_fun(function));
}

template <typename F>
void LuaInterface::bindClassStaticFunction(const std::string& className, const std::string& name, const F& function)
{
    registerClassStaticFunction(className, name, luabinder::bind_fun(function));
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindClassMemberFunction(const std::string& name, R (FC::*function)(Args...))
{
    bindClassMemberFunction<C>(stdext::demangle_type<C>(), name, function);
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindClassMemberFunction(const std::string& name, R (FC::*function)(Args...) const)
{
    bindClassMemberFunction<C>(stdext::demangle_type<C>(), name, function);
}

template <typename C, typename FC>
void LuaInterface::bindClassMemberFunction(const std::string& name, int (FC::*function)(LuaInterface*))
{
    registerClassMemberFunction<C>(name, luabinder::bind_mem_fun<C>(function));
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindClassMemberFunction(const std::string& className, const std::string& name,
                                           R (FC::*function)(Args...))
{
    registerClassMemberClosure(className, name, &luaMemberCallback<C, R, R (FC::*)(Args...), Args...>, &function,
                               sizeof function);
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindClassMemberFunction(const std::string& className, const std::string& name,
                                           R (FC::*function)(Args...) const)
{
    registerClassMemberClosure(className, name, &luaMemberCallback<C, R, R (FC::*)(Args...) const, Args...>, &function,
                               sizeof function);
}

template <typename F> int LuaInterface::runNativeFunction(lua_State* state, const F& function)
{
    int results = 0;
    if(!callNativeFunction(state, function, results))
        lua_error(state); // the message is on the stack, and nothing native is left alive in this frame
    return results;
}

template <typename F> bool LuaInterface::callNativeFunction(lua_State* state, const F& function, int& results)
{
    const NativeCallScope scope(state);

    // What was caught, as plain text: the Lua work below runs after the handler has been left.
    std::string failure;
    const char* prefix = "";
    try {
        results = function(&g_lua);
        return true;
    } catch(const stdext::exception& e) {
        prefix = "C++ call failed: ";
        failure = e.what();
    } catch(const std::exception& e) {
        prefix = "C++ std::exception: ";
        failure = e.what();
    } catch(...) {
        // A Lua error raised inside (lua_error, a failing API call) is a foreign exception without a native
        // exception object: it goes on unwinding to its protected call.
        if(!std::current_exception())
            throw;
        failure = "unknown C++ exception in callback";
    }
    pushNativeFailure(state, prefix, failure);
    return false;
}

template <typename C, typename R, typename F, typename... Args> int LuaInterface::luaMemberCallback(lua_State* L)
{
    F function;
    std::memcpy(static_cast<void*>(&function), lua_touserdata(L, lua_upvalueindex(1)), sizeof function);
    return runNativeFunction(
        L, [function](LuaInterface* lua) { return luabinder::detail::callMember<C, R, Args...>(lua, function); });
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& name, R (FC::*function)(Args...),
                                         C* instance)
{
    registerClassStaticFunction(global, name,
                                luabinder::bind_fun(luabinder::make_mem_func_singleton(function, instance)));
}

template <typename C, typename R, typename FC, typename... Args>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& name,
                                         R (FC::*function)(Args...) const, C* instance)
{
    registerClassStaticFunction(global, name,
                                luabinder::bind_fun(luabinder::make_mem_func_singleton(function, instance)));
}

template <typename F> void LuaInterface::bindGlobalFunction(const std::string& name, const F& function)
{
    registerGlobalFunction(name, luabinder::bind_fun(function));
}

template <typename T> T LuaInterface::castValue(int index)
{
    T value{};
    if(!luavalue_cast(index, value))
        throw LuaBadValueCastException(typeName(index), stdext::demangle_type<T>());
    return value;
}

template <typename T> T LuaInterface::polymorphicPop()
{
    T value = castValue<T>(-1);
    pop(1);
    return value;
}

template <typename... Args>
void LuaInterface::callGlobalField(const std::string& global, const std::string& field, const Args&... args)
{
    // Without a Lua state (tools, before start-up, after shut-down) there is nobody to tell.
    if(!L)
        return;
    getGlobalField(global, field);
    if(isNil()) {
        pop(1);
        return;
    }
    // A comma fold pushes the arguments in order; the operands of + are unsequenced.
    int numArgs = 0;
    ((numArgs += push_luavalue(args)), ...);
    pop(signalCall(numArgs, -1));
}
