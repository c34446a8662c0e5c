#pragma once

#include "worldtest.h"

#include <client/world/creaturemanager.h>

#include <string>

// A fresh g_creatures and g_map on the test catalogue, with writers of the creature files.
class CreaturesTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_creatures = CreatureManager();
    }
    void TearDown() override
    {
        g_creatures = CreatureManager();
        WorldTest::TearDown();
    }

    // A creature file: root tag, name attribute and the look element's attributes (no look element when null).
    static std::string creatureFile(const std::string& root, const std::string& name, const char* look)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<" + root + " name=\"" + name + "\" speed=\"200\">\n";
        text += "  <health now=\"5\" max=\"5\"/>\n";
        if(look)
            text += std::string("  <look ") + look + "/>\n  <look type=\"3\"/>\n";
        return text + "</" + root + ">\n";
    }

    // A monster index whose children name the given files.
    static std::string indexFile(std::initializer_list<std::string> files)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<monsters>\n";
        for(const std::string& file : files)
            text += "  <monster name=\"x\" file=\"" + file + "\"/>\n";
        return text + "</monsters>\n";
    }

    // A spawns file around the given spawn elements.
    static std::string spawnsFile(const std::string& spawns)
    {
        return "<?xml version=\"1.0\"?>\n<spawns>\n" + spawns + "</spawns>\n";
    }

    // The monsters rat (look type 1) and wolf (2) from an index, and the NPC guard (3), so spawns may load.
    void loadBestiary()
    {
        m_dir.write("rat.xml", creatureFile("monster", "Rat", "type=\"1\""));
        m_dir.write("wolf.xml", creatureFile("monster", "Wolf", "type=\"2\""));
        m_dir.write("guard.xml", creatureFile("npc", "Guard", "type=\"3\""));
        m_dir.write("monsters.xml", indexFile({"rat", "wolf", "guard"}));
        g_creatures.loadMonsters("/monsters.xml");
    }

    // The creatures standing on the tile there.
    static std::vector<CreaturePtr> creaturesAt(const Position& position)
    {
        const TilePtr& tile = g_map.getTile(position);
        return tile ? tile->getCreatures() : std::vector<CreaturePtr>();
    }
};
