/*
 * Checks how houses are read from and written to XML, how their doors are numbered and how they
 * are tied to map tiles. Most tests write a small houses file, load it into the shared g_houses
 * and look the houses up by id; a load adds to what is there, so cases that need a fresh list
 * clear it first. Load and save report failures to the log instead of throwing, while the door
 * methods throw.
 */
#include "mapfiletest.h"

#include <framework/util/stdext/exception.h>

namespace {

using HouseTest = MapFileTest;

TEST_F(HouseTest, TheHousesFileUpdatesListedHousesAndAddsNewOnes)
{
    const TilePtr& tile = g_map.getOrCreateTile({10, 10, 7});
    const HousePtr fromMap(new House(12, "", Position()));
    // The file knows nothing of tiles, so the tile found after the load shows that the listed
    // house was updated in place and not replaced.
    fromMap->setTile(tile);
    g_houses.addHouse(fromMap);

    // House 13 comes twice, and its second entry updates the first instead of adding a fourth
    // house. Its rent "x" reads as 0, its size "9abc" as 9, and its entry z of 65543 wraps to
    // 65543 − 65536 = 7. For house 14 both the negative rent and the size just past 32 bits become
    // 0.
    write("houses.xml", R"(<?xml version="1.0"?>
<houses>
  <house houseid="12" name="" rent=" 300" size="40" townid="2" guildhall="1" entryx="10" entryy="11" entryz="7"/>
  <house houseid="13" name="Main Street 1" rent="x" guildhall="true"/>
  <house houseid="13" name="Main Street 1" townid="2" size="9abc" entryz="65543"/>
  <house houseid="14" name="Hall" rent="-5" size="4294967296"/>
</houses>)");
    g_houses.load("houses.xml");
    EXPECT_FALSE(logged("Failed to load"));

    const std::vector<HousePtr> houses = g_houses.getHouseList();
    ASSERT_EQ(houses.size(), 3u);
    EXPECT_EQ(houses[0], fromMap);
    // An empty name in the file is replaced by one built from the id.
    EXPECT_EQ(fromMap->getName(), "Unnamed house #12");
    EXPECT_EQ(fromMap->getRent(), 300u);
    EXPECT_EQ(fromMap->getSize(), 40u);
    EXPECT_EQ(fromMap->getTownId(), 2u);
    EXPECT_TRUE(fromMap->isGuildHall());
    EXPECT_EQ(fromMap->getEntry(), Position(10, 11, 7));
    EXPECT_EQ(fromMap->getTile({10, 10, 7}), tile);

    const HousePtr street = g_houses.getHouse(13);
    EXPECT_FALSE(street->isGuildHall());
    EXPECT_EQ(street->getRent(), 0u);
    EXPECT_EQ(street->getSize(), 9u);
    // The entry x and y were left out and read as 0.
    EXPECT_EQ(street->getEntry(), Position(0, 0, 7));
    EXPECT_EQ(g_houses.getHouseByName("Main Street 1"), street);
    // Unlike creature names, house names are matched with their case.
    EXPECT_FALSE(g_houses.getHouseByName("main street 1"));

    const HousePtr hall = g_houses.getHouse(14);
    EXPECT_EQ(hall->getRent(), 0u);
    EXPECT_EQ(hall->getSize(), 0u);
    EXPECT_EQ(hall->getTownId(), 0u);

    std::vector<std::uint32_t> inTown0;
    for(const HousePtr& house : g_houses.filterHouses(0))
        inTown0.push_back(house->getId());
    // Houses 12 and 13 belong to town 2; house 14 named no town and so counts under town 0.
    EXPECT_EQ(inTown0, std::vector<std::uint32_t>{14});
    g_houses.addHouse(HousePtr(new House(20, "No town", Position())));
    EXPECT_EQ(g_houses.filterHouses(0).size(), 2u);
    EXPECT_EQ(g_houses.filterHouses(2).size(), 2u);
}

TEST_F(HouseTest, OnlyTheTextOneMarksAGuildHall)
{
    const struct {
        const char* flag;
        bool guildHall;
    } cases[] = {{"1", true}, {"01", false}, {" 1", false}, {"1x", false}, {"+1", false}, {"0", false}, {"", false}};
    // The flag is compared as text, not read as a number: "01" and "+1" would both be 1 as
    // numbers, yet neither marks a guild hall.
    for(const auto& c : cases) {
        g_houses.clear();
        write("flag.xml",
              std::string(R"(<houses><house houseid="5" name="Hall" guildhall=")") + c.flag + R"("/></houses>)");
        g_houses.load("flag.xml");
        const HousePtr house = g_houses.getHouse(5);
        ASSERT_TRUE(house) << c.flag;
        EXPECT_EQ(house->isGuildHall(), c.guildHall) << '"' << c.flag << '"';
    }
}

TEST_F(HouseTest, SavedHousesReadBackTheSame)
{
    // The name holds characters that XML must escape, so it survives only if saving and loading
    // agree on the escaping.
    const HousePtr entered(new House(1, "Entered & <quoted>", Position(100, 200, 7)));
    entered->setRent(500);
    entered->setSize(25);
    entered->setTownId(3);
    g_houses.addHouse(entered);
    // A house without an entry is saved with the default position, 65535, 65535, 255, and the load
    // brings back the same values.
    g_houses.addHouse(HousePtr(new House(2, "Never entered", Position())));
    write("guild.xml", R"(<houses><house houseid="3" name="Guild" guildhall="1"/></houses>)");
    g_houses.load("guild.xml");

    g_houses.save("saved.xml");
    EXPECT_FALSE(logged("Failed to save"));
    const std::string text = read("saved.xml");
    EXPECT_TRUE(text.starts_with(R"(<?xml version="1.0" encoding="UTF-8" ?>)")) << text;
    EXPECT_NE(
        text.find(
            R"(name="Never entered" houseid="2" entryx="65535" entryy="65535" entryz="255" rent="0" townid="0" size="0" guildhall="0")"),
        std::string::npos)
        << text;

    // With the old houses gone, what follows can come only from the file.
    g_houses.clear();
    g_houses.load("saved.xml");
    const std::vector<HousePtr> houses = g_houses.getHouseList();
    ASSERT_EQ(houses.size(), 3u);
    EXPECT_EQ(houses[0]->getName(), "Entered & <quoted>");
    EXPECT_EQ(houses[0]->getEntry(), Position(100, 200, 7));
    EXPECT_EQ(houses[0]->getRent(), 500u);
    EXPECT_EQ(houses[0]->getSize(), 25u);
    EXPECT_EQ(houses[0]->getTownId(), 3u);
    EXPECT_EQ(houses[1]->getEntry(), Position(65535, 65535, 255));
    EXPECT_TRUE(houses[2]->isGuildHall());
    EXPECT_FALSE(houses[0]->isGuildHall());

    g_houses.save("saved.xml");
    // Saving what was loaded gives the same text byte for byte, so neither order nor values drift
    // over repeated saves.
    EXPECT_EQ(read("saved.xml"), text);
    // Saving over an existing file leaves no helper file with the same beginning beside it.
    EXPECT_EQ(filesStartingWith("saved.xml"), std::vector<std::string>{"saved.xml"});
}

TEST_F(HouseTest, NumbersAtTheEndsOfTheirRangesSurviveASaveAndLoad)
{
    // The id, size and town lie above 2147483647, so reading them as signed 32-bit numbers would
    // lose them, while the entry needs its sign kept.
    const HousePtr house(new House(3000000000u, "Far", Position(-5, 2147483647, -1)));
    house->setRent(4294967295u);
    house->setSize(2147483648u);
    house->setTownId(2147483649u);
    g_houses.addHouse(house);
    g_houses.save("large.xml");

    g_houses.clear();
    g_houses.load("large.xml");
    EXPECT_FALSE(logged("Failed to load"));
    const HousePtr read = g_houses.getHouse(3000000000u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getRent(), 4294967295u);
    EXPECT_EQ(read->getSize(), 2147483648u);
    EXPECT_EQ(read->getTownId(), 2147483649u);
    EXPECT_EQ(read->getEntry(), Position(-5, 2147483647, -1));
}

TEST_F(HouseTest, RentsAreReadAsUnsigned32BitDecimals)
{
    // A number past the range gives 0 and is neither clamped nor wrapped, and "-5" also gives 0.
    // Reading stops at the first character that is no decimal digit, so "0x10" is 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"4294967295", 4294967295u}, {"4294967296", 0}, {"+7", 7}, {"\t12", 12}, {"-5", 0}, {"0x10", 0}, {"", 0},
    };
    for(const auto& [text, rent] : cases) {
        g_houses.clear();
        write("rent.xml", std::string("<houses><house houseid=\"1\" rent=\"") + text + "\"/></houses>");
        g_houses.load("rent.xml");
        ASSERT_TRUE(g_houses.getHouse(1)) << text;
        EXPECT_EQ(g_houses.getHouse(1)->getRent(), rent) << text;
    }
}

TEST_F(HouseTest, AFaultyHousesFileIsLoggedAndKeepsTheHousesBefore)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // Only the last case leaves a house behind: house 4 is added before the door tag stops the
    // load, and house 5 is never reached. The first case fails in the parser, so its house 1 is
    // not added.
    const Case cases[] = {
        {"<houses><house houseid='1'", "(House XML)"},
        {"<towns/>", "invalid root tag name"},
        {"", "(House XML)"},
        {"<houses><house houseid='4' name='Kept'/><door/><house houseid='5'/></houses>", "invalid house tag."},
    };
    for(const Case& c : cases) {
        // The cases share one log, and an older message must not satisfy the checks of this one.
        m_log.clear();
        write("houses.xml", c.text);
        g_houses.load("houses.xml");
        EXPECT_TRUE(logged("Failed to load 'houses.xml': ")) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    EXPECT_EQ(g_houses.getHouseList().size(), 1u);
    EXPECT_EQ(g_houses.getHouse(4)->getName(), "Kept");

    m_log.clear();
    g_houses.load("missing.xml");
    EXPECT_TRUE(logged("Failed to load 'missing.xml': unable to open file"));
    // Saving does not create the folders in its path; it logs the full path it could not write.
    g_houses.save("no/such/folder/houses.xml");
    EXPECT_TRUE(logged("Failed to save 'no/such/folder/houses.xml': failed to save houses XML " + m_dir.path() +
                       "/no/such/folder/houses.xml: "));
}

TEST_F(HouseTest, DoorsAreNumberedInOrderUpToTheLimit)
{
    const HousePtr house(new House(1, "Doors", Position()));
    std::vector<ItemPtr> doors;
    for(int i = 0; i < 3; ++i) {
        doors.push_back(Item::create(FixedItem));
        house->addDoor(doors.back());
    }
    // A null door is ignored and uses up no number: the message below still gives 3 as the
    // maximum.
    house->addDoor(nullptr);
    EXPECT_EQ(doors[0]->getDoorId(), 0);
    EXPECT_EQ(doors[2]->getDoorId(), 2);
    // Removing doors does not lower the count of numbers given. Ids 1 and 2 are now free, but 3 is
    // still the next one.
    house->removeDoorById(1);
    house->removeDoor(doors[2]);
    try {
        house->removeDoorById(3);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "an id never given was removed";
    } catch(const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to remove door of id 3 (would overflow), max id: 3");
    }

    // Ids 3 to 255 bring the numbers given to 256. Two doors were removed, yet the next one is
    // refused, so freed numbers are not used again.
    for(int i = 3; i < 256; ++i)
        house->addDoor(Item::create(FixedItem));
    const ItemPtr oneTooMany = Item::create(FixedItem);
    EXPECT_THROW(house->addDoor(oneTooMany), stdext::exception);
    // The limit is checked before the item is changed, so a refused door carries no door id.
    EXPECT_FALSE(oneTooMany->hasAttribute(Item::AttrHouseDoorId));
    house->removeDoorById(255);
    EXPECT_THROW(house->removeDoorById(256), stdext::exception);
}

TEST_F(HouseTest, HouseTilesKeepTheirFlagsAndTheMapDropsHousesWhenCleaned)
{
    const TilePtr& tile = g_map.getOrCreateTile({3, 3, 7});
    tile->setFlags(0x01);
    const HousePtr house(new House(9, "Corner", Position()));
    house->setTile(tile);
    // A null tile is ignored, and the tile set before stays with the house.
    house->setTile(nullptr);
    // Joining the house adds the bit 0x40 to the 0x01 set before, giving 0x41; the older flag is
    // not overwritten.
    EXPECT_EQ(tile->getFlags(), 0x41u);
    EXPECT_EQ(tile->getHouseId(), 9u);
    EXPECT_EQ(house->getTile({3, 3, 7}), tile);
    EXPECT_FALSE(house->getTile({3, 4, 7}));

    g_houses.addHouse(house);
    g_towns.addTown(TownPtr(new Town(1, "Town", Position())));
    // Cleaning for a stream keeps houses and towns, whereas the full clean below empties both
    // lists.
    g_map.cleanForStream();
    EXPECT_EQ(g_houses.getHouseList().size(), 1u);
    EXPECT_EQ(g_towns.getTowns().size(), 1u);
    g_map.clean();
    EXPECT_TRUE(g_houses.getHouseList().empty());
    EXPECT_TRUE(g_towns.getTowns().empty());
}

}
