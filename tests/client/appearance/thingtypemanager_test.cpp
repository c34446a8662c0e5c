/*
 * Loads generated DAT catalogues and KRB item databases into a manager and checks lookups, derived
 * appearances, texture collection and the handling of refused files. A catalogue is generated
 * together with a record of what went into it, written to disk, loaded either in one call or in
 * steps driven by polling the dispatcher, and compared slot by slot with that record. The clock,
 * dispatcher and protocol settings are globals, so tests that change the settings put them back.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/thingtypemanager.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/util/stdext/exception.h>

using fixtures::Bytes;

namespace {

// What one slot was written with, kept as the expected value for the comparison after loading.
struct Written {
    ThingCategory category;
    std::uint16_t id;
    fixtures::Entry entry;
};

// A small catalogue with one distinct entry per slot: geometry and sprite ids vary with the id.
struct Catalogue {
    fixtures::DatFile file;
    std::vector<Written> written;
};

// Builds the file and the expected values in one pass. The properties are computed from the id, so
// an entry read into the wrong slot, or a read that slips by some bytes, shows up as a mismatch.
Catalogue makeCatalogue(bool native, std::uint32_t signature = 0x51)
{
    Catalogue c;
    c.file.native = native;
    c.file.signature = signature;
    c.file.highestItem = 104;
    c.file.highestCreature = 3;
    c.file.highestEffect = 2;
    c.file.highestMissile = 2;
    const auto add = [&](ThingCategory category, std::uint16_t id) {
        fixtures::Entry entry;
        // The ground value is the id and the minimap colour twice the id, so item 101 carries 101
        // and 202.
        entry.attributes = Bytes().u8(0).u16(id).u8(28).u16(id * 2u).data;
        if(id % 2)
            entry.attributes += Bytes().u8(4).data;
        // For item 101 these formulas give width 2, height 1 + 2 / 2 = 2, 2 layers, 2 x patterns
        // and 3 phases. Height is 2 only where id % 3 is 2, as the integer division drops the
        // rest.
        entry.width = 1 + id % 2;
        entry.height = 1 + id % 3 / 2;
        entry.sizeByte = 64;
        entry.layers = 1 + id % 2;
        entry.patternX = 1 + id % 4;
        entry.patternY = 1 + category;
        entry.phases = 1 + id % 3;
        // Item 100 starts at sprite 5000 and item 101 at 5050.
        entry.firstSprite = 1000u * category + id * 50u;
        c.written.push_back({category, id, entry});
        c.file.entries.push_back(native ? fixtures::nativeEntry({{0, entry, false, {}}})
                                        : fixtures::classicEntry(entry));
    };
    // Entries have to be appended in the file's order, items from 100 and then the other
    // categories from 1, because the reader takes ids from positions.
    for(std::uint16_t id = 100; id <= 104; ++id)
        add(ThingCategoryItem, id);
    for(const ThingCategory category : {ThingCategoryCreature, ThingCategoryEffect, ThingCategoryMissile}) {
        // These limits repeat highestCreature, highestEffect and highestMissile above and must
        // change with them, or the header would promise a different number of entries.
        const std::uint32_t highest = category == ThingCategoryCreature ? 3 : 2;
        for(std::uint16_t id = 1; id <= highest; ++id)
            add(category, id);
    }
    return c;
}

class ThingTypeManagerTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        m_things.init();
    }
    // terminate comes before the poll, so a load still under way is cancelled first and its queued
    // step finds nothing to report.
    void TearDown() override
    {
        m_things.terminate();
        g_dispatcher.poll();
        AppearanceTest::TearDown();
    }

    struct AsyncResult {
        std::vector<int> progress;
        bool done = false;
        bool ok = false;
        std::string error;
    };

    // Starts an asynchronous load and polls the dispatcher until it reports (or a bound on steps passes).
    AsyncResult loadAsync(const std::string& file, int maxSteps = 100000)
    {
        // The callbacks share ownership of the result. If the step bound ends the loop first, a
        // later poll can still call them, and a reference to a local would dangle by then.
        auto result = std::make_shared<AsyncResult>();
        m_things.loadDatAsync(
            file, [result](int percent) { result->progress.push_back(percent); },
            [result](bool ok, const std::string& error) {
                result->done = true;
                result->ok = ok;
                result->error = error;
            });
        // The bound keeps a load that never reports from hanging the test, so callers have to
        // check done before trusting the other fields.
        for(int step = 0; step < maxSteps && !result->done; ++step)
            g_dispatcher.poll();
        return *result;
    }

    // Works for either way of loading and is also used after a refused load, to prove that the
    // earlier catalogue is whole.
    void expectCatalogue(const Catalogue& c)
    {
        EXPECT_TRUE(m_things.isDatLoaded());
        EXPECT_EQ(m_things.getDatSignature(), c.file.signature);
        EXPECT_EQ(m_things.isNativeDat(), c.file.native);
        for(const Written& w : c.written) {
            const ThingTypePtr type = m_things.getThingType(w.id, w.category);
            // Fatal, as the checks below would say little about a null appearance. It leaves only
            // this helper, and the test goes on.
            ASSERT_FALSE(type->isNull()) << int(w.category) << "/" << w.id;
            EXPECT_EQ(type->getId(), w.id);
            EXPECT_EQ(type->getCategory(), w.category);
            EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrGround), w.id);
            EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrMinimapColor), w.id * 2);
            EXPECT_EQ(type->hasAttr(ThingAttrContainer), w.id % 2 == 1);
            EXPECT_EQ(type->getSize(), Size(w.entry.width, w.entry.height));
            EXPECT_EQ(type->getLayers(), w.entry.layers);
            EXPECT_EQ(type->getNumPatternX(), w.entry.patternX);
            EXPECT_EQ(type->getNumPatternY(), w.entry.patternY);
            EXPECT_EQ(type->getNumPatternZ(), w.entry.patternZ);
            EXPECT_EQ(type->getAnimationPhases(), w.entry.phases);
            // An entry's sprites were numbered consecutively from firstSprite, so the full
            // expected list follows from the start and the count.
            std::vector<int> ids(static_cast<std::size_t>(w.entry.spriteCount()));
            for(std::size_t i = 0; i < ids.size(); ++i)
                ids[i] = static_cast<int>(w.entry.firstSprite + i);
            EXPECT_EQ(type->get_sprites_indexes(), ids);
        }
        // A table has one slot for each id from 0 to the highest, used or not: highest item 104
        // gives 105 slots, and highest creature 3 gives 4.
        EXPECT_EQ(m_things.getThingTypes(ThingCategoryItem).size(), 105u);
        EXPECT_EQ(m_things.getThingTypes(ThingCategoryCreature).size(), 4u);
        EXPECT_EQ(m_things.getThingTypes(ThingCategoryEffect).size(), 3u);
        EXPECT_EQ(m_things.getThingTypes(ThingCategoryMissile).size(), 3u);
    }

    ThingTypeManager m_things;
};

TEST_F(ThingTypeManagerTest, LoadsGeneratedFilesWholeAndInChunks)
{
    for(const bool native : {false, true}) {
        // Different signatures let the check notice if the catalogue of the other format were
        // still in place.
        const Catalogue c = makeCatalogue(native, native ? 0x2222 : 0x1111);
        write("things.dat", fixtures::datFile(c.file));

        // The name goes without its extension here, while the asynchronous load below gives it in
        // full.
        ASSERT_TRUE(m_things.loadDat("things")) << native;
        expectCatalogue(c);

        // Empties the catalogue, so the entries found after the second load can't be left over
        // from the first.
        m_things.init();
        const AsyncResult result = loadAsync("things.dat");
        ASSERT_TRUE(result.done);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.progress, (std::vector<int>{95, 100})) << "all entries fit in the first step";
        expectCatalogue(c);
    }
}

TEST_F(ThingTypeManagerTest, ChunksReportRisingProgress)
{
    write("big.dat", fixtures::datFile(fixtures::generatedCatalogue(3000, 500, 300, 200, true)));
    const AsyncResult result = loadAsync("big.dat");
    ASSERT_TRUE(result.ok) << result.error;
    // Two full steps are the least that 4000 entries need, which gives one value below 95, then
    // 95, then 100.
    ASSERT_GE(result.progress.size(), 3u) << "4000 entries take more than one step of at most 2000";
    EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end()));
    EXPECT_LT(result.progress.front(), 95);
    // Reading the entries ends at 95. The final 100 is reported separately, once the load has
    // succeeded.
    EXPECT_EQ(result.progress[result.progress.size() - 2], 95);
    EXPECT_EQ(result.progress.back(), 100);
    // Ids 0 to 99 take slots without having entries, so 3000 items end at id 3099 and need 3100
    // slots.
    EXPECT_EQ(m_things.getThingTypes(ThingCategoryItem).size(), 3100u);
    EXPECT_FALSE(m_things.getThingType(3099, ThingCategoryItem)->isNull());
    // The last missile is the last entry in the file, so finding it shows that the final step ran
    // to the end.
    EXPECT_FALSE(m_things.getThingType(200, ThingCategoryMissile)->isNull());
}

TEST_F(ThingTypeManagerTest, EmptyFileReportsNinetyFiveThenDone)
{
    fixtures::DatFile empty;
    // Item entries begin at id 100, so a highest id of 50 means no entry at all, yet the table
    // still gets slots 0 to 50.
    empty.highestItem = 50;
    write("empty.dat", fixtures::datFile(empty));
    const AsyncResult result = loadAsync("empty.dat");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.progress, (std::vector<int>{95, 100}));
    EXPECT_EQ(m_things.getThingTypes(ThingCategoryItem).size(), 51u);
    EXPECT_EQ(m_things.getThingTypes(ThingCategoryCreature).size(), 1u);
}

TEST_F(ThingTypeManagerTest, OneLoadAtATimeAndTerminateSilencesIt)
{
    write("things.dat", fixtures::datFile(makeCatalogue(false).file));
    int calls = 0;
    // Capturing locals by reference works here because terminate below drops both callbacks before
    // the test ends.
    m_things.loadDatAsync(
        "things.dat", [&](int) { ++calls; }, [&](bool, const std::string&) { ++calls; });
    bool refused = false;
    // The refusal is reported inside the call itself, so the flag can be checked without polling.
    // It also shows that a null progress callback is accepted.
    m_things.loadDatAsync("things.dat", nullptr, [&](bool ok, const std::string& error) {
        refused = !ok && error == "load already in progress";
    });
    EXPECT_TRUE(refused);
    // A synchronous load is refused too while an asynchronous one is pending.
    EXPECT_FALSE(m_things.loadDat("things.dat"));
    EXPECT_TRUE(m_things.isLoadingAsync());

    m_things.terminate();
    for(int i = 0; i < 10; ++i)
        g_dispatcher.poll();
    // Zero covers both halves: nothing was reported before the first poll, and nothing after
    // terminate.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(m_things.isLoadingAsync());
    // TearDown terminates the manager again, so it is brought back to its initialized state first.
    m_things.init();
}

TEST_F(ThingTypeManagerTest, RefusedFilesKeepThePreviousCatalogue)
{
    const Catalogue good = makeCatalogue(false, 0xA1);
    write("good.dat", fixtures::datFile(good.file));
    const Catalogue native = makeCatalogue(true);
    const std::string nativeBytes = fixtures::datFile(native.file);
    std::string corrupt = fixtures::datFile(good.file);
    // The first entry's attribute list never ends.
    corrupt.replace(110, 160, std::string(160, '\x01'));
    fixtures::DatFile tooMany;
    // One past the limit: ids have to fit in 16 bits, and the highest accepted value is 65535.
    tooMany.highestItem = 65536;
    fixtures::DatFile badVersion;
    badVersion.native = true;
    // In a native header the version is the fourth byte and the flags start at byte 12. Each
    // change spoils one of them and leaves the rest valid.
    std::string wyn3 = fixtures::datHeader(badVersion);
    wyn3[3] = '3';
    std::string flagged = fixtures::datHeader(badVersion);
    flagged[12] = 1;
    fixtures::DatFile looksNative;
    // Without the native flag this is a classic header, but its first word is overwritten to begin
    // with WYN. Those three letters are enough for the reader to treat the file as native and then
    // refuse its version.
    std::string wynx = fixtures::datHeader(looksNative);
    wynx.replace(0, 4, "WYNX");

    // The two ways of loading word their errors differently. The log text is looked for anywhere
    // in the log, while asyncError must begin the reported error.
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
        const char* asyncError;
    };
    // The cut at 300 bytes falls somewhere in the items, so its expected error stops before the
    // id. The header cases fail before any entry is read and share one asynchronous message.
    const std::vector<Case> cases = {
        {"truncated", fixtures::datFile(good.file).substr(0, 300),
         "Failed to read dat 'bad.dat': ", "unserialize failed at category=0 id="},
        {"corrupt", corrupt, "corrupt data", "unserialize failed at category=0 id=100: corrupt data"},
        {"trailing byte in native", nativeBytes + "x", "Failed to read dat 'bad.dat': trailing bytes in native DAT",
         "trailing bytes in native DAT"},
        {"short header", fixtures::datHeader(good.file).substr(0, 109),
         "Failed to read dat header 'bad.dat': ", "failed to read dat header from 'bad.dat'"},
        {"too many items", fixtures::datHeader(tooMany), "DAT category exceeds the protocol ID limit",
         "failed to read dat header from 'bad.dat'"},
        {"native version", wyn3, "unsupported native DAT version or flags", "failed to read dat header from 'bad.dat'"},
        {"native flags", flagged, "unsupported native DAT version or flags",
         "failed to read dat header from 'bad.dat'"},
        {"classic word starting WYN", wynx, "unsupported native DAT version or flags",
         "failed to read dat header from 'bad.dat'"},
    };
    for(const Case& c : cases) {
        write("bad.dat", c.bytes);
        // Reloaded for every case, so that the catalogue checked afterwards owes nothing to the
        // case before.
        ASSERT_TRUE(m_things.loadDat("good.dat"));
        EXPECT_FALSE(m_things.loadDat("bad.dat")) << c.name;
        EXPECT_TRUE(logged(c.logged)) << c.name;
        expectCatalogue(good);

        const AsyncResult result = loadAsync("bad.dat");
        ASSERT_TRUE(result.done) << c.name;
        EXPECT_FALSE(result.ok) << c.name;
        // rfind with position 0 tests for a prefix, because reading details may follow the
        // expected text.
        EXPECT_EQ(result.error.rfind(c.asyncError, 0), 0u) << c.name << ": " << result.error;
        // A failed load may have reported progress, but it must not claim completion.
        EXPECT_TRUE(std::find(result.progress.begin(), result.progress.end(), 100) == result.progress.end());
        expectCatalogue(good);
    }
}

// Data written for one protocol's features reads wrongly with another's and fails somewhere in its entries: the
// failure names the version and the features it was read with, whole or in chunks.
TEST_F(ThingTypeManagerTest, AFailedReadNamesTheVersionAndFeaturesItWasReadWith)
{
    constexpr auto attributeByteFlag = static_cast<Krc::GameFeature>(19);
    // Written without the flag feature: with it, the minimap colour's number reads as a flag and its value as the
    // end of the list.
    fixtures::DatFile plain;
    plain.highestItem = 100;
    fixtures::Entry entry;
    entry.attributes = Bytes().u8(28).u16(157).data;
    plain.entries.push_back(fixtures::classicEntry(entry));
    const std::string plainBytes = fixtures::datFile(plain);
    write("plain.dat", plainBytes);
    // Cutting the last byte makes the only entry incomplete, so this file fails under any
    // settings, while plain.dat fails only with the flag feature on.
    write("short.dat", plainBytes.substr(0, plainBytes.size() - 1));
    ASSERT_TRUE(m_things.loadDat("plain.dat")) << "the file reads as it was written";

    struct Case {
        const char* file;
        int version;
        bool flagFeature;
        const char* rules;
    };
    // The first case names the feature that was on, and the second spells out that both were off.
    // The texts stop at a comma because the message goes on after them.
    const Case cases[] = {
        {"plain.dat", 850, true, "; read as protocol version 850 with features 19 (attribute byte 8 is a flag), "},
        {"short.dat", 0, false,
         "; read as protocol version 0 with neither feature 18 (32-bit sprite ids) nor 19 (attribute byte 8 is a "
         "flag), "},
    };
    for(const Case& c : cases) {
        // Set before both loads, since the reader takes its rules from these global settings and
        // not from the file.
        g_protocolSettings.setProtocolVersion(c.version);
        g_protocolSettings.setFeature(attributeByteFlag, c.flagFeature);
        EXPECT_FALSE(m_things.loadDat(c.file)) << c.file;
        EXPECT_TRUE(logged(std::string("Failed to read dat '") + c.file + "': ")) << c.file;
        EXPECT_TRUE(logged(c.rules)) << c.file;

        const AsyncResult result = loadAsync(c.file);
        ASSERT_TRUE(result.done) << c.file;
        EXPECT_FALSE(result.ok) << c.file;
        EXPECT_EQ(result.error.rfind("unserialize failed at category=0 id=100: ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.rules), std::string::npos) << result.error;
    }
    // Other tests read classic files with the same global settings and would fail with the feature
    // left on.
    g_protocolSettings.setFeature(attributeByteFlag, false);
    g_protocolSettings.setProtocolVersion(0);
}

TEST_F(ThingTypeManagerTest, CategoryLimitsAndClassicTrailingBytes)
{
    // 65536 item slots and 65536 missile slots (the 16-bit word at its largest) load.
    fixtures::DatFile largest;
    largest.highestItem = 65535;
    largest.highestMissile = 65535;
    const std::string entry = fixtures::classicEntry({});
    // Items 100 to 65535 make 65436 entries and missiles 1 to 65535 make 65535. Creatures and
    // effects have none.
    largest.entries.assign(65436 + 65535, entry);
    // Extra bytes after a classic file are tolerated, whereas the native format refuses even one.
    write("largest.dat", fixtures::datFile(largest) + "extra bytes");
    ASSERT_TRUE(m_things.loadDat("largest.dat"));
    EXPECT_EQ(m_things.getThingTypes(ThingCategoryItem).size(), 65536u);
    EXPECT_EQ(m_things.getThingTypes(ThingCategoryMissile).size(), 65536u);
    EXPECT_FALSE(m_things.getThingType(65535, ThingCategoryMissile)->isNull());
}

TEST_F(ThingTypeManagerTest, LookupsNeverFail)
{
    write("things.dat", fixtures::datFile(makeCatalogue(false).file));
    ASSERT_TRUE(m_things.loadDat("things.dat"));
    // Other lookups in this test do log, so the count has to be taken right before the silent one.
    const std::size_t before = logCount();
    EXPECT_TRUE(m_things.getThingType(50, ThingCategoryItem)->isNull());
    EXPECT_EQ(logCount(), before) << "a slot in range holds the null appearance silently";
    EXPECT_EQ(m_things.getThingType(50, ThingCategoryItem), m_things.getNullThingType());
    EXPECT_EQ(m_things.getThingType(1, ThingInvalidCategory), m_things.getNullThingType());
    EXPECT_TRUE(logged("invalid thing type client id 1 in category 4"));
    EXPECT_EQ(m_things.getThingType(999, ThingCategoryItem), m_things.getNullThingType());
    EXPECT_TRUE(logged("invalid thing type client id 999 in category 0"));
    // Asking for the whole table of an invalid category throws, as there is no table to return.
    // The attribute search further down answers the same category with an empty list.
    EXPECT_THROW(m_things.getThingTypes(ThingInvalidCategory), stdext::exception);

    const std::vector<ThingTypePtr> containers = m_things.findThingTypeByAttr(ThingAttrContainer, ThingCategoryItem);
    // The container flag was written for odd ids, so items 101 and 103 match, and they come back
    // in id order.
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0]->getId(), 101);
    EXPECT_EQ(containers[1]->getId(), 103);
    EXPECT_TRUE(m_things.findThingTypeByAttr(ThingAttrContainer, ThingInvalidCategory).empty());

    // A held appearance outlives the catalogue it came from.
    const ThingTypePtr held = m_things.getThingType(102, ThingCategoryItem);
    m_things.init();
    EXPECT_EQ(held->getId(), 102);
    EXPECT_FALSE(m_things.isDatLoaded());
}

TEST_F(ThingTypeManagerTest, DerivesMissilesEffectsAndOutfits)
{
    Catalogue c = makeCatalogue(false);
    write("things.dat", fixtures::datFile(c.file));
    ASSERT_TRUE(m_things.loadDat("things.dat"));

    // The source id comes first and the slot to fill second; the appearance already in that slot
    // is replaced.
    m_things.create_missile_from_item(100, 1);
    const ThingTypePtr missile = m_things.getThingType(1, ThingCategoryMissile);
    EXPECT_EQ(missile->getCategory(), ThingCategoryMissile);
    EXPECT_EQ(missile->getNumPatternX(), 3);
    EXPECT_EQ(missile->getNumPatternY(), 3);
    // Item 100 is a single cell with two phases, sprites 5000 and 5001. The missile's 3 by 3
    // direction grid repeats the first of them nine times, and the second phase isn't used.
    EXPECT_EQ(missile->get_sprites_indexes(), std::vector<int>(9, 50 * 100));
    // The sprites are taken over but the item's attributes are not: a missile must not count as
    // ground.
    EXPECT_FALSE(missile->hasAttr(ThingAttrGround));

    const ThingTypePtr item = m_things.getThingType(103, ThingCategoryItem);
    m_things.create_effect_from_item(103, 2);
    const ThingTypePtr effect = m_things.getThingType(2, ThingCategoryEffect);
    EXPECT_EQ(effect->getCategory(), ThingCategoryEffect);
    EXPECT_EQ(effect->get_sprites_indexes(), item->get_sprites_indexes());
    EXPECT_EQ(effect->getNumPatternX(), item->getNumPatternX());

    // Uses the effect made just above, so these three steps depend on their order.
    m_things.create_outfit_from_effect(2, 3);
    const ThingTypePtr outfit = m_things.getThingType(3, ThingCategoryCreature);
    EXPECT_EQ(outfit->getCategory(), ThingCategoryCreature);
    EXPECT_EQ(outfit->getNumPatternX(), 4);
    EXPECT_TRUE(outfit->isAnimateAlways());
    // Every direction shows the effect's first x pattern.
    const std::vector<int> outfitIds = outfit->get_sprites_indexes();
    const std::vector<int> effectIds = effect->get_sprites_indexes();
    // Item 103, the origin of this effect, is one cell high and has one y pattern, so it is enough
    // to compare row 0 and pattern 0. Both sides go through getSpriteIndex because their layouts
    // differ in the number of x patterns.
    for(int a = 0; a < outfit->getAnimationPhases(); ++a)
        for(int x = 0; x < 4; ++x)
            for(int l = 0; l < outfit->getLayers(); ++l)
                for(int w = 0; w < outfit->getWidth(); ++w)
                    EXPECT_EQ(outfitIds[outfit->getSpriteIndex(w, 0, l, x, 0, 0, a)],
                              effectIds[effect->getSpriteIndex(w, 0, l, 0, 0, 0, a)]);

    // Ids without an appearance of their own change nothing.
    const ThingTypePtr before = m_things.getThingType(2, ThingCategoryMissile);
    // The first call has a source slot without an appearance, the second a target beyond the
    // highest missile id 2.
    m_things.create_missile_from_item(50, 2);
    m_things.create_missile_from_item(100, 7);
    EXPECT_EQ(m_things.getThingType(2, ThingCategoryMissile), before);
}

TEST_F(ThingTypeManagerTest, CollectorUnloadsIdleTextures)
{
    write("things.dat", fixtures::datFile(makeCatalogue(false).file));
    ASSERT_TRUE(m_things.loadDat("things.dat"));
    // The three clock settings are 1000, 61000 and 61500 thousand. At the collector's run the idle
    // texture was last used 60500 thousand ago, the other one 500 thousand ago.
    g_clock.set(1000 * 1000);
    const ThingTypePtr used = m_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr idle = m_things.getThingType(101, ThingCategoryItem);
    ASSERT_TRUE(used->getTexture(0));
    ASSERT_TRUE(idle->getTexture(0));
    g_clock.set(61000 * 1000);
    // Asking for a texture counts as use and renews its time, which is the only difference between
    // the two items.
    ASSERT_TRUE(used->getTexture(0));
    g_clock.set(61500 * 1000);
    // A run visits 100 slots of each category: items 100 and 101 come in the second.
    m_things.check();
    // The first run covers slots 0 to 99, so an idle texture can outlast its time until the
    // collector's turn reaches its slot.
    EXPECT_TRUE(idle->hasTextures());
    m_things.check();
    EXPECT_TRUE(used->hasTextures());
    EXPECT_FALSE(idle->hasTextures());
}

// Adds nothing to the fixture; it groups the item database tests under a suite name of their own.
class ItemTypeDatabaseTest : public ThingTypeManagerTest {};

TEST_F(ItemTypeDatabaseTest, LoadsRecordsWithPlaceholdersForRealGaps)
{
    // A record holds its group, server id, client id, name and extra attribute bytes. The group
    // decides the category: 4 becomes ammunition and 10 a key.
    const std::vector<fixtures::ItemRecord> records = {
        {5, 100, 2000, "sword", ""},
        {3, 101, 2001, "", ""},
        {4, 105, 3500, "arrow", ""},
        {6, 20050, 2002, "rune", ""},
        // Unknown attributes are skipped by their length; a longer id attribute is read whole.
        {10, 110, 2003, "key", Bytes().u8(77).u16(3).u8(1).u8(2).u8(3).u8(16).u16(4).u16(111).u16(0xFFFF).data},
        // An attribute number of 0 ends the record's attributes.
        {13, 120, 2004, "", Bytes().u8(0).u8(18).u16(3).raw("bad").data},
    };
    write("items.krb", fixtures::krbFile(records, 3, 57));
    m_things.loadKrb("items.krb");
    ASSERT_TRUE(m_things.isKrbLoaded());
    EXPECT_EQ(m_things.getKrbMajorVersion(), 3u);
    EXPECT_EQ(m_things.getKrbMinorVersion(), 57u);

    EXPECT_EQ(m_things.getItemType(100)->getClientId(), 2000);
    EXPECT_EQ(m_things.getItemType(100)->getName(), "sword");
    EXPECT_EQ(m_things.getItemType(101)->getClientId(), 2001);
    // Ids skipped between two records get a null type that still knows its own server id, unlike
    // the one shared null type returned for ids outside the table.
    for(const std::uint16_t gap : {102, 103, 104}) {
        const ItemTypePtr placeholder = m_things.getItemType(gap);
        EXPECT_TRUE(placeholder->isNull()) << gap;
        EXPECT_EQ(placeholder->getServerId(), gap);
        EXPECT_NE(placeholder, m_things.getNullItemType());
    }
    EXPECT_EQ(m_things.getItemType(105)->getCategory(), ItemCategoryAmmunition);
    EXPECT_EQ(m_things.getItemType(50)->getName(), "rune") << "20050 is stored as 50";
    // The extra attribute 16 gives a second id, 111, after the record's 110, and the later one
    // wins. It is four bytes long, and the reader must consume all four to stay aligned.
    EXPECT_EQ(m_things.getItemType(111)->getName(), "key");
    EXPECT_EQ(m_things.getItemType(111)->getCategory(), ItemCategoryKey);
    // The attribute with the text "bad" stands behind the 0, so it is not applied.
    EXPECT_EQ(m_things.getItemType(120)->getName(), "");
    for(const std::uint16_t gap : {112, 115, 119})
        EXPECT_TRUE(m_things.getItemType(gap)->isNull());

    EXPECT_EQ(m_things.findItemTypeByClientId(3500)->getServerId(), 105);
    EXPECT_EQ(m_things.findItemTypeByClientId(3000), m_things.getNullItemType());
    // Client id 0 finds nothing, so types that have no client id can't be returned by accident.
    EXPECT_EQ(m_things.findItemTypeByClientId(0), m_things.getNullItemType());
    EXPECT_EQ(m_things.findItemTypeByClientId(60000), m_things.getNullItemType());
    EXPECT_EQ(m_things.findItemTypeByName("arrow")->getServerId(), 105);
    EXPECT_EQ(m_things.findItemTypeByName("nothing"), m_things.getNullItemType());
    // The search matches parts of names: sword, arrow and rune contain an "r", key does not.
    EXPECT_EQ(m_things.findItemTypesByString("r").size(), 3u);
    EXPECT_EQ(m_things.findItemTypeByCategory(ItemCategoryDoor).size(), 1u);
    EXPECT_EQ(m_things.getItemType(9999), m_things.getNullItemType());
    EXPECT_TRUE(logged("invalid thing type, server id: 9999"));
}

TEST_F(ItemTypeDatabaseTest, EachLoadStartsItsOwnPlaceholderRun)
{
    // The first file leaves a run of placeholders from 101 to 499, so id 200 is filled after it
    // and must be gone after the second load.
    write("first.krb", fixtures::krbFile({{0, 100, 1, "a", ""}, {0, 500, 2, "b", ""}}));
    write("second.krb", fixtures::krbFile({{0, 300, 3, "c", ""}, {0, 301, 4, "d", ""}}));
    m_things.loadKrb("first.krb");
    m_things.loadKrb("second.krb");
    EXPECT_EQ(m_things.getItemType(300)->getName(), "c");
    EXPECT_EQ(m_things.getItemType(200), m_things.getNullItemType())
        << "the second load's first record fills no gap from the first load's last id";
    EXPECT_EQ(m_things.getItemType(500), m_things.getNullItemType()) << "a new load replaces the tables";
    // The index by client id is rebuilt together with the table; a stale entry would still lead to
    // item 500.
    EXPECT_EQ(m_things.findItemTypeByClientId(2), m_things.getNullItemType());
}

TEST_F(ItemTypeDatabaseTest, RefusedDatabasesKeepThePreviousTables)
{
    const std::string good = fixtures::krbFile({{0, 100, 7, "torch", ""}}, 1, 2);
    std::string notZero = good;
    // The first four bytes must be zero. A node marker follows at offset 4, so offset 5 is the
    // first byte of the root's own leading word.
    notZero[0] = 1;
    std::string rootNotZero = good;
    rootNotZero[5] = 1;
    // Built by hand because the id attribute claims a length of 1, while an id takes two bytes.
    // Node contents are escaped so that data bytes equal to the markers aren't taken for the start
    // (0xFE) or end (0xFF) of a node.
    const std::string shortId =
        Bytes()
            .u32(0)
            .u8(0xFE)
            .raw(fixtures::escapeNode(Bytes().u32(0).u32(0).u32(1).u32(2).raw(std::string(132, '\0')).data))
            .u8(0xFE)
            .raw(fixtures::escapeNode(Bytes().u8(0).u32(0).u8(16).u16(1).u8(5).data))
            .u8(0xFF)
            .u8(0xFF)
            .data;
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The cuts fall in different stages: 60 bytes end inside the root's data, and dropping the
    // last four bytes loses the closing markers.
    const std::vector<Case> cases = {
        {"first word", notZero, "Failed to load 'bad.krb' (KRB file): invalid krb file"},
        {"root word", rootNotZero, "Failed to load 'bad.krb' (KRB file): invalid krb file"},
        {"short root", good.substr(0, 60), "Failed to load 'bad.krb' (KRB file): "},
        {"cut record", good.substr(0, good.size() - 4), "Failed to load 'bad.krb' (KRB file): "},
        {"id shorter than its length", shortId, "item id attribute shorter than its id"},
    };
    write("good.krb", good);
    for(const Case& c : cases) {
        write("bad.krb", c.bytes);
        // A valid load before each bad one makes sure that the tables checked below were there
        // when the refusal happened.
        m_things.loadKrb("good.krb");
        m_things.loadKrb("bad.krb");
        EXPECT_TRUE(logged(c.logged)) << c.name;
        EXPECT_TRUE(m_things.isKrbLoaded());
        EXPECT_EQ(m_things.getItemType(100)->getName(), "torch") << c.name;
        EXPECT_EQ(m_things.findItemTypeByClientId(7)->getServerId(), 100) << c.name;
        // The version belongs to the kept database as well: 2 is the minor version that good.krb
        // was written with.
        EXPECT_EQ(m_things.getKrbMinorVersion(), 2u);
    }
}

}
