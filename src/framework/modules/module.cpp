/*
 * Loads and unloads script modules described by markup nodes. Reading a node fills the lists and
 * hook sources that loading then works through: dependencies, scripts, the load hook and finally
 * the modules to load later. Each module holds a reference to one Lua table, which serves as its
 * entry in package.loaded and, when sandboxed, as the global environment of its code. Unloading
 * runs the unload hook and empties that table but keeps the reference, so the same object can be
 * loaded again.
 */
#include <framework/modules/module.h>

#include <framework/core/logger.h>
#include <framework/document/krmlnode.h>
#include <framework/modules/modulemanager.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>

namespace {

// A null node gives an empty list, so callers can pass an absent child straight in.
std::list<std::string> listValues(const KRMLNodePtr& node)
{
    std::list<std::string> values;
    if(node)
        for(const KRMLNodePtr& item : node->children())
            values.push_back(item->value());
    return values;
}

}

// The state's id is stored with the reference because the number has a meaning only in the state
// that issued it.
Module::Module(const std::string& name)
    : m_sandboxEnv(g_lua.newSandboxEnv()), m_sandboxState(g_lua.getStateId()), m_name(name)
{
}

Module::~Module()
{
    // A reference of a state closed since means nothing in the current one.
    if(m_sandboxState == g_lua.getStateId())
        g_lua.unref(m_sandboxEnv);
}

void Module::discover(const KRMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "none");
    m_author = moduleNode->valueAt<std::string>("author", "none");
    m_website = moduleNode->valueAt<std::string>("website", "none");
    m_version = moduleNode->valueAt<std::string>("version", "none");
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    // Splicing appends to the list, whereas the plain settings above are overwritten.
    m_dependencies.splice(m_dependencies.end(), listValues(moduleNode->get("dependencies")));
    m_loadLaterModules.splice(m_loadLaterModules.end(), listValues(moduleNode->get("load-later")));
    if(const KRMLNodePtr scripts = moduleNode->get("scripts"))
        for(const std::string& script : listValues(scripts))
            m_scripts.push_back(stdext::resolve_path(script, scripts->source()));

    const auto readHook = [&moduleNode](const std::string& tag, std::string& source, std::string& chunk) {
        const KRMLNodePtr node = moduleNode->get(tag);
        source = node ? node->value() : std::string();
        // Lua shows a chunk name that starts with "@" as a file name, so hook errors point to the
        // markup source and tag. A missing hook leaves both strings empty, which runHook skips.
        chunk = node ? "@" + node->source() + ":[" + node->tag() + "]" : std::string();
    };
    readHook("@onLoad", m_loadHook, m_loadHookChunk);
    readHook("@onUnload", m_unloadHook, m_unloadHookChunk);
}

bool Module::load()
{
    if(m_loaded)
        return true;

    try {
        // Registered before any script runs, so a require of this module's name from its own
        // scripts yields the sandbox table.
        setPackageLoaded(true);
        loadDependencies();
        // Switched only after the dependencies: a sandboxed dependency ends its own load on the
        // main globals, which would undo an earlier switch.
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);
        runScripts();
        runHook(m_loadHook, m_loadHookChunk);
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());
    } catch(const stdext::exception& e) {
        setPackageLoaded(false);
        // The main globals, not whatever was current before: a sandboxed module loaded from another one's
        // script leaves the rest of that script on the main globals.
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());
        g_logger.error(stdext::format("Unable to load module '%s': %s", m_name, e.what()));
        return false;
    }

    // Set before the later modules load: one that depends on this module then finds it loaded
    // instead of starting it again.
    m_loaded = true;
    g_logger.debug(stdext::format("Loaded module '%s'", m_name));
    g_modules.updateModuleLoadOrder(ModulePtr(this));
    loadLaterModules();
    return true;
}

void Module::loadDependencies()
{
    for(const std::string& name : m_dependencies) {
        if(name == m_name)
            throw stdext::exception("cannot depend on itself");
        const ModulePtr dependency = g_modules.getModule(name);
        if(!dependency)
            throw stdext::exception(stdext::format("dependency '%s' was not found", name));
        // Checked before loading, since m_loaded is still false here and a cycle would recurse
        // without end. If A needs B, B needs C and C needs A, loading A stops at B.
        if(dependency->hasDependency(m_name, true))
            throw stdext::exception(stdext::format("dependency '%s' is recursively depending on itself", name));
        if(!dependency->isLoaded() && !dependency->load())
            throw stdext::exception(stdext::format("dependency '%s' has failed to load", name));
    }
}

void Module::runScripts()
{
    // The scripts get no environment of their own here; they rely on the global one that load has
    // set.
    for(const std::string& script : m_scripts) {
        g_lua.loadScript(script);
        g_lua.safeCall(0, 0);
    }
}

void Module::runHook(const std::string& source, const std::string& chunkName)
{
    if(source.empty())
        return;
    g_lua.loadBuffer(source, chunkName);
    if(m_sandboxed) {
        // The sandbox is pushed above the loaded chunk and becomes its environment before the
        // call.
        g_lua.getRef(m_sandboxEnv);
        g_lua.setEnv();
    }
    g_lua.safeCall(0, 0);
}

void Module::loadLaterModules()
{
    // A missing or failing module here doesn't affect the result of load, which has already
    // succeeded.
    for(const std::string& name : m_loadLaterModules) {
        const ModulePtr module = g_modules.getModule(name);
        if(!module)
            g_logger.error(stdext::format("Unable to find module '%s' required by '%s'", name, m_name));
        else if(!module->isLoaded())
            module->load();
    }
}

void Module::unload()
{
    if(!m_loaded)
        return;

    try {
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);
        runHook(m_unloadHook, m_unloadHookChunk);
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());
    } catch(const stdext::exception& e) {
        if(m_sandboxed)
            g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());
        g_logger.error(stdext::format("Unable to unload module '%s': %s", m_name, e.what()));
    }

    // Emptied only after the hook, which may still use the module's globals, and even if the hook
    // failed.
    g_lua.getRef(m_sandboxEnv);
    g_lua.clearTable();
    g_lua.pop();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(ModulePtr(this));
}

bool Module::reload()
{
    unload();
    return load();
}

void Module::setPackageLoaded(bool loaded)
{
    g_lua.getGlobalField("package", "loaded");
    if(loaded)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
    // Assigning nil removes the entry, so a later require no longer finds the module there.
    g_lua.setField(m_name);
    g_lua.pop();
}

bool Module::hasDependency(const std::string& name, bool recursive) const
{
    if(std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    if(!recursive)
        return false;
    std::list<std::string> visited{m_name};
    return searchDependency(name, visited);
}

bool Module::searchDependency(const std::string& name, std::list<std::string>& visited) const
{
    for(const std::string& dependencyName : m_dependencies) {
        // Compared before the visited check, so a search for the starting module's own name can
        // still succeed through a cycle.
        if(dependencyName == name)
            return true;
        if(std::find(visited.begin(), visited.end(), dependencyName) != visited.end())
            continue;
        // The list is shared by the whole recursion, so each name is expanded at most once and
        // cycles end.
        visited.push_back(dependencyName);
        if(const ModulePtr dependency = g_modules.getModule(dependencyName))
            if(dependency->searchDependency(name, visited))
                return true;
    }
    return false;
}

bool Module::isDependent() const
{
    // Counts direct dependencies of loaded modules only.
    for(const ModulePtr& module : g_modules.getModules())
        if(module->isLoaded() && module->hasDependency(m_name))
            return true;
    return false;
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(m_sandboxEnv);
    // The number of values pushed for Lua.
    return 1;
}
