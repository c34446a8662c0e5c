#pragma once

#include <framework/lua/luaobject.h>

// A GPU program as Lua sees it. The painter's effects are its only kind (PainterShaderProgram).
class ShaderProgram : public LuaObject {
public:
    ~ShaderProgram() override = default;
    // Whether the program has what it needs to be compiled.
    virtual bool link() { return false; }
};
