#include <framework/lua/luainterface.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

// The engine's own searchers (preload, then the Lua and C path searchers) take slots 1 to 4 and are asked
// first; every name they do not find reaches the program's searcher.
constexpr int ScriptLoaderSlot = 5;

// Source text: no control bytes but blanks and line ends. Encrypted bytes and compiled chunks have them.
bool looksLikeText(const std::string& bytes)
{
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && !std::isspace(byte)) || byte == 0x7F;
    });
}

// The name is the last argument given: the loaders read their arguments from the top of the stack down.
std::string popScriptName(LuaInterface* lua)
{
    if(lua->getTop() == 0)
        throw stdext::exception("a script name is expected");
    return lua->popString();
}

}

void LuaInterface::installScriptLoaders()
{
    pushCFunction(&LuaInterface::luaDofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::luaLoadfile);
    setGlobal("loadfile");
    pushCFunction(&LuaInterface::luaDofiles);
    setGlobal("dofiles");

    getGlobalField("package", "loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    rawSeti(ScriptLoaderSlot);
    pop();
}

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string path = fileName;
    if(!fileName.starts_with('/'))
        path = getCurrentSourcePath(0) + "/" + fileName;
    path = g_resources.guessFilePath(path, "lua");

    try {
        loadBuffer(g_resources.readFileContents(path, true, false, false), "@" + path);
    } catch(const stdext::exception&) {
        // Outside dev mode a plain-text script is decrypted into noise, which Lua reports as a baffling syntax
        // error (or is too short to decrypt at all): say what happened instead.
        if(g_resources.isDevMode() || !g_resources.fileExists(path) ||
           !looksLikeText(g_resources.readFileContents(path, false, false, true)))
            throw;
        throw LuaException(stdext::format("'%s' is plain text, but scripts are read as encrypted outside development "
                                          "mode, and development mode is off: %s",
                                          path, g_resources.getDevModeOffReason()),
                           0);
    }
}

void LuaInterface::runScript(const std::string& fileName)
{
    loadScript(fileName);
    safeCall(0, 0);
}

bool LuaInterface::safeRunScript(const std::string& fileName)
{
    try {
        runScript(fileName);
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load script '%s': %s", fileName, e.what()));
        return false;
    }
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    for(const std::string& name : g_resources.listDirectoryFiles(directory)) {
        const std::string path = directory + "/" + name;
        if(recursive && g_resources.directoryExists(path)) {
            loadFiles(path, true, contains);
            continue;
        }
        if(!g_resources.isFileType(name, "lua"))
            continue;
        if(!contains.empty() && name.find(contains) == std::string::npos)
            continue;

        loadScript(path);
        call(0, 0);
    }
}

void LuaInterface::loadBuffer(const std::string& buffer, const std::string& source)
{
    if(luaL_loadbuffer(L, buffer.data(), buffer.size(), source.c_str()) != 0)
        throw LuaException(popString(), 0);
}

void LuaInterface::runBuffer(const std::string& buffer, const std::string& source)
{
    loadBuffer(buffer, source);
    safeCall(0, 0);
}

void LuaInterface::loadFunction(const std::string& buffer, const std::string& source)
{
    if(buffer.empty()) {
        pushNil();
        return;
    }

    // A handler is either a whole function expression or the body of a function of the object it is
    // attached to, which it receives as self.
    const std::string code = buffer.starts_with("function")
                                 ? stdext::format("__func = %s", buffer)
                                 : stdext::format("__func = function(self)\n%s\nend", buffer);
    loadBuffer(code, source);
    safeCall(0, 0);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(const std::string& expression, const std::string& source)
{
    if(expression.empty()) {
        pushNil();
        return;
    }

    loadBuffer(stdext::format("__exp = (%s)", expression), source);
    safeCall(0, 0);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

template <typename F> int LuaInterface::runLoaderFunction(lua_State* state, const F& function)
{
    // What was caught, as plain text: the Lua error is raised once the handler and the frame are left.
    std::string failure;
    {
        const NativeCallScope scope(state);

        // Lua errors are foreign exceptions, not std::exception: they travel on to their protected call.
        try {
            return function(&g_lua);
        } catch(const std::exception& e) {
            failure = e.what();
        }
    }
    lua_pushlstring(state, failure.data(), failure.size());
    return lua_error(state);
}

int LuaInterface::luaDofile(lua_State* L)
{
    return runLoaderFunction(L, [](LuaInterface* lua) {
        const std::string name = popScriptName(lua);
        const int base = lua->getTop();
        lua->loadScript(name);
        // Unprotected: a runtime error of the script is the caller's Lua error, unchanged.
        lua->call(0, LUA_MULTRET);
        return lua->getTop() - base;
    });
}

int LuaInterface::luaLoadfile(lua_State* L)
{
    return runLoaderFunction(L, [](LuaInterface* lua) {
        lua->loadScript(popScriptName(lua));
        return 1;
    });
}

int LuaInterface::luaDofiles(lua_State* L)
{
    return runLoaderFunction(L, [](LuaInterface* lua) {
        std::string contains;
        bool recursive = false;
        if(lua->getTop() > 2)
            contains = lua->popString();
        if(lua->getTop() > 1)
            recursive = lua->popBoolean();
        const std::string directory = popScriptName(lua);
        lua->loadFiles(directory, recursive, contains);
        return 0;
    });
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    return runLoaderFunction(L, [](LuaInterface* lua) {
        const std::string name = lua->popString();
        std::string failure;
        try {
            lua->loadScript(name);
            return 1;
        } catch(const std::exception& e) {
            failure = e.what();
        }
        // require collects the searchers' answers into its own not-found error.
        lua->pushString("\n\t" + failure);
        return 1;
    });
}
