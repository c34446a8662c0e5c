/*
 * Checks how side documents change types that are already loaded: item XML over a KRB database,
 * and encrypted overrides, xdat edits and duration lists over a DAT catalogue. The tests write
 * their input to a temporary directory, let a manager load it, and read the outcome back through
 * lookups and the captured log. XML and overrides are applied by their own calls after the base
 * load, while xdat edits and duration lists are picked up by loadDat itself and so have to be on
 * disk before it runs.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/thingtypemanager.h>

#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>

#include <filesystem>
#include <fstream>

using fixtures::Bytes;

namespace {

// The documents that adjust a catalogue read from generated files, on a manager of its own.
class ThingTypeDocumentsTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        m_things.init();
    }
    // Undoes SetUp in reverse. The poll between the manager's end and the base fixture's lets
    // events still queued in the shared dispatcher run while the fixture stands.
    void TearDown() override
    {
        m_things.terminate();
        g_dispatcher.poll();
        AppearanceTest::TearDown();
    }

    // Items 100 (full ground), 101 and 102 (three phases), creature 1 (two phases).
    void writeCatalogue()
    {
        fixtures::DatFile file;
        file.highestItem = 102;
        file.highestCreature = 1;
        fixtures::Entry ground;
        // Attribute 0 is the ground with its 16-bit value, here 100. Attribute 30 is the
        // full-ground flag, which the override test later takes away.
        ground.attributes = Bytes().u8(0).u16(100).u8(30).data;
        fixtures::Entry plain;
        fixtures::Entry animated;
        animated.phases = 3;
        fixtures::Entry creature;
        creature.phases = 2;
        // Position gives an entry its id: items from 100 upwards, then creatures from 1. The
        // number of entries has to agree with the header fields, so highestItem 102 needs 102 -
        // 100 + 1 = 3 items and highestCreature 1 needs one creature.
        file.entries = {fixtures::classicEntry(ground), fixtures::classicEntry(plain), fixtures::classicEntry(animated),
                        fixtures::classicEntry(creature)};
        write("things.dat", fixtures::datFile(file));
    }

    void loadItems()
    {
        std::vector<fixtures::ItemRecord> records;
        // Each id gets a client id of its own: 5 becomes 105, 100 becomes 200 and 65535 becomes
        // 635. The shared name "db" lets a test tell an untouched item from one a document has
        // named.
        for(std::uint16_t id : {5, 100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 65534, 65535})
            records.push_back({1, id, static_cast<std::uint16_t>(id % 1000 + 100), "db", ""});
        write("items.krb", fixtures::krbFile(records));
        m_things.loadKrb("items.krb");
        // A fatal assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(m_things.isKrbLoaded());
    }

    void writeEncrypted(const std::string& name, const std::string& text)
    {
        // Twenty zero bytes go in front before encryption, so the document's text begins at offset
        // 20 of the plain data.
        write(name, g_crypt.__encrypt(std::string(20, '\0') + text));
    }

    std::string name(std::uint16_t serverId) { return m_things.getItemType(serverId)->getName(); }

    ThingTypeManager m_things;
};

std::string itemsDocument(const std::string& items)
{
    return "<?xml version=\"1.0\"?>\n<items>\n" + items + "</items>\n";
}

TEST_F(ThingTypeDocumentsTest, ItemElementsNameTheServerIdsTheyList)
{
    struct Case {
        const char* element;
        std::vector<std::uint16_t> named;
    };
    // Lists are split at semicolons and ranges include both ends, so "100;105-107" names four
    // items. With fromid and toid the lists pair up by position, and lists of unequal length name
    // nothing. An id of 0, one that is no number, and 70000, which 16 bits can't hold, each give
    // way to the fromid range.
    const std::vector<Case> cases = {
        {R"(<item id="100;105-107" name="x"/>)", {100, 105, 106, 107}},
        {R"(<item fromid="100;200" toid="101;201" name="x"/>)", {100, 101, 200, 201}},
        {R"(<item fromid="100;200" toid="101" name="x"/>)", {}},
        {R"(<item id="0" fromid="5" toid="5" name="x"/>)", {5}},
        {R"(<item id="abc" fromid="104" toid="104" name="x"/>)", {104}},
        {R"(<item id="70000" fromid="103" toid="103" name="x"/>)", {103}},
        {R"(<item id="65534-65535" name="x"/>)", {65534, 65535}},
        {R"(<thing id="100" name="x"/>)", {}},
    };
    // The same ids that loadItems writes, so an element that names too much is caught as well as
    // one that names too little.
    const std::vector<std::uint16_t> all = {5, 100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 65534, 65535};
    for(const Case& c : cases) {
        // Loading the database again puts every name back to "db"; without it, names from the case
        // before would be counted in this one.
        loadItems();
        write("items.xml", itemsDocument(c.element));
        m_things.loadXml("items.xml");
        std::vector<std::uint16_t> named;
        for(std::uint16_t id : all)
            if(name(id) == "x")
                named.push_back(id);
        EXPECT_EQ(named, c.named) << c.element;
    }
    // The log is not cleared between cases, so this covers them all: elements that name nothing
    // are passed over without a failed load.
    EXPECT_FALSE(logged("Failed to load"));
}

TEST_F(ThingTypeDocumentsTest, KeysSetDescriptionAndCategoryAndReservedIdsMakeFreshTypes)
{
    loadItems();
    // Holding the pointer keeps the database's type alive after its slot is given another one,
    // which makes the comparison below meaningful.
    const ItemTypePtr databaseFive = m_things.getItemType(5);
    // The odd attributes must not stop the document or leak into other fields: an unknown key,
    // "armor" without a value, and an empty key whose value happens to be "key". The last shares
    // an item with a real type, so a mix-up would show in that item's category.
    write("items.xml", itemsDocument(R"(
  <item id="100" name="sword">
    <attribute key="Description" value="sharp"/>
    <attribute key="weapontype" value="sword"/>
    <attribute key="unknown" value="1"/>
  </item>
  <item id="101" name="gate"><attribute key="armor"/><attribute key="type" value="Door"/></item>
  <item id="102" name="field"><attribute key="type" value="MagicField"/><attribute key="" value="key"/></item>
  <item id="103"><attribute key="type" value="bed"/></item>
  <item id="20005" name="reserved"/>
)"));
    m_things.loadXml("items.xml");
    EXPECT_EQ(name(100), "sword");
    EXPECT_EQ(m_things.getItemType(100)->getDesc(), "sharp");
    EXPECT_EQ(m_things.getItemType(100)->getCategory(), ItemCategoryWeapon);
    EXPECT_EQ(m_things.getItemType(101)->getCategory(), ItemCategoryDoor);
    EXPECT_EQ(m_things.getItemType(102)->getCategory(), ItemCategoryMagicField);
    // An element without a name still writes one, so "db" becomes empty.
    EXPECT_EQ(name(103), "");
    // The type "bed" selects no category, so the 1 from the database record stays.
    EXPECT_EQ(m_things.getItemType(103)->getCategory(), 1);
    const ItemTypePtr reserved = m_things.getItemType(5);
    // 20005 maps to slot 5 by taking off 20000. The slot receives a new type instead of a renamed
    // old one, which is why the client id 105 from the database is gone as well.
    EXPECT_NE(reserved, databaseFive);
    EXPECT_EQ(reserved->getName(), "reserved");
    EXPECT_EQ(reserved->getClientId(), 0);
}

TEST_F(ThingTypeDocumentsTest, ReservedIdTypesOutliveTheNextDatabaseLoad)
{
    loadItems();
    // These land in slots 3 and 7. The second database has a record for 7 but none for 3, so one
    // slot is overwritten and the other must survive.
    write("items.xml", itemsDocument(R"(<item id="20003" name="reserved"/><item id="20007" name="replaced"/>)"));
    m_things.loadXml("items.xml");
    // Eight records: the new table keeps slots 0 to 8 of the old one where no record lands.
    std::vector<fixtures::ItemRecord> records = {{1, 7, 400, "seven", ""}};
    // Ids 100 to 106 give seven records, which with item 7 make the eight that set the new table's
    // starting size.
    for(std::uint16_t id = 100; id < 107; ++id)
        records.push_back({1, id, static_cast<std::uint16_t>(id + 300), "again", ""});
    write("again.krb", fixtures::krbFile(records));
    m_things.loadKrb("again.krb");
    EXPECT_EQ(name(3), "reserved");
    EXPECT_EQ(name(7), "seven");
    EXPECT_EQ(name(100), "again");
    EXPECT_EQ(m_things.getItemType(200), m_things.getNullItemType()) << "slots past the new table's size go";
}

TEST_F(ThingTypeDocumentsTest, RefusedDocumentsAreLoggedWithFileAndLine)
{
    struct Case {
        const char* document;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"<items>\n<item id=\"100\" name=\"x\"/>\n<item id=\"100;abc\" name=\"y\"/>\n</items>",
         "to type 'int' at line 3"},
        {"<items>\n\n<item id=\"100\" name=\"x\">\n</items>",
         "failed to parse 'items.xml': 'Error reading end tag.' at line 4"},
        {"\n<things/>", "invalid root tag name at line 2"},
        {"", "failed to parse 'items.xml'"},
    };
    for(const Case& c : cases) {
        loadItems();
        write("items.xml", c.document);
        // Clearing after the database load means that the messages checked below come from this
        // document alone.
        m_log.clear();
        m_things.loadXml("items.xml");
        EXPECT_TRUE(logged("Failed to load 'items.xml' (XML file): ")) << c.document;
        EXPECT_TRUE(logged(c.message)) << c.document;
    }
    // What the first case named before its fault keeps its name.
    loadItems();
    write("items.xml", "<items>\n<item id=\"101\" name=\"x\"/>\n<item id=\"100;abc\" name=\"y\"/>\n</items>");
    m_things.loadXml("items.xml");
    EXPECT_EQ(name(101), "x");
    // Ids in a list take effect as they are read, so 100 is renamed before "abc" fails to convert.
    // A lone id="abc" is tolerated, but the same word inside a list refuses the document.
    EXPECT_EQ(name(100), "y");

    // This manager has no item database. The document on disk is still the faulty one, so the KRB
    // message also shows that the check comes before the document is parsed.
    ThingTypeManager fresh;
    fresh.init();
    m_log.clear();
    fresh.loadXml("items.xml");
    EXPECT_TRUE(logged("Failed to load 'items.xml' (XML file): KRB must be loaded before XML"));
    fresh.terminate();
}

TEST_F(ThingTypeDocumentsTest, NamesKeepTheirBytesWhateverTheDeclarationSays)
{
    loadItems();
    // The byte order mark announces UTF-8, yet the names are not valid UTF-8: 0xE9 is followed by
    // a plain "p", and the 0xF3 bytes lack continuation bytes. They must come through unconverted.
    write("items.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<items>\n<item id=\"100\" name=\"\xE9p\xE9"
                       "e\"/>\n"
                       "<item id=\"101\" name=\"\xF3\xF3\xF3\"/>\n</items>\n");
    m_things.loadXml("items.xml");
    // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
    // of the \xE9 escape.
    EXPECT_EQ(name(100), "\xE9p\xE9"
                         "e");
    EXPECT_EQ(name(101), "\xF3\xF3\xF3");
}

TEST_F(ThingTypeDocumentsTest, DeeplyNestedDocumentIsRefusedWithItsLine)
{
    loadItems();
    std::string nested;
    for(int i = 0; i < 100000; ++i)
        nested += "<a>";
    write("items.xml", "<items>\n" + nested);
    m_things.loadXml("items.xml");
    EXPECT_TRUE(logged("Failed to load 'items.xml' (XML file): failed to parse 'items.xml': 'elements nested too "
                       "deeply' at line 2"));
}

TEST_F(ThingTypeDocumentsTest, OverridesApplyUntilTheFirstFault)
{
    writeCatalogue();
    ASSERT_TRUE(m_things.loadDat("things.dat"));
    ASSERT_TRUE(m_things.getThingType(100, ThingCategoryItem)->hasAttr(ThingAttrFullGround));
    writeEncrypted("overrides.krml", R"(items
  100
    opacity: 0.5
    image: /images/ground.png
    notprewalkable: false
    full-ground: false
    unknown: 1
  101
    full-ground: true
    notprewalkable: true
creatures
  1
    opacity: 0.25
things
  1
    opacity: 0.1
effects
  1
    opacity: 0.1
)");
    // The name is given without its extension and still finds overrides.krml. The call fails on a
    // category that isn't accepted, but what stood under items and creatures before it has been
    // applied and is not rolled back.
    EXPECT_FALSE(m_things.loadKrml("overrides"));
    EXPECT_TRUE(logged("Failed to read dat krml '/overrides.krml'") ||
                logged("Failed to read dat krml 'overrides.krml'"));
    EXPECT_TRUE(logged("not a valid thing category"));

    const ThingTypePtr ground = m_things.getThingType(100, ThingCategoryItem);
    EXPECT_FLOAT_EQ(ground->getOpacity(), 0.5f);
    EXPECT_EQ(ground->getImage(), "/images/ground.png");
    // The two switches treat false differently. For full-ground it removes the attribute, while
    // notprewalkable stays present and holds the value false, so code asking hasAttr alone gets
    // true for it.
    EXPECT_FALSE(ground->hasAttr(ThingAttrFullGround));
    ASSERT_TRUE(ground->hasAttr(ThingAttrNotPreWalkable));
    EXPECT_FALSE(ground->getAttr<bool>(ThingAttrNotPreWalkable));
    const ThingTypePtr plain = m_things.getThingType(101, ThingCategoryItem);
    EXPECT_TRUE(plain->hasAttr(ThingAttrFullGround));
    EXPECT_TRUE(plain->getAttr<bool>(ThingAttrNotPreWalkable));
    EXPECT_FLOAT_EQ(m_things.getThingType(1, ThingCategoryCreature)->getOpacity(), 0.25f);

    // One fault for each level: an id whose slot has no appearance, an id that is no number, and a
    // value that can't be converted.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"items\n  50\n    opacity: 0.5\n", "thing not found"},
        {"items\n  abc\n    opacity: 0.5\n", "failed to cast"},
        {"items\n  100\n    opacity: half\n", "failed to cast"},
    };
    for(const auto& [text, message] : faults) {
        writeEncrypted("fault.krml", text);
        m_log.clear();
        EXPECT_FALSE(m_things.loadKrml("fault.krml")) << text;
        EXPECT_TRUE(logged(message)) << text;
    }
    // The rejected "half" for item 100 leaves the opacity from the earlier document in place.
    EXPECT_FLOAT_EQ(ground->getOpacity(), 0.5f);
}

TEST_F(ThingTypeDocumentsTest, DatEditsApplyAfterAClassicLoad)
{
    writeCatalogue();
    std::filesystem::create_directories(m_dir.file("data/things/xdat"));
    // Item 101 becomes not moveable; the others are out of reach or cut short.
    write("data/things/xdat/a.xdat", Bytes().u8(1).u32(101).u8(13).u8(157).data);
    write("data/things/xdat/creature.xdat", Bytes().u8(2).u32(1).u8(4).u8(157).data);
    // The valid categories are 1 to 4, so 0 and 5 lie just outside on either side.
    write("data/things/xdat/zero.xdat", Bytes().u8(0).u32(101).u8(4).u8(157).data);
    write("data/things/xdat/five.xdat", Bytes().u8(5).u32(101).u8(4).u8(157).data);
    write("data/things/xdat/far.xdat", Bytes().u8(1).u32(70000).u8(4).u8(157).data);
    // The content would be a valid edit of item 100. Only its extension keeps it from being read,
    // which the container check on 100 below confirms.
    write("data/things/xdat/other.txt", Bytes().u8(1).u32(100).u8(4).u8(157).data);
    // Attribute 21 is a light and needs two 16-bit values, but the data ends right after its
    // number.
    write("data/things/xdat/short.xdat", Bytes().u8(1).u32(102).u8(21).data);
    // The ground 100 is put on top, which moves it in a tile's stack.
    write("data/things/xdat/ontop.xdat", Bytes().u8(1).u32(100).u8(3).u8(157).data);
    // A broken edit doesn't fail the load. It is logged by file name, and the edits in the other
    // files still apply.
    ASSERT_TRUE(m_things.loadDat("things.dat"));

    const ThingTypePtr edited = m_things.getThingType(101, ThingCategoryItem);
    EXPECT_TRUE(edited->hasAttr(ThingAttrNotMoveable));
    EXPECT_FALSE(edited->hasAttr(ThingAttrContainer));
    EXPECT_TRUE(m_things.getThingType(1, ThingCategoryCreature)->hasAttr(ThingAttrContainer));
    EXPECT_FALSE(m_things.getThingType(100, ThingCategoryItem)->hasAttr(ThingAttrContainer));
    // Item 100 came with the ground attribute; after the on-top edit it has lost it, and its stack
    // priority is 3.
    EXPECT_FALSE(m_things.getThingType(100, ThingCategoryItem)->hasAttr(ThingAttrGround));
    EXPECT_EQ(m_things.getThingType(100, ThingCategoryItem)->getStackPriority(), 3);
    EXPECT_EQ(edited->getStackPriority(), 5);
    EXPECT_TRUE(logged("Failed to loadDatEdit (A) '/data/things/xdat/short.xdat'"));
    // Edits aimed at a category or id that doesn't exist are skipped without a message, unlike the
    // one that is cut short.
    EXPECT_FALSE(logged("zero.xdat"));
    EXPECT_FALSE(logged("five.xdat"));
    EXPECT_FALSE(logged("far.xdat"));
}

// The folder for a player's dat edits is made in the write directory, which is searched, and never in the work
// directory; without a write directory nothing is made.
TEST_F(ThingTypeDocumentsTest, DatEditFolderIsMadeInTheWriteDirectoryAndAFailureOnlyLogs)
{
    writeCatalogue();
    // The current directory belongs to the whole process, so it is kept here and put back after
    // the loop for the tests that follow.
    const std::filesystem::path cwd = std::filesystem::current_path();
    enum class Writing { Folder, Blocked, None };
    for(const Writing writing : {Writing::Folder, Writing::Blocked, Writing::None}) {
        SCOPED_TRACE(static_cast<int>(writing));
        TempDir work;
        work.write("init.lua", "");
        TempDir writeDir;
        // A file where the folder should go stops it being made, whoever runs the test.
        if(writing == Writing::Blocked)
            writeDir.write("data", "not a folder");
        // A restart drops the search paths and the write directory of the case before. Without it
        // the None case would still have somewhere to write.
        g_resources.terminate();
        g_resources.init("", {"--work-dir=" + work.path()});
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
        // The catalogue lies in the fixture's directory, which the restart has just removed from
        // the search.
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
        if(writing != Writing::None) {
            ASSERT_TRUE(g_resources.setWriteDir(writeDir.path()));
        }
        m_log.clear();

        ASSERT_TRUE(m_things.loadDat("things.dat"));
        // One comparison covers the three cases: the folder must exist for Folder and must be
        // absent for the other two.
        EXPECT_EQ(std::filesystem::is_directory(writeDir.file("data/things/xdat")), writing == Writing::Folder);
        EXPECT_FALSE(std::filesystem::exists(work.file("data")));
        // Having no write directory is not treated as a failure, so None stays silent and only
        // Blocked logs.
        EXPECT_EQ(logged("Failed to create 'data/things/xdat'"), writing == Writing::Blocked);
        if(writing != Writing::Folder)
            continue;
        // An edit put into the folder made there applies from the next load on.
        writeDir.write("data/things/xdat/a.xdat", Bytes().u8(1).u32(101).u8(13).u8(157).data);
        // The write directory was not added as a search path here, so finding the edit shows that
        // setting it is enough.
        ASSERT_TRUE(m_things.loadDat("things.dat"));
        EXPECT_TRUE(m_things.getThingType(101, ThingCategoryItem)->hasAttr(ThingAttrNotMoveable));
    }
    std::filesystem::current_path(cwd);
}

TEST_F(ThingTypeDocumentsTest, CustomAnimationsGiveMatchingAppearancesTheirDurations)
{
    writeCatalogue();
    // A line is an id followed by one duration per phase, and spaces around the numbers are
    // allowed. Item 102 has three phases and matches. Item 101 has one phase but two durations,
    // and 9999 is outside the catalogue, so both lines are passed over, as is the blank one.
    write("cai.wy", "102; 50; 60; 70\n101;10;20\n  \n9999;1;2;3\n");
    write("cac.wy", "1;300;400\r\n");
    ASSERT_TRUE(m_things.loadDat("things.dat"));
    const AnimatorPtr items = m_things.getThingType(102, ThingCategoryItem)->getAnimator();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->getPhaseDuration(0), 50);
    EXPECT_EQ(items->getPhaseDuration(2), 70);
    EXPECT_FALSE(m_things.getThingType(101, ThingCategoryItem)->getAnimator());
    const AnimatorPtr creature = m_things.getThingType(1, ThingCategoryCreature)->getAnimator();
    ASSERT_TRUE(creature);
    EXPECT_EQ(creature->getPhaseDuration(1), 400);

    // A reload works on the catalogue in place, without another loadDat. Item 102 takes the new
    // durations.
    write("cai.wy", "102;5;6;7\n");
    std::filesystem::remove(m_dir.file("cac.wy"));
    m_things.reload_custom_animations();
    EXPECT_EQ(m_things.getThingType(102, ThingCategoryItem)->getAnimator()->getPhaseDuration(0), 5);
    // The missing creature file is logged and changes nothing: the creature keeps the very same
    // animator object.
    EXPECT_EQ(m_things.getThingType(1, ThingCategoryCreature)->getAnimator(), creature);
    EXPECT_TRUE(logged("Failed to load cac.wy -> "));
}

}
