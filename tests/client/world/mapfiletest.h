#pragma once

#include "mapfixtures.h"
#include "worldtest.h"

#include <client/world/housemanager.h>
#include <client/world/townmanager.h>

#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The world test's catalogue with an item-type database over it (server id = client id + 1000, database
// version 10.5), the test folder as the write directory, and no houses or towns before or after.
class MapFileTest : public WorldTest {
protected:
    static constexpr int ServerIdOffset = 1000;
    static std::uint16_t serverId(int clientId) { return static_cast<std::uint16_t>(clientId + ServerIdOffset); }

    void SetUp() override
    {
        WorldTest::SetUp();
        std::vector<fixtures::ItemRecord> records;
        for(int id = Ground; id <= LastTestItem; ++id)
            records.push_back({0, serverId(id), static_cast<std::uint16_t>(id), "item " + std::to_string(id), ""});
        write("items.krb", fixtures::krbFile(records, 10, 5));
        g_things.loadKrb("items.krb");
        ASSERT_TRUE(g_things.isKrbLoaded());
        ASSERT_TRUE(g_resources.setWriteDir_v2(m_dir.path()));
        g_houses.clear();
        g_towns.clear();
        m_log.clear();
    }

    void TearDown() override
    {
        g_houses.clear();
        g_towns.clear();
        WorldTest::TearDown();
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(m_dir.file(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The names in the test folder that start with the prefix.
    std::vector<std::string> filesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> names;
        for(const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            if(entry.path().filename().string().starts_with(prefix))
                names.push_back(entry.path().filename().string());
        return names;
    }
};
