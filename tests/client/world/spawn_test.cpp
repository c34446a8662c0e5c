/*
 * Checks how g_creatures reads spawn files, places their creatures on g_map, and writes the spawns
 * back. A test writes XML into its temporary directory, loads it, and then compares two separate
 * results: the entries a Spawn records by position, and the creatures standing on the map. These
 * can differ, because a position keeps one entry but can hold several creatures, and dropping
 * entries does not remove creatures. The monsters must be loaded before the spawns, and after a
 * successful load the same manager refuses another.
 */
#include "creaturestest.h"

#include <client/world/creature.h>

#include <framework/core/resourcemanager.h>

#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace {

class SpawnTest : public CreaturesTest {
protected:
    void SetUp() override
    {
        CreaturesTest::SetUp();
        // Spawns are refused until the monsters are loaded, so the fixture does this first.
        loadBestiary();
    }

    // Nothing is returned: whether the load worked shows in isSpawnLoaded and the log. The file is
    // overwritten on each call, but a manager that has already loaded spawns will not read it
    // again.
    void loadSpawns(const std::string& spawns)
    {
        write("spawns.xml", spawnsFile(spawns));
        g_creatures.loadSpawns("spawns.xml");
    }

    // Name, spawn time, direction and race of every recorded entry, by position.
    using Entries = std::map<Position, std::tuple<std::string, int, int, int>>;
    // Looks at the two centres of the save test and no others, so a spawn elsewhere would be
    // missing from the result without notice. Spawn time, direction and race come from the entry,
    // because the type is shared between entries and cannot hold a value for each.
    static Entries entries()
    {
        Entries all;
        const Position centres[] = {{100, 200, 7}, {300, 300, 6}};
        for(const Position& centre : centres)
            if(const SpawnPtr spawn = g_creatures.getSpawn(centre))
                for(const auto& [position, entry] : spawn->getCreatures())
                    all[position] = {entry.type->getName(), entry.spawnTime, entry.direction, entry.race};
        return all;
    }

    // The names of the creatures standing at each position the entries name.
    static std::map<Position, std::vector<std::string>> standing(const Entries& at)
    {
        // A position where nobody stands gets no key at all, so a missing creature makes two
        // results differ.
        std::map<Position, std::vector<std::string>> names;
        for(const auto& [position, entry] : at)
            for(const CreaturePtr& creature : creaturesAt(position))
                names[position].push_back(creature->getName());
        return names;
    }
};

TEST_F(SpawnTest, CreaturesStandWhereTheFilePlacesThemWithinTheRadius)
{
    // x and y are offsets from the centre, while z is the floor itself: the rat at (-2, 1) stands
    // at (98, 201, 7), and the guard stands on floor 6 although its centre is on 7. The wolf at
    // offset 3 lies outside radius 2. A radius of -1 sets no limit, so offset (-50, 4000) gives
    // (250, 4300, 7). Names match whatever their case and outer spaces.
    loadSpawns(R"(
  <spawn centerx="100" centery="200" centerz="7" radius="2">
    <monster name="Rat" x="-2" y="1" z="7" spawntime="60" direction="1"/>
    <monster name="wolf" x="3" y="0" z="7"/>
    <npc name=" GUARD " x="0" y="-2" z="6"/>
  </spawn>
  <spawn centerx="300" centery="300" centerz="7" radius="-1">
    <monster name="wolf" x="-50" y="4000" z="7"/>
  </spawn>)");
    EXPECT_TRUE(g_creatures.isSpawnLoaded());

    const auto rats = creaturesAt({98, 201, 7});
    ASSERT_EQ(rats.size(), 1u);
    EXPECT_EQ(rats[0]->getName(), "Rat");
    EXPECT_EQ(rats[0]->getDirection(), Krc::East);
    EXPECT_EQ(rats[0]->getOutfit().getId(), 1);
    EXPECT_EQ(rats[0]->getStackPos(), 0);
    ASSERT_EQ(creaturesAt({100, 198, 6}).size(), 1u);
    EXPECT_EQ(creaturesAt({100, 198, 6})[0]->getName(), "Guard");
    EXPECT_TRUE(creaturesAt({103, 200, 7}).empty());
    EXPECT_TRUE(logged("WARNING: cannot place creature at 103 200 7 (spawn's center position: 100 200 7, spawn "
                       "radius: 2) (increment radius)"));
    EXPECT_EQ(creaturesAt({250, 4300, 7}).size(), 1u);

    const SpawnPtr spawn = g_creatures.getSpawn({100, 200, 7});
    ASSERT_TRUE(spawn);
    EXPECT_EQ(spawn->getRadius(), 2);
    // The rat and the guard. The wolf outside the radius is neither placed nor recorded, so a
    // later save would not write it.
    EXPECT_EQ(spawn->getCreatures().size(), 2u);
    EXPECT_EQ(spawn->getCreatures().count({103, 200, 7}), 0u);
    EXPECT_EQ(g_creatures.getSpawn({300, 300, 7})->getCreatures().size(), 1u);
}

TEST_F(SpawnTest, SavedSpawnsReadBackWithEveryEntrysOwnValues)
{
    // The values probe the attribute reading: " 45s" gives 45 and -7 is kept, while the directions
    // 5, -1 and 65537 all become North. 65537 cut to 16 bits would be 1, East, so the full number
    // has to be checked. A missing direction is North too.
    loadSpawns(R"(
  <spawn centerx="100" centery="200" centerz="7" radius="3">
    <monster name="rat" spawntime="60" direction="5" x="-2" y="1" z="7"/>
    <monster name="rat" spawntime="90" direction="3" x="2" y="-3" z="7"/>
    <monster name="wolf" spawntime="-7" direction="-1" x="0" y="0" z="8"/>
    <monster name="guard" spawntime=" 45s" direction="2" x="1" y="1" z="7"/>
    <npc name="guard" spawntime="30" direction="65537" x="3" y="3" z="7"/>
  </spawn>
  <spawn centerx="300" centery="300" centerz="6">
    <npc name="guard" spawntime="15" x="0" y="0" z="6"/>
  </spawn>)");
    // The race follows the element's name and not the type: guard appears here both as a monster
    // and as an npc. The two rats share one type but keep their own times, 60 and 90, so a save
    // that took the time from the type would write 90 for both.
    const Entries expected = {
        {{98, 201, 7}, {"rat", 60, Krc::North, CreatureRaceMonster}},
        {{102, 197, 7}, {"rat", 90, Krc::West, CreatureRaceMonster}},
        {{100, 200, 8}, {"wolf", -7, Krc::North, CreatureRaceMonster}},
        {{101, 201, 7}, {"guard", 45, Krc::South, CreatureRaceMonster}},
        {{103, 203, 7}, {"guard", 30, Krc::North, CreatureRaceNpc}},
        {{300, 300, 6}, {"guard", 15, Krc::North, CreatureRaceNpc}},
    };
    ASSERT_EQ(entries(), expected);
    // The shared type carries what its last entry said.
    EXPECT_EQ(g_creatures.getCreatureByName("rat")->getSpawnTime(), 90);
    EXPECT_EQ(g_creatures.getCreatureByName("guard")->getSpawnTime(), 15);
    // Taken now, because the map these creatures stand on is replaced below.
    const auto placed = standing(expected);

    g_creatures.saveSpawns("spawns.xml");
    const std::string saved = m_dir.read("spawns.xml");
    // rfind with position 0 can match at the very start only, so this tests the prefix.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << saved;
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("spawns.xml.tmp")));
    TiXmlDocument document;
    ASSERT_TRUE(document.Parse(saved.c_str())) << saved;
    const TiXmlElement* first = document.FirstChildElement("spawns")->FirstChildElement("spawn");
    // The order of the spawns in the saved file is not relied on, so the one with centre x 100 is
    // searched for. Comparing with a std::string compares the text, not the pointers.
    for(; first && first->Attribute("centerx") != std::string("100");)
        first = first->NextSiblingElement();
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->Attribute("centery"), "200");
    EXPECT_STREQ(first->Attribute("centerz"), "7");
    EXPECT_STREQ(first->Attribute("radius"), "3");

    // Read again into a fresh world, the spawns stand as they stood.
    g_map = Map();
    // The new manager has forgotten that spawns were loaded, otherwise the next load would be
    // refused. It has also lost the monsters, which must be read again first. The new map matters
    // as well: on the old one the creatures would stand twice.
    g_creatures = CreatureManager();
    loadBestiary();
    g_creatures.loadSpawns("spawns.xml");
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(standing(expected), placed);
    // The file gave this spawn no radius. It was read as 0, and still is after the save.
    EXPECT_EQ(g_creatures.getSpawn({300, 300, 6})->getRadius(), 0);
}

// For a centre met twice in a file, the first spawn stays with its radius of 1. The wolf of the
// second still appears four squares away, because it is measured against its own element's radius
// of 5.
TEST_F(SpawnTest, ACentreOrPositionTakenKeepsItsFirstEntryWhileEveryCreatureAppears)
{
    loadSpawns(R"(
  <spawn centerx="100" centery="200" centerz="7" radius="1">
    <monster name="rat" x="0" y="0" z="7"/>
  </spawn>
  <spawn centerx="100" centery="200" centerz="7" radius="5">
    <monster name="wolf" x="4" y="0" z="7"/>
  </spawn>)");
    const SpawnPtr spawn = g_creatures.getSpawn({100, 200, 7});
    EXPECT_EQ(spawn->getRadius(), 1);
    EXPECT_EQ(creaturesAt({104, 200, 7}).size(), 1u);

    // The position is taken, so the wolf joins the rat on the map but gets no entry. A save would
    // write the rat alone.
    spawn->addCreature({100, 200, 7}, g_creatures.getCreatureByName("wolf"));
    EXPECT_EQ(creaturesAt({100, 200, 7}).size(), 2u);
    ASSERT_EQ(spawn->getCreatures().size(), 1u);
    EXPECT_EQ(spawn->getCreatures().at({100, 200, 7}).type->getName(), "rat");

    // Removing an entry leaves its creature standing.
    spawn->removeCreature({100, 200, 7});
    EXPECT_TRUE(spawn->getCreatures().empty());
    EXPECT_EQ(creaturesAt({100, 200, 7}).size(), 2u);

    // A null type throws before anything is placed, so the two creatures remain the only ones
    // there.
    EXPECT_THROW(spawn->addCreature({100, 200, 7}, nullptr), stdext::exception);
    EXPECT_EQ(creaturesAt({100, 200, 7}).size(), 2u);
}

TEST_F(SpawnTest, AFaultyFileIsLoggedAndKeepsTheSpawnsBeforeIt)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // In order: XML that breaks off, a wrong root element, a wrong element among the spawns, and a
    // wrong element inside a spawn.
    const Case cases[] = {
        {spawnsFile(R"(<spawn centerx="10" centery="10" centerz="7"/><spawn centerx="20")"),
         "Failed to load 'spawns.xml': cannot load spawns xml file 'spawns.xml: '"},
        {"<?xml version=\"1.0\"?><monsters/>", "Failed to load 'spawns.xml': malformed spawns file"},
        {spawnsFile(R"(<spawn centerx="10" centery="10" centerz="7"/><house/>)"),
         "Failed to load 'spawns.xml': invalid spawn node"},
        {spawnsFile(R"(<spawn centerx="10" centery="10" centerz="7"/>
                       <spawn centerx="20" centery="10" centerz="7"><item name="rat"/></spawn>)"),
         "Failed to load 'spawns.xml': invalid spawn-subnode item"},
    };
    for(const Case& expected : cases) {
        SCOPED_TRACE(expected.error);
        // Removes what the previous case left behind, so the checks after the loop see the last
        // case alone. No load in this loop succeeds, so none of them is refused as a reload.
        g_creatures.clearSpawns();
        write("spawns.xml", expected.text);
        g_creatures.loadSpawns("spawns.xml");
        EXPECT_TRUE(logged("ERROR: " + expected.error));
        EXPECT_FALSE(g_creatures.isSpawnLoaded());
    }
    // The spawn read before the fault stays; the one at fault is dropped.
    EXPECT_TRUE(g_creatures.getSpawn({10, 10, 7}));
    EXPECT_FALSE(g_creatures.getSpawn({20, 10, 7}));

    // A file that does not exist is logged like a faulty one and does not throw out of loadSpawns.
    g_creatures.loadSpawns("nothing.xml");
    EXPECT_TRUE(logged("ERROR: Failed to load 'nothing.xml': unable to open file"));

    // An unknown name is skipped after the lookup's warning.
    loadSpawns(R"(<spawn centerx="10" centery="10" centerz="7" radius="1">
                    <monster name="Dragon" x="0" y="0" z="7"/><monster name="rat" x="1" y="0" z="7"/></spawn>)");
    EXPECT_TRUE(logged("WARNING: could not find creature with name: dragon"));
    // An unknown creature is no fault of the file: the load counts as done and the rat after it is
    // still placed.
    EXPECT_TRUE(g_creatures.isSpawnLoaded());
    EXPECT_TRUE(creaturesAt({10, 10, 7}).empty());
    EXPECT_EQ(creaturesAt({11, 10, 7}).size(), 1u);
}

TEST_F(SpawnTest, SpawnsLoadOnceAndOnlyAfterTheMonsters)
{
    write("spawns.xml",
          spawnsFile(R"(<spawn centerx="10" centery="10" centerz="7"><monster name="rat" z="7"/></spawn>)"));
    // Drops the monsters that SetUp loaded, to reach the state in which spawns are refused.
    g_creatures = CreatureManager();
    g_creatures.loadSpawns("spawns.xml");
    EXPECT_TRUE(logged("WARNING: creatures aren't loaded yet to load spawns."));
    EXPECT_FALSE(g_creatures.isSpawnLoaded());
    EXPECT_TRUE(creaturesAt({10, 10, 7}).empty());

    loadBestiary();
    g_creatures.loadSpawns("spawns.xml");
    // Without x, y and radius all three are 0, which puts the rat on the centre itself.
    ASSERT_EQ(creaturesAt({10, 10, 7}).size(), 1u);
    // Clearing removes the spawns but neither the creatures on the map nor the loaded state. The
    // next load is therefore refused with a warning, and the count stays at 1 instead of becoming
    // 2.
    g_creatures.clearSpawns();
    EXPECT_FALSE(g_creatures.getSpawn({10, 10, 7}));
    g_creatures.loadSpawns("spawns.xml");
    EXPECT_TRUE(logged("WARNING: attempt to reload spawns."));
    EXPECT_FALSE(g_creatures.getSpawn({10, 10, 7}));
    EXPECT_EQ(creaturesAt({10, 10, 7}).size(), 1u);
}

TEST_F(SpawnTest, SpawnsMadeInCodeAndTheirLifetime)
{
    // Asking for a centre without a spawn is an ordinary question: it gives null and logs nothing.
    const std::size_t lines = logCount();
    EXPECT_FALSE(g_creatures.getSpawn({1, 2, 3}));
    EXPECT_EQ(logCount(), lines);

    const SpawnPtr spawn = g_creatures.addSpawn({50, 50, 7}, 1);
    // In code a repeated centre gives back the existing spawn and takes over the new radius, 4
    // here. A repeated centre in a file leaves the radius as it was.
    EXPECT_EQ(g_creatures.addSpawn({50, 50, 7}, 4), spawn);
    EXPECT_EQ(spawn->getRadius(), 4);
    EXPECT_EQ(g_creatures.getSpawn({50, 50, 7}), spawn);

    // Without a centre or radius only the centre itself, (0, 0, 0) as read from a file, takes creatures.
    loadSpawns(R"(<spawn><monster name="rat" x="0" y="0" z="0"/><monster name="rat" x="1" y="0" z="0"/></spawn>)");
    const SpawnPtr bare = g_creatures.getSpawn({0, 0, 0});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->getRadius(), 0);
    // The second rat is one square off, outside radius 0, and is left out.
    EXPECT_EQ(bare->getCreatures().size(), 1u);
    EXPECT_EQ(creaturesAt({0, 0, 0}).size(), 1u);

    // A fresh spawn has no centre: it writes the invalid position.
    const SpawnPtr loose(new Spawn);
    EXPECT_EQ(loose->getCenterPos(), Position());
    // save fills in the attributes of an element the caller provides, so it can be tried without a
    // document or a file.
    TiXmlElement node("spawn");
    loose->save(&node);
    EXPECT_STREQ(node.Attribute("centerx"), "65535");
    EXPECT_STREQ(node.Attribute("centerz"), "255");
    EXPECT_STREQ(node.Attribute("radius"), "0");

    // Cleaning the map empties the spawns; one still held stays alive, empty, and its creatures are gone
    // with the map.
    spawn->addCreature({50, 51, 7}, g_creatures.getCreatureByName("wolf"));
    g_map.clean();
    EXPECT_FALSE(g_creatures.getSpawn({50, 50, 7}));
    EXPECT_TRUE(spawn->getCreatures().empty());
    // Cleaning the map does not reset the loaded state, just as clearSpawns does not.
    EXPECT_TRUE(g_creatures.isSpawnLoaded());
}

TEST_F(SpawnTest, SavingAFileNotThereYetWritesIntoTheWriteDirectory)
{
    g_creatures.addSpawn({50, 50, 7}, 1)->addCreature({50, 51, 7}, g_creatures.getCreatureByName("guard"));
    // With no write directory set the save has to fail; it must not fall back to the root of the
    // file system, which the check below looks at.
    g_creatures.saveSpawns("new.xml");
    EXPECT_TRUE(logged("ERROR: Failed to save 'new.xml': failed to save spawns XML new.xml:"));
    EXPECT_FALSE(std::filesystem::exists("/new.xml"));

    TempDir writeDir;
    ASSERT_TRUE(g_resources.setWriteDir(writeDir.path(), false));
    g_creatures.saveSpawns("new.xml");
    // The position is written back as an offset, 51 - 50 = 1 for y, with z as the floor itself. An
    // entry made in code has spawn time 0 and direction 0, and the guard's own type makes it an
    // npc element.
    EXPECT_NE(
        writeDir.read("new.xml").find("<npc name=\"guard\" spawntime=\"0\" direction=\"0\" x=\"0\" y=\"1\" z=\"7\" />"),
        std::string::npos)
        << writeDir.read("new.xml");

    // A directory missing on the way is not created: the save fails and the log carries the
    // system's reason.
    g_creatures.saveSpawns("missing/new.xml");
    EXPECT_TRUE(logged("ERROR: Failed to save 'missing/new.xml': failed to save spawns XML " + writeDir.path() +
                       "/missing/new.xml: No such file or directory"));
}

TEST_F(SpawnTest, ASavedFileNameCannotClimbOutOfTheWriteDirectory)
{
    g_creatures.addSpawn({50, 50, 7}, 1);
    TempDir root;
    // The write directory lies one level below the temporary one, so a name that climbed out would
    // leave its file in root, where the test can see it.
    const std::string writeDir = root.path() + "/write";
    std::filesystem::create_directory(writeDir);
    ASSERT_TRUE(g_resources.setWriteDir(writeDir, false));
    // Joined to the write directory, all three lead to escaped.xml in root. The last first goes
    // down into sub and then up twice, so looking at the start of the name would not be enough.
    for(const char* name : {"../escaped.xml", "/../escaped.xml", "sub/../../escaped.xml"}) {
        g_creatures.saveSpawns(name);
        EXPECT_TRUE(logged(std::string("ERROR: Failed to save '") + name + "'")) << name;
        EXPECT_FALSE(std::filesystem::exists(root.file("escaped.xml"))) << name;
    }
}
}
