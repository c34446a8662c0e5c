/*
 * Turns .krmod descriptors into Module objects and drives their loading, unloading and reloading.
 * discoverModules walks the folders and queues the auto-load modules by priority, and
 * autoLoadModules later works through that queue. The list and the queue share the same module
 * objects, so a descriptor read again updates the object already known under its name. Loops that
 * call into modules walk a copy, because module code can change the list or queue meanwhile.
 */
#include <framework/modules/modulemanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <list>

ModuleManager g_modules;

void ModuleManager::discoverModules()
{
    // Only the queue is rebuilt; modules already in the list stay there and are found again by
    // name.
    m_autoLoadModules.clear();
    for(const std::string& folder : g_resources.listDirectoryFiles("/")) {
        for(const std::string& file : g_resources.listDirectoryFiles("/" + folder)) {
            if(!g_resources.isFileType(file, "krmod"))
                continue;
            // A descriptor that fails gives null after logging, and the scan goes on with the next
            // file.
            const ModulePtr module = discoverModule("/" + folder + "/" + file);
            if(module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    try {
        const KRMLNodePtr moduleNode = KRMLDocument::parse(moduleFile, true)->at("Module");
        const std::string name = moduleNode->at("name")->value();
        ModulePtr module = getModule(name);
        if(module) {
            module->discover(moduleNode);
            return module;
        }
        module = ModulePtr(new Module(name));
        module->discover(moduleNode);
        // Listed only after discover succeeded, so a new module whose descriptor throws does not
        // get into the list.
        m_modules.push_back(module);
        return module;
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to discover module from file '%s': %s", moduleFile, e.what()));
        return nullptr;
    }
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // A copy: a module's scripts may discover modules again, which rebuilds the queue.
    const std::multimap<int, ModulePtr> queue = m_autoLoadModules;
    for(const auto& [priority, module] : queue) {
        // The map iterates in ascending priority, so the first entry above the limit ends the
        // walk: with 5, 100 and 9999 queued, a limit of 99 loads only the first.
        if(priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& moduleName)
{
    const ModulePtr module = getModule(moduleName);
    if(!module || !module->load())
        g_logger.fatal(stdext::format("Unable to load '%s' module", moduleName));
}

void ModuleManager::unloadModules()
{
    for(const ModulePtr& module : getModules())
        module->unload();
}

void ModuleManager::reloadModules()
{
    std::deque<ModulePtr> toLoad;
    // A module still held by a loaded dependent waits for a later pass; the deepest dependencies end up in
    // front, so they load first.
    for(int pass = 0; pass < 10; ++pass) {
        for(const ModulePtr& module : getModules()) {
            if(module->isLoaded() && module->isReloadable() && !module->isDependent()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    for(const ModulePtr& module : toLoad)
        module->load();
}

void ModuleManager::clear()
{
    // Drops the references without running unload; unloadModules has to come first if the unload
    // hooks are to run.
    m_modules.clear();
    m_autoLoadModules.clear();
}

ModulePtr ModuleManager::getModule(const std::string& moduleName) const
{
    const auto it = std::find_if(m_modules.begin(), m_modules.end(),
                                 [&moduleName](const ModulePtr& module) { return module->getName() == moduleName; });
    return it != m_modules.end() ? *it : nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    // A module not in the list yet is simply inserted, so this also registers it.
    const auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if(it != m_modules.end())
        m_modules.erase(it);
    if(module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}
