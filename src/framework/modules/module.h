#pragma once

#include <framework/document/declarations.h>
#include <framework/lua/luaobject.h>
#include <framework/modules/declarations.h>

#include <list>
#include <string>

// One Lua module: what its descriptor (a .krmod document) says, and the loading and unloading of its scripts.
// Every module has its own environment table, made once and only emptied on unload: sandboxed modules run
// their scripts and hooks with it as their global table, and while the module is loaded it is also what
// require of the module's name returns. Modules are made and found through g_modules. Logic thread only.
class Module : public LuaObject {
public:
    // Needs the Lua state: the environment table is made here.
    explicit Module(const std::string& name);
    ~Module() override;

    // Reads the "Module" node of a descriptor. Text fields and flags are replaced, the lists of dependencies,
    // scripts and load-later modules are appended to. The name is the manager's business and is not read.
    // A bad bool or int throws KRMLException.
    void discover(const KRMLNodePtr& moduleNode);

    // Loads the dependencies first, then runs the scripts and the load hook; true when the module is loaded
    // at the end. A failure is logged and leaves the module unloaded.
    bool load();
    // Runs the unload hook and forgets what the module kept in Lua. Dependents are not asked: callers that
    // must respect them check canUnload first.
    void unload();
    bool reload();

    // With recursive set, the dependencies known to g_modules are searched too, each module at most once.
    bool hasDependency(const std::string& name, bool recursive = false) const;
    // Some loaded module lists this one among its direct dependencies.
    bool isDependent() const;
    bool canReload() const { return m_reloadable && !isDependent(); }
    bool canUnload() const { return m_loaded && m_reloadable && !isDependent(); }

    // Pushes the environment table; for Lua.
    int getSandbox(LuaInterface* lua);

    bool isLoaded() const { return m_loaded; }
    bool isAutoLoad() const { return m_autoLoad; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }

private:
    // Throws stdext::exception with the reason a dependency cannot be had.
    void loadDependencies();
    void runScripts();
    // Compiles and runs a hook, inside the environment table when sandboxed.
    void runHook(const std::string& source, const std::string& chunkName);
    // package.loaded[name] = the environment table, or nil.
    void setPackageLoaded(bool loaded);
    void loadLaterModules();
    bool searchDependency(const std::string& name, std::list<std::string>& visited) const;

    bool m_loaded = false;
    bool m_autoLoad = false;
    bool m_reloadable = true;
    bool m_sandboxed = false;
    int m_autoLoadPriority = 9999;
    // Registry reference of the environment table, valid in the state m_sandboxState names.
    int m_sandboxEnv = LUA_NOREF;
    unsigned m_sandboxState = 0;
    // The chunk names point Lua errors at the descriptor line of the hook: "@/m/m.krmod:9:[@onLoad]".
    std::string m_loadHookChunk;
    std::string m_loadHook;
    std::string m_unloadHookChunk;
    std::string m_unloadHook;
    std::string m_name;
    std::string m_description = "none";
    std::string m_author = "none";
    std::string m_website = "none";
    std::string m_version = "none";
    std::list<std::string> m_dependencies;
    std::list<std::string> m_scripts;
    std::list<std::string> m_loadLaterModules;
};
