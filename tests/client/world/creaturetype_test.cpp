/*
 * Checks how creature types come into g_creatures from monster indexes, single files, NPC folders
 * and XML text, and how they are found again by name or look. The tests write small XML files into
 * the temporary folder, load them and inspect the shared list of types, clearing it between cases
 * because loads append to it. Broken input must throw while keeping the types read so far, whereas
 * a failed lookup only logs a warning and returns a shared fallback type.
 */
#include "creaturestest.h"

#include <client/world/creature.h>

#include <tinyxml.h>

#include <filesystem>

namespace {

using CreatureTypeTest = CreaturesTest;

// What failed: the exception's text, or empty.
template <typename F> std::string failure(F&& load)
{
    // An exception of another kind passes through and fails the test. Since success returns an
    // empty text, a comparison with a message also fails when nothing was thrown.
    try {
        load();
    } catch(const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST_F(CreatureTypeTest, TheIndexReadsEachMonsterFileBesideIt)
{
    std::filesystem::create_directories(m_dir.file("data/monsters"));
    write("data/monsters/rat.xml", creatureFile("monster", "Rat", "type=\"1\""));
    // The ending is compared with its case: "rat.xml" is opened as it stands, but "Rat.XML" gets
    // another ".xml" and so opens this file.
    write("data/monsters/Rat.XML.xml", creatureFile("monster", "Big Rat", "type=\"1\""));
    // Stored names are trimmed and lower-cased, here to "cave rat". The body "x" is no number and
    // reads as 0, as do the colours left out.
    write("data/monsters/cave.xml", creatureFile("monster", " \tCave Rat  ", "type=\"2\" head=\"20\" body=\"x\""));
    write("data/monsters/monsters.xml", indexFile({"rat", "rat.xml", "Rat.XML", "cave"}));
    g_creatures.loadMonsters("data/monsters/monsters.xml");

    EXPECT_TRUE(g_creatures.isLoaded());
    const auto& types = g_creatures.getCreatures();
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0]->getName(), "rat");
    EXPECT_EQ(types[1]->getName(), "rat");
    EXPECT_EQ(types[2]->getName(), "big rat");
    // One file read twice gives two types; lookups find the first.
    EXPECT_NE(types[0], types[1]);
    EXPECT_EQ(g_creatures.getCreatureByName("RAT"), types[0]);

    // The query is trimmed and lower-cased like the stored name, so both sides meet at "cave rat".
    const CreatureTypePtr cave = g_creatures.getCreatureByName("  Cave RAT ");
    ASSERT_EQ(cave, types[3]);
    const Outfit look = cave->getOutfit();
    EXPECT_EQ(look.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(look.getId(), 2);
    EXPECT_EQ(look.getAuxId(), 0);
    EXPECT_EQ(look.getHead(), 20);
    EXPECT_EQ(look.getHeadColor(), Outfit::getColor(20));
    EXPECT_EQ(look.getBody(), 0);
    EXPECT_EQ(look.getBodyColor(), Outfit::getColor(0));
    EXPECT_EQ(look.getFeet(), 0);
    EXPECT_EQ(g_creatures.getCreatureByLook(2), cave);

    // The creature made from a type shows the name with capitals again and stands on no tile until
    // it is placed.
    const CreaturePtr creature = cave->cast();
    EXPECT_EQ(creature->getName(), "Cave Rat");
    EXPECT_EQ(creature->getOutfit().getId(), 2);
    EXPECT_EQ(creature->getDirection(), Krc::North);
    EXPECT_FALSE(creature->getTile());
}

TEST_F(CreatureTypeTest, TheLookElementGivesTheOutfit)
{
    struct Case {
        const char* look;
        ThingCategory category;
        int id, auxId, head, legs, addons, mount;
    };
    // A positive type makes a creature look and typeex is then ignored; otherwise the look is an
    // item with typeex as its auxiliary id, and the id keeps its default of 128. Numbers may have
    // leading blanks and trailing text, so " 12abc" is 12. One too large for an int counts as 0:
    // the type 99999999999 ends up as an item look, and the head 4294967297 is 0, not the wrapped
    // 1.
    const Case cases[] = {
        {R"(type="0" typeex="1987")", ThingCategoryItem, 128, 1987, 0, 0, 0, 0},
        {R"(typeex="1987")", ThingCategoryItem, 128, 1987, 0, 0, 0, 0},
        {R"(type="-4" typeex=" 12abc")", ThingCategoryItem, 128, 12, 0, 0, 0, 0},
        {R"(type="7" typeex="9" head="132" legs="-1")", ThingCategoryCreature, 7, 0, 132, -1, 0, 0},
        {R"(type=" 300x" addons="3" mount="368")", ThingCategoryCreature, 300, 0, 0, 0, 3, 368},
        {R"(type="99999999999" head="4294967297")", ThingCategoryItem, 128, 0, 0, 0, 0, 0},
        {R"()", ThingCategoryItem, 128, 0, 0, 0, 0, 0},
    };
    for(const Case& expected : cases) {
        SCOPED_TRACE(expected.look);
        // Without this the entry at index 0 would still be the type of the case before.
        g_creatures.clear();
        // The written file holds a second look of type 3, so these expectations also show that the
        // first look element decides.
        g_creatures.loadCreatureBuffer(creatureFile("npc", "Someone", expected.look));
        ASSERT_EQ(g_creatures.getCreatures().size(), 1u);
        const Outfit look = g_creatures.getCreatures()[0]->getOutfit();
        EXPECT_EQ(look.getCategory(), expected.category);
        EXPECT_EQ(look.getId(), expected.id);
        EXPECT_EQ(look.getAuxId(), expected.auxId);
        EXPECT_EQ(look.getHead(), expected.head);
        EXPECT_EQ(look.getLegs(), expected.legs);
        EXPECT_EQ(look.getLegsColor(), Outfit::getColor(expected.legs));
        EXPECT_EQ(look.getAddons(), expected.addons);
        EXPECT_EQ(look.getMount(), expected.mount);
    }
    // An item look is found by its appearance id and by the look type it keeps.
    g_creatures.clear();
    g_creatures.loadCreatureBuffer(creatureFile("monster", "Chest", R"(typeex="1987")"));
    EXPECT_EQ(g_creatures.getCreatureByLook(1987), g_creatures.getCreatures()[0]);
    EXPECT_EQ(g_creatures.getCreatureByLook(128), g_creatures.getCreatures()[0]);

    // A type already listed is not appended again.
    const CreatureTypePtr listed = g_creatures.getCreatures()[0];
    TiXmlElement look("look");
    look.SetAttribute("type", 2);
    // The element is handed over directly, together with a type that is already in the list.
    g_creatures.internalLoadCreatureBuffer(&look, listed);
    EXPECT_EQ(g_creatures.getCreatures().size(), 1u);
    // Its outfit is left alone as well: it stays an item although the element names creature look
    // 2.
    EXPECT_EQ(listed->getOutfit().getCategory(), ThingCategoryItem);
}

TEST_F(CreatureTypeTest, ABrokenFileStopsTheLoadKeepingWhatCameBefore)
{
    write("rat.xml", creatureFile("monster", "Rat", "type=\"1\""));
    write("wolf.xml", creatureFile("monster", "Wolf", "type=\"2\""));
    // A null look writes a file with a valid root but no look element.
    write("ghost.xml", creatureFile("monster", "Ghost", nullptr));
    write("item.xml", creatureFile("item", "Sword", "type=\"1\""));
    write("broken.xml", "<monster name=\"x\"><look type=\"1\"></monster>");
    write("notxml.xml", "<monsters><monster file=\"rat\"/>");
    write("other.xml", "<?xml version=\"1.0\"?>\n<creatures/>\n");
    // The index itself is sound, but no dragon.xml exists. The failure comes at the third entry,
    // after rat and wolf were added, hence two types kept below.
    write("missing.xml", indexFile({"rat", "wolf", "dragon"}));
    write("ghosts.xml", indexFile({"ghost", "rat"}));

    struct Case {
        const char* index;
        std::string error;
        std::size_t typesKept;
    };
    const Case cases[] = {
        {"missing.xml", "unable to open file", 2},
        {"notxml.xml", "cannot open monsters file 'notxml.xml': '", 0},
        {"other.xml", "malformed monsters xml file", 0},
        {"nothing.xml", "unable to open file", 0},
    };
    for(const Case& expected : cases) {
        SCOPED_TRACE(expected.index);
        g_creatures.clear();
        // The messages are matched in part, because the parser and the resource manager may add
        // their own details.
        EXPECT_NE(failure([&] { g_creatures.loadMonsters(expected.index); }).find(expected.error), std::string::npos);
        EXPECT_EQ(g_creatures.getCreatures().size(), expected.typesKept);
        // The loaded flag is set only by a load that reaches its end, so it stays false even where
        // two types were kept.
        EXPECT_FALSE(g_creatures.isLoaded());
    }
    EXPECT_EQ(failure([] { g_creatures.loadSingleCreature("item.xml"); }), "invalid root tag name");
    // Finding the text at position 0 means that the message starts with it; what the parser says
    // after it is left open.
    EXPECT_EQ(failure([] { g_creatures.loadSingleCreature("broken.xml"); }).rfind("cannot load creature buffer: ", 0),
              0u);

    // A creature file without a look adds nothing and says nothing.
    g_creatures.clear();
    // Counted just before the load, so that the equal count afterwards proves the file without a
    // look logged no line.
    const std::size_t lines = logCount();
    g_creatures.loadMonsters("ghosts.xml");
    EXPECT_TRUE(g_creatures.isLoaded());
    ASSERT_EQ(g_creatures.getCreatures().size(), 1u);
    EXPECT_EQ(g_creatures.getCreatures()[0]->getName(), "rat");
    EXPECT_EQ(logCount(), lines);
}

TEST_F(CreatureTypeTest, AnIndexNamedWithoutAFolderFindsItsFilesInTheSameFolder)
{
    write("rat.xml", creatureFile("monster", "Rat", "type=\"1\""));
    // The index path has no slash to cut a folder from, and "rat" must still resolve to rat.xml
    // beside it.
    write("index.xml", indexFile({"rat"}));
    g_creatures.loadMonsters("index.xml");
    ASSERT_EQ(g_creatures.getCreatures().size(), 1u);
    EXPECT_EQ(g_creatures.getCreatures()[0]->getName(), "rat");
}

TEST_F(CreatureTypeTest, TheNpcFolderIsReadFileByFile)
{
    std::filesystem::create_directories(m_dir.file("data/npc"));
    write("data/npc/guard.xml", creatureFile("npc", "Guard", "type=\"3\""));
    // The folder is read whatever the file names end in, so this one counts without ".xml". With
    // the guard it makes two types from three files, as the ghost has no look.
    write("data/npc/sailor", creatureFile("npc", "Sailor", "type=\"2\""));
    write("data/npc/ghost.xml", creatureFile("npc", "Ghost", nullptr));
    // The folder may be named with or without a closing slash.
    for(const char* folder : {"data/npc", "data/npc/"}) {
        g_creatures.clear();
        g_creatures.loadNpcs(folder);
        EXPECT_EQ(g_creatures.getCreatures().size(), 2u);
        // A failed lookup returns the fallback rather than null, so testing the pointer alone
        // would prove nothing.
        EXPECT_TRUE(g_creatures.isKnownType(g_creatures.getCreatureByName("sailor")));
        EXPECT_TRUE(g_creatures.isKnownType(g_creatures.getCreatureByName("guard")));
    }
    // Reading NPCs does not set the flag that a monster index sets.
    EXPECT_FALSE(g_creatures.isLoaded());
    EXPECT_EQ(failure([] { g_creatures.loadNpcs("data/none"); }), "NPCs folder 'data/none' was not found.");

    // A text file in the folder is parsed like the others and stops the load.
    write("data/npc/readme.txt", "plain words");
    EXPECT_EQ(failure([] { g_creatures.loadNpcs("data/npc"); }).rfind("cannot load creature buffer: ", 0), 0u);
}

TEST_F(CreatureTypeTest, FailedLookupsGiveTheEmptyFallbackType)
{
    // The warning shows the name as it was searched for, trimmed and in lower case.
    const CreatureTypePtr byName = g_creatures.getCreatureByName("  Dragon Lord ");
    EXPECT_TRUE(logged("WARNING: could not find creature with name: dragon lord"));
    ASSERT_TRUE(byName);
    EXPECT_FALSE(g_creatures.isKnownType(byName));
    EXPECT_EQ(byName->getName(), "");
    EXPECT_EQ(byName->getOutfit().getId(), 128);
    EXPECT_EQ(byName->getOutfit().getCategory(), ThingCategoryCreature);
    // Both kinds of lookup return the same fallback object, so a change made through one result
    // would show in later failures.
    EXPECT_EQ(g_creatures.getCreatureByLook(55), byName);
    EXPECT_TRUE(logged("WARNING: could not find creature with looktype: 55"));

    // A name given by a script is kept as given and must match the lower-cased query.
    write("rat.xml", creatureFile("monster", "Rat", "type=\"1\""));
    write("monsters.xml", indexFile({"rat"}));
    g_creatures.loadMonsters("monsters.xml");
    g_creatures.getCreatures()[0]->setName("Rat");
    // The query becomes "rat" while the type now holds "Rat", so the lookup misses.
    EXPECT_FALSE(g_creatures.isKnownType(g_creatures.getCreatureByName("Rat")));

    // Clearing keeps the loaded state; terminating drops the fallback too.
    g_creatures.clear();
    EXPECT_TRUE(g_creatures.getCreatures().empty());
    EXPECT_TRUE(g_creatures.isLoaded());
    g_creatures.terminate();
    // After termination a failed lookup returns null, which callers need not expect before.
    EXPECT_FALSE(g_creatures.getCreatureByName("rat"));
}

}
