#pragma once

// Adaptors that turn typed native callables into native functions as Lua calls them: each resulting closure
// takes its arguments from the Lua stack, calls the callable and pushes its result.
//
// Include order as in luavaluecasts.h: declarations first, then luainterface.h, then the definitions.

#include <framework/lua/declarations.h>

#include <functional>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace luabinder {

// Fills the first N elements of the tuple from the top N stack values, the last element from the top.
template <int N> struct pack_values_into_tuple;

// The closure of a typed callable f with result R; Tuple holds f's decayed parameter types.
template <typename R, typename F, typename Tuple> LuaCppFunction bind_fun_specializer(const F& f);

template <typename R, typename... Args> LuaCppFunction bind_fun(const std::function<R(Args...)>& f);
template <typename R, typename... Args> LuaCppFunction bind_fun(R (*f)(Args...));
// Lambdas and other function objects with one, non-template call operator.
template <typename F>
requires requires
{
    &F::operator();
}
LuaCppFunction bind_fun(const F& f);

// A member function as a callable whose first parameter is the object, of class C (the class the function is
// bound on, which may derive from the one declaring it). An empty object pointer throws LuaException.
template <typename C, typename R, typename FC, typename... Args>
std::function<R(const stdext::shared_object_ptr<C>&, const Args&...)> make_mem_func(R (FC::*f)(Args...));
template <typename C, typename R, typename FC, typename... Args>
std::function<R(const stdext::shared_object_ptr<C>&, const Args&...)> make_mem_func(R (FC::*f)(Args...) const);

// bind_fun(make_mem_func<C>(f)) in one closure, without the intermediate callable: every method call from Lua
// goes through it.
template <typename C, typename R, typename FC, typename... Args> LuaCppFunction bind_member_fun(R (FC::*f)(Args...));
template <typename C, typename R, typename FC, typename... Args>
LuaCppFunction bind_member_fun(R (FC::*f)(Args...) const);

// A member function bound to one object that lives for the whole process.
template <typename C, typename R, typename FC, typename... Args>
std::function<R(const Args&...)> make_mem_func_singleton(R (FC::*f)(Args...), C* instance);
template <typename C, typename R, typename FC, typename... Args>
std::function<R(const Args&...)> make_mem_func_singleton(R (FC::*f)(Args...) const, C* instance);

// A member function that reads the stack itself (after the object is taken off it) and returns the number of
// results it pushed.
template <typename C, typename FC> LuaCppFunction bind_mem_fun(int (FC::*f)(LuaInterface*));

}

#include <framework/lua/luainterface.h>

namespace luabinder {

namespace detail {

// The call operator's signature of a function object.
template <typename T> struct call_signature;
template <typename R, typename F, typename... Args> struct call_signature<R (F::*)(Args...) const> {
    using function = std::function<R(Args...)>;
};
template <typename R, typename F, typename... Args> struct call_signature<R (F::*)(Args...)> {
    using function = std::function<R(Args...)>;
};

[[noreturn]] inline void throwNilObject()
{
    throw LuaException("failed to call a member function because the passed object is nil");
}

// The member function (of FC, const or not) called on an object of class C; an empty object throws.
template <typename C, typename R, typename... Args, typename F> auto memberCaller(F f)
{
    return [f](const stdext::shared_object_ptr<C>& object, const Args&... args) -> R {
        if(!object)
            throwNilObject();
        return (object.get()->*f)(args...);
    };
}

}

namespace detail {

// Reads the arguments where they lie, from the last to the first as the popping reader does, so that the first
// failing cast is the same.
template <typename Tuple, std::size_t... I>
void readArgumentsInPlace(Tuple& args, LuaInterface* lua, std::index_sequence<I...>)
{
    constexpr int last = static_cast<int>(sizeof...(I));
    ((std::get<last - 1 - I>(args) =
          lua->castValue<std::tuple_element_t<last - 1 - I, Tuple>>(last + 1 - static_cast<int>(I))),
     ...);
}

// The object of a member call, read without taking a count: its userdata stays at index 1 for the whole
// call, holding it. Null for nil, for an object of another class and for a collected one; a value that is
// no object at all fails as the typed cast does.
template <typename C> [[gnu::always_inline]] inline C* memberObject(LuaInterface* lua)
{
    LuaObject* base = lua->objectAt(1);
    if(!base) {
        if(!lua->isNil(1) && !lua->isObject(1))
            throw LuaBadValueCastException(lua->typeName(1), stdext::demangle_type<stdext::shared_object_ptr<C>>());
        return nullptr;
    }
    if(&typeid(*base) == &typeid(C))
        return static_cast<C*>(base);
    return dynamic_cast<C*>(base);
}

// The body of a member call: the stack is evened to the object and the arguments, which stay on it until
// the results are pushed above them.
template <typename C, typename R, typename... Args, typename F>
[[gnu::always_inline]] inline int callMember(LuaInterface* lua, F f)
{
    constexpr int N = static_cast<int>(sizeof...(Args)) + 1;
    // Missing arguments read as nil and extra ones are dropped.
    lua_State* L = lua->getLuaState();
    if(lua_gettop(L) != N)
        lua_settop(L, N);
    std::tuple<std::decay_t<Args>...> args{};
    readArgumentsInPlace(args, lua, std::index_sequence_for<Args...>());
    C* object = memberObject<C>(lua);
    if(!object)
        throwNilObject();
    if constexpr(std::is_void_v<R>) {
        std::apply([&](auto&... values) { (object->*f)(values...); }, args);
        return 0;
    } else
        return push_luavalue(std::apply([&](auto&... values) -> R { return (object->*f)(values...); }, args));
}

// bind_member_fun's closure.
template <typename C, typename R, typename... Args, typename F> LuaCppFunction memberSpecializer(F f)
{
    return [f](LuaInterface* lua) -> int { return callMember<C, R, Args...>(lua, f); };
}

}

template <int N> struct pack_values_into_tuple {
    template <typename Tuple> static void call(Tuple& tuple, LuaInterface* lua)
    {
        std::get<N - 1>(tuple) = lua->polymorphicPop<std::tuple_element_t<N - 1, Tuple>>();
        pack_values_into_tuple<N - 1>::call(tuple, lua);
    }
};

template <> struct pack_values_into_tuple<0> {
    template <typename Tuple> static void call(Tuple&, LuaInterface*) {}
};

template <typename R, typename F, typename Tuple> LuaCppFunction bind_fun_specializer(const F& f)
{
    return [f](LuaInterface* lua) -> int {
        constexpr int N = std::tuple_size_v<Tuple>;
        // Missing arguments read as nil and extra ones are dropped, so every reader below works at the top.
        int top = lua->getTop();
        for(; top < N; ++top)
            lua->pushNil();
        lua->pop(top - N);
        Tuple args{};
        pack_values_into_tuple<N>::call(args, lua);
        if constexpr(std::is_void_v<R>) {
            std::apply(f, args);
            return 0;
        } else
            return push_luavalue(std::apply(f, args));
    };
}

template <typename R, typename... Args> LuaCppFunction bind_fun(const std::function<R(Args...)>& f)
{
    return bind_fun_specializer<R, std::function<R(Args...)>, std::tuple<std::decay_t<Args>...>>(f);
}

template <typename R, typename... Args> LuaCppFunction bind_fun(R (*f)(Args...))
{
    return bind_fun(std::function<R(Args...)>(f));
}

template <typename F>
requires requires
{
    &F::operator();
}
LuaCppFunction bind_fun(const F& f)
{
    using Function = typename detail::call_signature<decltype(&F::operator())>::function;
    return bind_fun(Function(f));
}

template <typename C, typename R, typename FC, typename... Args>
std::function<R(const stdext::shared_object_ptr<C>&, const Args&...)> make_mem_func(R (FC::*f)(Args...))
{
    return detail::memberCaller<C, R, Args...>(f);
}

template <typename C, typename R, typename FC, typename... Args>
std::function<R(const stdext::shared_object_ptr<C>&, const Args&...)> make_mem_func(R (FC::*f)(Args...) const)
{
    return detail::memberCaller<C, R, Args...>(f);
}

template <typename C, typename R, typename FC, typename... Args> LuaCppFunction bind_member_fun(R (FC::*f)(Args...))
{
    return detail::memberSpecializer<C, R, Args...>(f);
}

template <typename C, typename R, typename FC, typename... Args>
LuaCppFunction bind_member_fun(R (FC::*f)(Args...) const)
{
    return detail::memberSpecializer<C, R, Args...>(f);
}

template <typename C, typename R, typename FC, typename... Args>
std::function<R(const Args&...)> make_mem_func_singleton(R (FC::*f)(Args...), C* instance)
{
    return [f, instance](const Args&... args) -> R { return (instance->*f)(args...); };
}

template <typename C, typename R, typename FC, typename... Args>
std::function<R(const Args&...)> make_mem_func_singleton(R (FC::*f)(Args...) const, C* instance)
{
    return [f, instance](const Args&... args) -> R { return (instance->*f)(args...); };
}

template <typename C, typename FC> LuaCppFunction bind_mem_fun(int (FC::*f)(LuaInterface*))
{
    return [f](LuaInterface* lua) -> int {
        const auto object = lua->castValue<stdext::shared_object_ptr<C>>(1);
        lua->remove(1);
        if(!object)
            detail::throwNilObject();
        return (object.get()->*f)(lua);
    };
}

}
