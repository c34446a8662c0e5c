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

namespace {

// Lua in style files ("!", "@" and "&" keys) runs as it would in the client, but boundedly: without the
// compiler every instruction counts, so a loop in an input ends in a Lua error, and nothing can leave the
// process or touch files.
void instructionLimit(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction limit");
}

void startOnce()
{
    static bool started = false;
    if(started)
        return;
    started = true;
    // The logger writes every refused file to the standard output.
    std::cout.rdbuf(nullptr);
    g_lua.init();
    registerUILuaFunctions();
    g_lua.runBuffer("jit.off() os = nil io = nil debug = nil require = nil package = nil", "fuzz");
    lua_sethook(g_lua.getLuaState(), instructionLimit, LUA_MASKCOUNT, 100000);
    g_ui.init();
    g_ui.resize(Size(800, 600));
    g_dispatcher.poll();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startOnce();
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
    if(widget)
        widget->destroy();
    root->destroyChildren();
    g_ui.clearStyles();
    g_dispatcher.poll();
    return 0;
}
