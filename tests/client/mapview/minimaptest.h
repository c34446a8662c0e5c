#pragma once

#include "client/world/worldtest.h"

#include <client/mapview/minimap.h>

#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The world test's catalogue feeding a fresh g_minimap through g_map, with the test folder as write directory.
class MinimapTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        if(HasFatalFailure())
            return;
        ASSERT_TRUE(g_resources.setWriteDir_v2(m_dir.path()));
        g_minimap.init();
        m_log.clear();
    }

    void TearDown() override
    {
        g_minimap.terminate();
        WorldTest::TearDown();
    }

    // Puts things on a square of the map, which tells the minimap.
    static void place(const Position& position, std::initializer_list<int> ids)
    {
        for(int id : ids)
            g_map.addThing(item(id), position);
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(m_dir.file(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};
