#pragma once

#include <framework/util/stdext/shared_object.h>

#include <functional>

class LuaInterface;
class LuaObject;
class LuaException;
class LuaBadNumberOfArgumentsException;
class LuaBadValueCastException;

using LuaObjectPtr = stdext::shared_object_ptr<LuaObject>;
// A native function as Lua sees it: reads its arguments from the interface's stack, pushes its results and
// returns their number.
using LuaCppFunction = std::function<int(LuaInterface*)>;
