#include <framework/lua/luainterface.h>

#include <framework/core/logger.h>
#include <framework/lua/luaobject.h>
#include <framework/util/stdext/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>

namespace {

// Callback names are few and raised over and over: their Lua strings are kept in the registry, so raising a
// callback interns no text. One entry per slot, picked by the length and three characters of the name; an
// entry of a closed state is stale and simply replaced.
struct KeptName {
    std::string text;
    int ref = LUA_NOREF;
    unsigned state = 0;
};
std::array<KeptName, 64> s_keptNames;

[[gnu::noinline]] void keepName(lua_State* L, unsigned state, std::string_view name, KeptName& kept)
{
    lua_pushlstring(L, name.data(), name.size());
    if(kept.state == state && kept.ref != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, kept.ref);
    lua_pushvalue(L, -1);
    kept.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    kept.text = name;
    kept.state = state;
}

// Callback names are short: compared in place rather than through the library's memcmp.
inline bool sameText(const char* a, const char* b, std::size_t size)
{
    if(size >= 8) {
        for(std::size_t i = 0; i + 8 <= size; i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if(x != y)
                return false;
        }
        std::uint64_t x, y;
        std::memcpy(&x, a + size - 8, 8);
        std::memcpy(&y, b + size - 8, 8);
        return x == y;
    }
    for(std::size_t i = 0; i < size; ++i)
        if(a[i] != b[i])
            return false;
    return true;
}

inline void pushKeptName(lua_State* L, unsigned state, std::string_view name)
{
    const std::size_t size = name.size();
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
    const std::size_t slot = size == 0 ? 0 : (size * 131 + at(0) * 31 + at(size / 2) * 7 + at(size - 1)) % 64;
    KeptName& kept = s_keptNames[slot];
    // A stale entry has another state's id, and a fresh one no reference.
    if(kept.state == state && kept.ref != LUA_NOREF && kept.text.size() == size &&
       sameText(kept.text.data(), name.data(), size)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, kept.ref);
        return;
    }
    keepName(L, state, name, kept);
}

// Every method call from Lua passes through the __index event, which looks for a property accessor first;
// short accessor names are put together in a buffer on the native stack.
constexpr std::size_t MaxAccessorName = 256;
constexpr std::size_t AccessorPrefixLength = 4; // "get_" or "set_"

// Makes the key at the index text in place: a number becomes its Lua text, any other non-string key the
// empty text.
void keyToText(lua_State* L, int keyIndex)
{
    if(lua_type(L, keyIndex) == LUA_TSTRING || lua_tolstring(L, keyIndex, nullptr))
        return;
    lua_pushlstring(L, "", 0);
    lua_replace(L, keyIndex);
}

// Pushes prefix + the text key at the index.
void pushAccessorName(lua_State* L, const char* prefix, int keyIndex)
{
    std::size_t length = 0;
    const char* key = lua_tolstring(L, keyIndex, &length);
    if(length + AccessorPrefixLength <= MaxAccessorName) {
        char name[MaxAccessorName];
        std::memcpy(name, prefix, AccessorPrefixLength);
        std::memcpy(name + AccessorPrefixLength, key, length);
        lua_pushlstring(L, name, length + AccessorPrefixLength);
    } else {
        lua_pushstring(L, prefix);
        lua_pushvalue(L, keyIndex);
        lua_concat(L, 2);
    }
}

}

void LuaInterface::registerRootClass()
{
    registerClass("LuaObject", "LuaObject");
    bindClassMemberFunction<LuaObject>("getUseCount", &LuaObject::getUseCount);
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction<LuaObject>("getFieldsTable", [](LuaInterface* lua) {
        const LuaObjectPtr object = lua->popObject();
        if(object)
            object->luaGetFieldsTable();
        else
            lua->pushNil();
        return 1;
    });
}

void LuaInterface::registerClass(const std::string& className, const std::string& baseClass)
{
    newTable();
    pushValue();
    setGlobal(className);
    const int methods = getTop();

    newTable();
    pushValue();
    setGlobal(className + "_fieldmethods");
    const int fieldmethods = getTop();

    newTable();
    pushValue();
    setGlobal(className + "_mt");
    const int metatable = getTop();

    pushValue(methods);
    pushValue(fieldmethods);
    pushCFunction(&LuaInterface::luaObjectGetEvent, 2);
    setField("__index", metatable);
    pushValue(methods);
    pushValue(fieldmethods);
    pushCFunction(&LuaInterface::luaObjectSetEvent, 2);
    setField("__newindex", metatable);
    pushCFunction(&LuaInterface::luaObjectEqualEvent);
    setField("__eq", metatable);
    pushCFunction(&LuaInterface::luaObjectCollectEvent);
    setField("__gc", metatable);
    pushValue(methods);
    setField("methods", metatable);
    pushValue(fieldmethods);
    setField("fieldmethods", metatable);

    // Only userdata carrying one of these metatables are taken for objects. The registry keeps the metatable
    // for the state's life, so no other table can come to have its address.
    m_classMetatables.insert(lua_topointer(L, metatable));
    pushValue(metatable);
    ref();

    // Any property stored into a class marks the state as having some: until then, reading an object's key
    // skips the property lookup, the usual case.
    newTable();
    pushCFunction(&LuaInterface::luaFieldMethodsSetEvent);
    setField("__newindex");
    if(!className.empty() && className != "LuaObject") {
        // Inheritance by lookup: a missing method or property is searched in the base's tables.
        getGlobal(baseClass + "_fieldmethods");
        setField("__index");

        newTable();
        getGlobal(baseClass);
        setField("__index");
        setMetatable(methods);
    }
    setMetatable(fieldmethods);
    pop(3);
    traceRegistration(RegistrationStep::Class, className, baseClass);
}

void LuaInterface::registerSingletonClass(const std::string& name)
{
    newTable();
    setGlobal(name);
    traceRegistration(RegistrationStep::Singleton, name, {});
}

void LuaInterface::registerClassMemberFunction(const std::string& className, const std::string& name,
                                               const LuaCppFunction& function)
{
    registerClassStaticFunction(className, name, function);
}

void LuaInterface::registerClassStaticFunction(const std::string& className, const std::string& name,
                                               const LuaCppFunction& function)
{
    getGlobal(className);
    if(!isTable()) {
        pop();
        throw stdext::exception(
            stdext::format("cannot bind '%s': class or singleton '%s' is not registered", name, className));
    }
    pushCppFunction(function);
    setField(name);
    pop();
    traceRegistration(RegistrationStep::Function, className, name);
}

void LuaInterface::registerClassMemberClosure(const std::string& className, const std::string& name,
                                              lua_CFunction function, const void* data, std::size_t size)
{
    getGlobal(className);
    if(!isTable()) {
        pop();
        throw stdext::exception(
            stdext::format("cannot bind '%s': class or singleton '%s' is not registered", name, className));
    }
    std::memcpy(lua_newuserdata(L, size), data, size);
    lua_pushcclosure(L, function, 1);
    setField(name);
    pop();
    traceRegistration(RegistrationStep::Function, className, name);
}

void LuaInterface::registerClassMemberField(const std::string& className, const std::string& field,
                                            const LuaCppFunction& getter, const LuaCppFunction& setter)
{
    getGlobal(className + "_fieldmethods");
    if(!isTable()) {
        pop();
        throw stdext::exception(
            stdext::format("cannot bind field '%s': class '%s' is not registered", field, className));
    }
    if(getter) {
        pushCppFunction(getter);
        setField(stdext::format("get_%s", field));
    }
    if(setter) {
        pushCppFunction(setter);
        setField(stdext::format("set_%s", field));
    }
    pop();
}

void LuaInterface::registerGlobalFunction(const std::string& name, const LuaCppFunction& function)
{
    pushCppFunction(function);
    setGlobal(name);
    traceRegistration(RegistrationStep::Global, {}, name);
}

void LuaInterface::pushObject(const LuaObjectPtr& object)
{
    pushObject(object.get());
}

void LuaInterface::pushObject(LuaObject* object)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectsRef);
    const int slot = object->hasFieldsTable() ? object->getFieldsTableRef() : 0;
    if(slot > 0) {
        lua_rawgeti(L, -1, slot);
        if(lua_type(L, -1) != LUA_TNIL) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if(lua_type(L, -1) != LUA_TNIL) {
        if(slot > 0) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, -3, slot);
        }
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);

    auto* block = static_cast<ObjectBlock*>(newUserdata(sizeof(ObjectBlock)));
    block->object = object;
    block->mark = m_objectMark | StrippedMark;
    object->add_ref();
    ++m_totalObjRefs;

    object->luaGetMetatable();
    if(isNil())
        g_logger.fatal(
            stdext::format("metatable for class '%s' not found, did you bind the C++ class?", object->getClassName()));
    setMetatable(-2);
    block->mark = m_objectMark;

    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    if(slot > 0) {
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, slot);
    }
    lua_remove(L, -2);
}

LuaInterface::ObjectCall LuaInterface::pushObjectCall(LuaObject* object, std::string_view field)
{
    const int base = lua_gettop(L) + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    if(m_hasFieldMethods)
        return pushObjectCallFurther(object, field, base);
    // With no class property to look at first, callbacks mostly live in the object's own fields: that table
    // answers alone when it holds the field. The frame is then handler, objects table, fields table, callee,
    // object: everything stays where it was pushed, and the call's end drops it at once.
    const int fieldsRef = object->getFieldsTableRef();
    if(fieldsRef < 0 || object->getFieldsTableState() != m_stateId)
        return pushObjectCallFurther(object, field, base);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectsRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
    pushKeptName(L, m_stateId, field);
    lua_gettable(L, base + 2);
    const int type = lua_type(L, base + 3);
    if(type == LUA_TNIL) {
        lua_settop(L, base);
        return pushObjectCallFurther(object, field, base);
    }
    // The object's userdata, kept under the fields table's slot while Lua holds it.
    lua_rawgeti(L, base + 1, fieldsRef);
    if(lua_type(L, base + 4) == LUA_TNIL) [[unlikely]] {
        lua_settop(L, base + 3);
        pushObject(object);
    }
    return {base, base + 3, type == LUA_TFUNCTION};
}

// The other lookups, out of line so that the usual one above stays short; the handler is pushed at base.
LuaInterface::ObjectCall LuaInterface::pushObjectCallFurther(LuaObject* object, std::string_view field, int base)
{
    if(!m_hasFieldMethods) {
        // Only the class's methods can answer. They are asked before the object reaches Lua, so a callback
        // nobody defines costs neither a userdata nor its lookup: every mouse move asks every visible widget.
        object->luaGetMetatable();
        if(lua_type(L, -1) == LUA_TTABLE) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_methodsKeyRef);
            lua_rawget(L, -2);
            pushKeptName(L, m_stateId, field);
            lua_gettable(L, -2);
            const int type = lua_type(L, -1);
            if(type == LUA_TNIL) {
                lua_settop(L, base - 1);
                return {};
            }
            lua_replace(L, base + 1);
            lua_settop(L, base + 1);
            pushObject(object);
            return {base, base + 1, type == LUA_TFUNCTION};
        }
        lua_pop(L, 1);
    }
    pushObject(object);
    pushKeptName(L, m_stateId, field);
    pushObjectIndex(object, base + 1, base + 2, 0, 0);
    const int type = lua_type(L, -1);
    if(type == LUA_TNIL) {
        lua_settop(L, base - 1);
        return {};
    }
    // Callee below the object.
    lua_replace(L, base + 2);
    lua_insert(L, base + 1);
    return {base, base + 1, type == LUA_TFUNCTION};
}

void LuaInterface::pushClassTable(int objectIndex, int keyRef)
{
    lua_getmetatable(L, objectIndex);
    lua_rawgeti(L, LUA_REGISTRYINDEX, keyRef);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void LuaInterface::pushObjectIndex(LuaObject* object, int objectIndex, int keyIndex, int methodsIndex,
                                   int fieldmethodsIndex)
{
    // Lookups go through the tables' own __index chains, so base classes' entries are found too.
    keyToText(L, keyIndex);
    if(m_hasFieldMethods) {
        pushAccessorName(L, "get_", keyIndex);
        if(fieldmethodsIndex != 0)
            lua_gettable(L, fieldmethodsIndex);
        else {
            pushClassTable(objectIndex, m_fieldmethodsKeyRef);
            lua_insert(L, -2);
            lua_gettable(L, -2);
            lua_remove(L, -2);
        }
        if(!lua_isnil(L, -1)) {
            lua_pushvalue(L, objectIndex);
            signalCall(1, 1);
            return;
        }
        lua_pop(L, 1);
    }

    object->luaGetFieldsTable();
    if(!lua_isnil(L, -1)) {
        lua_pushvalue(L, keyIndex);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if(!lua_isnil(L, -1))
            return;
    }
    lua_pop(L, 1);

    lua_pushvalue(L, keyIndex);
    if(methodsIndex != 0)
        lua_gettable(L, methodsIndex);
    else {
        pushClassTable(objectIndex, m_methodsKeyRef);
        lua_insert(L, -2);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
}

void LuaInterface::pushCppFunction(const LuaCppFunction& function)
{
    auto* block = static_cast<LuaCppFunction**>(newUserdata(sizeof(LuaCppFunction*)));
    *block = nullptr;
    // The block owns its copy until Lua collects the closure.
    newTable();
    pushCFunction(&LuaInterface::luaCollectCppFunction);
    setField("__gc");
    setMetatable();
    *block = new LuaCppFunction(function);
    ++m_totalFuncRefs;
    pushCFunction(&LuaInterface::luaCppFunctionCallback, 1);
}

bool LuaInterface::isObject(int index)
{
    return objectBlock(index) != nullptr;
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    return LuaObjectPtr(objectAt(index));
}

void LuaInterface::pushNativeFailure(lua_State* state, const char* prefix, const std::string& failure)
{
    lua_settop(state, 0);
    g_lua.pushString(prefix + g_lua.traceback(failure, 0));
}

int LuaInterface::luaCppFunctionCallback(lua_State* L)
{
    const auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    return runNativeFunction(L, [function](LuaInterface* lua) {
        if(!function)
            throw std::bad_function_call();
        return (*function)(lua);
    });
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    lua_State* const callerState = g_lua.L;
    g_lua.L = L;
    auto* block = static_cast<LuaCppFunction**>(g_lua.popUserdata());
    if(block && *block) {
        delete *block;
        *block = nullptr;
        --g_lua.m_totalFuncRefs;
    }
    g_lua.L = callerState;
    return 0;
}

int LuaInterface::luaObjectGetEvent(lua_State* L)
{
    return runNativeFunction(L, [](LuaInterface* lua) {
        lua_settop(lua->L, 2);
        // The userdata stays at index 1 meanwhile, holding the object.
        LuaObject* object = lua->objectAt(1);
        // Only a collected object's userdata, reached again from a finalizer, or a foreign value handed to
        // the event directly.
        if(!object) {
            lua->pushNil();
            return 1;
        }
        lua->pushObjectIndex(object, 1, 2, lua_upvalueindex(1), lua_upvalueindex(2));
        return 1;
    });
}

int LuaInterface::luaObjectSetEvent(lua_State* L)
{
    return runNativeFunction(L, [](LuaInterface* lua) {
        lua_settop(lua->L, 3);
        const LuaObjectPtr object = lua->toObject(1);
        if(!object)
            return 0;

        keyToText(lua->L, 2);
        if(lua->m_hasFieldMethods) {
            pushAccessorName(lua->L, "set_", 2);
            lua->getTable(lua_upvalueindex(2));
            if(!lua->isNil()) {
                lua->pushValue(1);
                lua->pushValue(3);
                lua->signalCall(2, 0);
                return 0;
            }
            lua->pop();
        }

        object->luaSetField(lua->toString(2));
        return 0;
    });
}

int LuaInterface::luaDebugSetMetatable(lua_State* L)
{
    // The library's own check first, so that a refused call fails with the library's message.
    if(lua_type(L, 2) != LUA_TNIL && lua_type(L, 2) != LUA_TTABLE)
        luaL_argerror(L, 2, "nil or table expected");
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    for(int i = 1; i <= arguments; ++i)
        lua_pushvalue(L, i);
    lua_call(L, arguments, LUA_MULTRET);
    // An object's userdata is taken for one only while it carries a class metatable.
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, 1));
    if(block && lua_objlen(L, 1) == sizeof(ObjectBlock) && (block->mark & ~StrippedMark) == g_lua.m_objectMark) {
        bool classMetatable = false;
        if(lua_getmetatable(L, 1)) {
            classMetatable = g_lua.m_classMetatables.contains(lua_topointer(L, -1));
            lua_pop(L, 1);
        }
        block->mark = g_lua.m_objectMark | (classMetatable ? 0 : StrippedMark);
    }
    return lua_gettop(L) - arguments;
}

int LuaInterface::luaFieldMethodsSetEvent(lua_State* L)
{
    lua_settop(L, 3);
    lua_rawset(L, 1);
    g_lua.m_hasFieldMethods = true;
    return 0;
}

int LuaInterface::luaObjectEqualEvent(lua_State* L)
{
    return runNativeFunction(L, [](LuaInterface* lua) {
        const LuaObject* first = lua->objectAt(1);
        const bool equal = first && first == lua->objectAt(2);
        lua->pop(lua->getTop());
        lua->pushBoolean(equal);
        return 1;
    });
}

int LuaInterface::luaObjectCollectEvent(lua_State* L)
{
    return runNativeFunction(L, [](LuaInterface* lua) {
        LuaObject* object = lua->objectAt(1);
        if(object) {
            // Cleared first: a finalizer that reaches this userdata again finds no object.
            *static_cast<LuaObject**>(lua->toUserdata(1)) = nullptr;
            --lua->m_totalObjRefs;
            object->dec_ref();
        }
        lua->pop(lua->getTop());
        return 0;
    });
}
