#pragma once

#include <framework/modules/module.h>

#include <deque>
#include <map>
#include <string>

// The registry of every module: finds their descriptors in the virtual file system, keeps the queue of
// modules to load automatically and the list of all modules in loading order (loaded ones in front, the
// latest first), which is what lets unloadModules undo the loads in reverse. Lua drives it from init.lua;
// the application unloads and clears it at shutdown. Logic thread only.
class ModuleManager {
public:
    // Empties the auto-load queue and discovers every .krmod file exactly one folder below the root.
    void discoverModules();
    // Reads one descriptor into a new module, or into the known module of that name; empty on failure,
    // which is logged.
    ModulePtr discoverModule(const std::string& moduleFile);
    // Loads the queued modules, lowest priority first, up to and including maxPriority. Entries stay queued.
    void autoLoadModules(int maxPriority);
    // A module that is missing or fails to load ends the program.
    void ensureModuleLoaded(const std::string& moduleName);
    // Most recently loaded first; dependents are not asked.
    void unloadModules();
    // Unloads what can be reloaded, dependents before their dependencies, then loads it all back.
    void reloadModules();
    void clear();

    ModulePtr getModule(const std::string& moduleName) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }

    // Moves the module to the front of the list when it is loaded, to the back when it is not.
    void updateModuleLoadOrder(const ModulePtr& module);

private:
    std::deque<ModulePtr> m_modules;
    // Equal priorities keep the order they were queued in.
    std::multimap<int, ModulePtr> m_autoLoadModules;
};

extern ModuleManager g_modules;
