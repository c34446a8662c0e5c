// Style and UI loader: any text either builds a widget tree under the root or is refused with a logged error
// and leaves the root and the style registry as they were. No window and no GPU: widgets only lay out.
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Lua in style files ("!", "@" and "&" keys) runs as it would in the client, but boundedly: without the
// compiler every instruction counts, so a loop in an input ends in a Lua error, and nothing can leave the
// process or touch files (the debug library stays: the engine builds its tracebacks with it). Only code read
// from the input is stopped: the loader always calls it protected, while the client's own Lua may run
// unprotected (a metamethod read by the engine, say).
void instructionLimit(lua_State* L, lua_Debug* ar)
{
    if(lua_getinfo(L, "S", ar) && std::string_view(ar->source).starts_with("@[string]:"))
        luaL_error(L, "instruction limit");
}

// A fresh Lua state and UI manager for each input, so that nothing one input leaves reaches the next and every
// widget and Lua value it made is freed by the end of the run (the leak checker sees them go).
void start()
{
    g_lua.init();
    registerUIManagerLuaFunctions();
    registerUIWidgetLuaFunctions();
    g_lua.runBuffer("jit.off() os = nil io = nil require = nil package = nil", "fuzz");
    lua_sethook(g_lua.getLuaState(), instructionLimit, LUA_MASKCOUNT, 100000);
    g_ui.init();
    g_ui.resize(Size(800, 600));
    g_dispatcher.poll();
}

void stop()
{
    g_ui.terminate();
    g_dispatcher.poll();
    g_lua.terminate();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The logger writes every refused file to the standard output.
    std::cout.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const UIWidgetPtr root = g_ui.getRootWidget();

        g_ui.importStyleFromString(text);
        g_ui.clearStyles();

        const int children = root->getChildCount();
        const UIWidgetPtr widget = g_ui.loadUIFromString(text, root);
        if(!widget && root->getChildCount() != children)
            std::abort();
        // Deferred layout and geometry work runs as it would in the next frames.
        g_dispatcher.poll();
    }
    stop();
    return 0;
}
