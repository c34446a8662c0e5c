#pragma once

#include "framework/lua/luachunk.h"

#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/modules/modulemanager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// A real Lua state over a temporary work directory mounted as the root of the virtual file system. Files are
// stored as shipped (encrypted behind a 20-byte prefix). Module scripts and hooks call note(text), which
// appends to the Lua list events, so a test reads back what ran and in which order.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("korin-modules-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        g_resources.init("korin");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.string(), true));
        g_resources.setScriptFolderProvider([] { return g_lua.getCurrentSourcePath(); });
        g_lua.init();
        g_lua.runBuffer("events = {} function note(text) events[#events + 1] = text end", "@test");
        // Lines still queued by an earlier test are delivered (to no one) before this test subscribes.
        g_dispatcher.poll();
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& line, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(line);
        });
    }

    void TearDown() override
    {
        g_modules.unloadModules();
        g_modules.clear();
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
        g_resources.setScriptFolderProvider(nullptr);
        g_resources.terminate();
        std::filesystem::remove_all(m_dir);
    }

    // path is virtual ("/m/m.lua").
    void writeFile(const std::string& path, const std::string& text)
    {
        const std::filesystem::path file = m_dir / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << g_crypt.__encrypt(std::string(20, '#') + text);
    }

    // Writes /<name>/<name>.krmod: "Module", "name: <name>", then the given lines one level deeper.
    void writeModule(const std::string& name, const std::string& lines)
    {
        std::string descriptor = "Module\n  name: " + name + "\n";
        std::istringstream in(lines);
        for(std::string line; std::getline(in, line);)
            descriptor += "  " + line + "\n";
        writeFile("/" + name + "/" + name + ".krmod", descriptor);
    }

    ModulePtr discover(const std::string& name) { return g_modules.discoverModule("/" + name + "/" + name + ".krmod"); }

    std::string events() { return evalString("table.concat(events, ' ')"); }

    // Names in the manager's list order.
    static std::string moduleOrder()
    {
        std::string names;
        for(const ModulePtr& module : g_modules.getModules())
            names += (names.empty() ? "" : " ") + module->getName();
        return names;
    }

    // Logged error lines; they reach the subscriber through the dispatcher.
    const std::vector<std::string>& errors()
    {
        g_dispatcher.poll();
        return m_errors;
    }

    std::filesystem::path m_dir;

private:
    std::vector<std::string> m_errors;
};
