/*
 * Feeds hand-built entries to the readers of ThingType and checks what they store or how they
 * fail. unserialize takes a classic entry of attributes, dimensions and sprite ids; unserialize_3
 * takes an attribute list alone and edits an existing type; unserializeNative takes one or two
 * frame groups with optional timing. How bytes are read also depends on the global
 * g_protocolSettings, which the fixture resets after each test. Failures arrive as exceptions, and
 * failureOf turns them into text so that a case can name the exact message it expects.
 */
#include "appearancefixtures.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/thingspritelimits.h>
#include <client/appearance/thingtype.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using fixtures::Bytes;

namespace {

// The tests address these features by number. Feature 18 widens sprite ids beyond 16 bits; 19
// inserts a flag at attribute 8 and moves the later numbers up by one.
constexpr auto wideSpriteIds = static_cast<Krc::GameFeature>(18);
constexpr auto attributeByteFlag = static_cast<Krc::GameFeature>(19);

FileStreamPtr streamOf(const std::string& bytes)
{
    return FileStreamPtr(new FileStream("entry", bytes));
}

// Every test starts from the game's defaults: no features, protocol 0.
class ThingTypeTest : public testing::Test {
protected:
    void TearDown() override
    {
        g_protocolSettings.setFeature(wideSpriteIds, false);
        g_protocolSettings.setFeature(attributeByteFlag, false);
        g_protocolSettings.setProtocolVersion(0);
    }

    ThingTypePtr readClassic(const fixtures::Entry& entry, ThingCategory category = ThingCategoryItem)
    {
        ThingTypePtr type(new ThingType);
        const FileStreamPtr stream = streamOf(fixtures::classicEntry(entry));
        type->unserialize(100, category, stream, false);
        EXPECT_TRUE(stream->eof()) << "the reader stops at the end of the entry";
        return type;
    }

    // The text a reader fails with, or "" when it succeeds.
    static std::string failureOf(const std::function<void()>& read)
    {
        try {
            read();
        } catch(const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(ThingTypeTest, ReadsEveryAttributeBack)
{
    fixtures::Entry entry;
    // An attribute is its number followed by a payload whose shape depends on that number: none
    // for a flag, one or two 16-bit values, or for 33 a whole market record with a name.
    // fixtures::classicEntry adds the end byte.
    entry.attributes = Bytes()
                           .u8(0)
                           .u16(150) // ground speed
                           .u8(1)
                           .u8(4)
                           .u8(5) // flags
                           .u8(8)
                           .u16(7)
                           .u8(9)
                           .u16(8) // value attributes
                           .u8(21)
                           .u16(0x0102)
                           .u16(0x00D7) // light
                           .u8(24)
                           .u16(8)
                           .u16(16) // displacement
                           .u8(25)
                           .u16(12) // elevation
                           .u8(28)
                           .u16(210)
                           .u8(29)
                           .u16(5) // minimap colour, value
                           .u8(32)
                           .u16(4) // cloth slot
                           .u8(33)
                           .u16(2)
                           .u16(3001)
                           .u16(3002)
                           .str("Magic Sword")
                           .u16(1)
                           .u16(40)
                           .u8(231)
                           .u8(235)
                           .u8(99) // two skipped numbers, one plain flag
                           .data;
    const ThingTypePtr type = readClassic(entry);

    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getId(), 100);
    EXPECT_EQ(type->getCategory(), ThingCategoryItem);
    EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrGround), 150);
    for(const ThingAttr flag : {ThingAttrGroundBorder, ThingAttrContainer, ThingAttrStackable})
        EXPECT_TRUE(type->getAttr<bool>(flag)) << int(flag);
    EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrValue8), 7);
    EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrValue9), 8);
    // Light fields keep the low byte of their 16-bit values: 0x0102 gives intensity 2 and 0x00D7
    // gives colour 215.
    EXPECT_EQ(type->getLight().intensity, 2);
    EXPECT_EQ(type->getLight().color, 215);
    EXPECT_EQ(type->getDisplacement(), Point(8, 16));
    EXPECT_TRUE(type->hasAttr(ThingAttrDisplacement));
    EXPECT_EQ(type->getElevation(), 12);
    EXPECT_EQ(type->getAttr<int>(ThingAttrElevation), 12);
    EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrMinimapColor), 210);
    EXPECT_EQ(type->getAttr<std::uint16_t>(ThingAttrValue29), 5);
    EXPECT_EQ(type->getClothSlot(), 4);
    const MarketData market = type->getMarketData();
    EXPECT_EQ(market.category, 2);
    EXPECT_EQ(market.tradeAs, 3001);
    EXPECT_EQ(market.showAs, 3002);
    EXPECT_EQ(market.name, "Magic Sword");
    EXPECT_EQ(market.restrictVocation, 1);
    EXPECT_EQ(market.requiredLevel, 40);
    // 231 and 235 are read past without being stored, while 99 is kept as a flag.
    EXPECT_FALSE(type->hasAttr(ThingAttrSkipped231));
    EXPECT_FALSE(type->hasAttr(ThingAttrSkipped235));
    EXPECT_TRUE(type->hasAttr(static_cast<ThingAttr>(99)));
    EXPECT_FALSE(type->hasAttr(ThingAttrOnTop));
}

TEST_F(ThingTypeTest, EmptyAttributeListAndAbsentMarket)
{
    const ThingTypePtr type = readClassic({});
    // Attribute numbers are single bytes, so this covers every possible one.
    for(int attr = 0; attr < 256; ++attr)
        EXPECT_FALSE(type->hasAttr(static_cast<ThingAttr>(attr)));
    EXPECT_EQ(type->getMarketData().name, "");
    EXPECT_EQ(type->getMarketData().requiredLevel, 0);
    EXPECT_EQ(type->getClothSlot(), 0);
}

TEST_F(ThingTypeTest, AttributeNumbersShiftWithFeatureAndProtocol)
{
    struct Case {
        bool featureFlag;
        int protocol;
        std::string attributes;
        std::vector<ThingAttr> present;
        std::vector<ThingAttr> absent;
    };
    // The protocol rule starts at 1010: there 16 is a flag of its own and 17 takes the meaning 16
    // had at 1009. The feature does the same at 8, so byte 9 carries the two-byte value of
    // attribute 8.
    const std::vector<Case> cases = {
        {false, 1009, Bytes().u8(16).data, {ThingAttrPickupable}, {ThingAttrProtocolFlag}},
        {false, 1010, Bytes().u8(16).u8(17).data, {ThingAttrProtocolFlag, ThingAttrPickupable}, {}},
        {true, 0, Bytes().u8(8).u8(9).u16(77).data, {ThingAttrFeatureFlag, ThingAttrValue8}, {ThingAttrValue9}},
        // Both: 17 becomes 16 by the feature, then the protocol's flag.
        {true, 1010, Bytes().u8(17).data, {ThingAttrProtocolFlag}, {ThingAttrPickupable}},
    };
    for(const Case& c : cases) {
        g_protocolSettings.setFeature(attributeByteFlag, c.featureFlag);
        g_protocolSettings.setProtocolVersion(c.protocol);
        fixtures::Entry entry;
        entry.attributes = c.attributes;
        const ThingTypePtr type = readClassic(entry);
        for(const ThingAttr attr : c.present)
            EXPECT_TRUE(type->hasAttr(attr)) << int(attr) << " protocol " << c.protocol;
        for(const ThingAttr attr : c.absent)
            EXPECT_FALSE(type->hasAttr(attr)) << int(attr) << " protocol " << c.protocol;
    }
    // The payload moves along with the number: byte 9 yields 77 under attribute 8. The protocol is
    // still 1010 from the last case, but its shift begins at 16 and leaves 9 alone.
    g_protocolSettings.setFeature(attributeByteFlag, true);
    fixtures::Entry entry;
    entry.attributes = Bytes().u8(9).u16(77).data;
    EXPECT_EQ(readClassic(entry)->getAttr<std::uint16_t>(ThingAttrValue8), 77);
}

TEST_F(ThingTypeTest, GeometryDeclaredSizeAndSpriteIds)
{
    struct Case {
        int width, height, sizeByte, expectedDeclared;
    };
    // For larger things the declared size is the stored byte, capped at 32 times the longer side:
    // 200 becomes 64 for 2×1, 40 stays as it is and 255 becomes 128 for 3×4. A 1×1 thing gives 32.
    for(const Case& c : std::vector<Case>{{1, 1, 0, 32}, {2, 1, 200, 64}, {2, 1, 40, 40}, {3, 4, 255, 128}}) {
        fixtures::Entry entry;
        entry.width = c.width;
        entry.height = c.height;
        entry.sizeByte = c.sizeByte;
        EXPECT_EQ(readClassic(entry)->getDeclaredSize(), c.expectedDeclared) << c.width << "x" << c.height;
    }

    fixtures::Entry entry;
    entry.width = 2;
    entry.height = 2;
    entry.layers = 2;
    entry.patternX = 3;
    entry.patternY = 2;
    entry.patternZ = 1;
    entry.phases = 2;
    // Ids run from 40000 to 40095, above 32767, so a reader that took them as signed 16-bit
    // numbers would fail.
    entry.firstSprite = 40000;
    const ThingTypePtr type = readClassic(entry, ThingCategoryCreature);
    EXPECT_EQ(type->getSize(), Size(2, 2));
    EXPECT_EQ(type->getLayers(), 2);
    EXPECT_EQ(type->getNumPatternX(), 3);
    EXPECT_EQ(type->getNumPatternY(), 2);
    EXPECT_EQ(type->getNumPatternZ(), 1);
    EXPECT_EQ(type->getAnimationPhases(), 2);
    const std::vector<int> ids = type->get_sprites_indexes();
    // 2 × 2 tiles, 2 layers, 3 × 2 × 1 patterns and 2 phases make 96 ids.
    ASSERT_EQ(ids.size(), 96u);
    for(std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], static_cast<int>(40000 + i));
    // Width fastest, then height, layer, patterns, phase.
    EXPECT_EQ(type->getSpriteIndex(1, 0, 0, 0, 0, 0, 0), 1);
    // A step in one dimension is the product of all faster ones: a layer starts at 2 × 2 = 4, the
    // next x pattern at 8, the next y pattern at 8 × 3 = 24 and the next phase at 24 × 2 × 1 = 48.
    EXPECT_EQ(type->getSpriteIndex(0, 1, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(type->getSpriteIndex(0, 0, 1, 0, 0, 0, 0), 4);
    EXPECT_EQ(type->getSpriteIndex(0, 0, 0, 1, 0, 0, 0), 8);
    EXPECT_EQ(type->getSpriteIndex(0, 0, 0, 0, 1, 0, 0), 24);
    EXPECT_EQ(type->getSpriteIndex(0, 0, 0, 0, 0, 0, 1), 48);
    EXPECT_EQ(type->getSpriteIndex(0, 0, 0, 0, 0, 0, 3), 48) << "phases wrap";
}

TEST_F(ThingTypeTest, WideSpriteIdsFollowTheFeature)
{
    g_protocolSettings.setFeature(wideSpriteIds, true);
    fixtures::Entry entry;
    // 0x12345 is 74565, too large for 16 bits, so a reader ignoring the feature could not return
    // it.
    entry.spriteIds = {0x00012345};
    ThingTypePtr type(new ThingType);
    type->unserialize(100, ThingCategoryItem, streamOf(fixtures::classicEntry(entry, true)), false);
    EXPECT_EQ(type->get_sprites_indexes(), std::vector<int>{0x12345});
}

TEST_F(ThingTypeTest, RefusesBadEntries)
{
    const auto classic = [](fixtures::Entry entry) {
        return [entry] {
            ThingTypePtr type(new ThingType);
            type->unserialize(100, ThingCategoryItem, streamOf(fixtures::classicEntry(entry)), false);
        };
    };
    fixtures::Entry zeroLayers;
    zeroLayers.layers = 0;
    fixtures::Entry largest;
    // Seven dimensions of 4 give 16384 sprites, exactly the limit; a fifth phase makes 4096 × 5 =
    // 20480.
    largest.width = largest.height = largest.layers = largest.patternX = largest.patternY = largest.patternZ = 4;
    largest.phases = 4;
    fixtures::Entry tooMany = largest;
    tooMany.phases = 5;
    fixtures::Entry longList;
    // The end byte counts towards the limit: 156 attributes and the end byte make 157 reads and
    // pass, while 157 attributes leave the end byte out of reach.
    longList.attributes = std::string(156, '\x01');
    fixtures::Entry noEnd;
    noEnd.attributes = std::string(157, '\x01');

    EXPECT_EQ(failureOf(classic(zeroLayers)), "thing sprite dimension outside 1..255");
    EXPECT_EQ(failureOf(classic(largest)), "");
    EXPECT_EQ(failureOf(classic(tooMany)), "thing sprite count exceeds 16384");
    EXPECT_EQ(failureOf(classic(longList)), "");
    EXPECT_EQ(failureOf(classic(noEnd)), "corrupt data");
    EXPECT_NE(failureOf([] {
                  ThingTypePtr type(new ThingType);
                  type->unserialize(100, ThingCategoryItem, streamOf(fixtures::classicEntry({}).substr(0, 4)), false);
              }),
              "")
        << "a file that ends inside an entry";
    // Called directly, because a dimension stored in one byte cannot hold 256.
    EXPECT_THROW(ThingSpriteLimits::checkedCount(256, 1, 1, 1, 1, 1, 1), std::runtime_error);
}

TEST_F(ThingTypeTest, DatEditReplacesAttributesOnly)
{
    fixtures::Entry entry;
    entry.attributes = Bytes().u8(0).u16(150).u8(4).data;
    entry.patternX = 2;
    const ThingTypePtr type = readClassic(entry);
    const std::vector<int> sprites = type->get_sprites_indexes();

    // Attribute 5 as a flag, 25 with value 9, then 157 as the end byte. The edit drops the old
    // list, so ground and container vanish, while patterns and sprite ids from the first read
    // stay.
    type->unserialize_3(100, ThingCategoryItem, streamOf(Bytes().u8(5).u8(25).u16(9).u8(157).data));
    EXPECT_FALSE(type->hasAttr(ThingAttrGround));
    EXPECT_FALSE(type->hasAttr(ThingAttrContainer));
    EXPECT_TRUE(type->hasAttr(ThingAttrStackable));
    EXPECT_EQ(type->getElevation(), 9);
    EXPECT_EQ(type->getNumPatternX(), 2);
    EXPECT_EQ(type->get_sprites_indexes(), sprites);

    // 254 attribute bytes and the end byte are an edit; 255 without it are not, and what was read stays.
    EXPECT_EQ(
        failureOf([&] { type->unserialize_3(100, ThingCategoryItem, streamOf(std::string(254, '\x03') + '\x9D')); }),
        "");
    // The old list is cleared before reading and not restored on failure: 6 from the failed edit
    // is present, and 3 from the edit before it is gone.
    EXPECT_EQ(failureOf([&] {
                  type->unserialize_3(100, ThingCategoryItem,
                                      streamOf(Bytes().u8(6).raw(std::string(254, '\x07')).data));
              }),
              "corrupt data");
    EXPECT_TRUE(type->hasAttr(ThingAttrForceUse));
    EXPECT_FALSE(type->hasAttr(ThingAttrOnTop));
}

TEST_F(ThingTypeTest, NativeGroupsAndTiming)
{
    // A group gives its kind, its body, whether timing follows, and the timing as async, loop
    // count, start phase and a minimum and maximum duration per phase.
    fixtures::Group idle{1, {}, false, {}};
    idle.body.phases = 3;
    fixtures::Group walking{2, {}, true, {1, 0, 255, {{100, 301}, {1, 1}}}};
    walking.body.phases = 2;
    ThingTypePtr creature(new ThingType);
    const FileStreamPtr stream = streamOf(fixtures::nativeEntry({idle, walking}));
    creature->unserializeNative(7, ThingCategoryCreature, stream);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(creature->getFrameGroupKind(), FrameGroupIdle);
    // Three phases without timing get 100 each.
    EXPECT_EQ(creature->getFrameAnimation().durations, (std::vector<std::uint32_t>{100, 100, 100}));
    EXPECT_FALSE(creature->getAnimator());
    // The creature itself represents the idle group; the walking group is a ThingType of its own,
    // reached through it.
    const ThingTypePtr walk = creature->getWalkingGroup();
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->getFrameGroupKind(), FrameGroupWalking);
    // A phase's duration is the midpoint of its range, rounded down: (100 + 301) / 2 gives 200.
    EXPECT_EQ(walk->getFrameAnimation().durations, (std::vector<std::uint32_t>{200, 1}));
    EXPECT_TRUE(walk->getFrameAnimation().async);
    // Start phase 255 is accepted although the group has two phases, and comes out as 0.
    EXPECT_EQ(walk->getFrameAnimation().startPhase, 0u);

    fixtures::Group item{0, {}, true, {0, 3, 1, {{50, 50}, {70, 90}}}};
    item.body.phases = 2;
    ThingTypePtr animated(new ThingType);
    animated->unserializeNative(100, ThingCategoryItem, streamOf(fixtures::nativeEntry({item})));
    // An item with timing gets an animator, unlike the creature above. Loop count and start phase
    // are taken over as stored, and (70 + 90) / 2 gives 80.
    ASSERT_TRUE(animated->getAnimator());
    EXPECT_EQ(animated->getAnimator()->getAnimationPhases(), 2);
    EXPECT_EQ(animated->getFrameAnimation().loopCount, 3);
    EXPECT_EQ(animated->getFrameAnimation().startPhase, 1u);
    EXPECT_EQ(animated->getFrameAnimation().durations, (std::vector<std::uint32_t>{50, 80}));

    ThingTypePtr still(new ThingType);
    still->unserializeNative(100, ThingCategoryItem, streamOf(fixtures::nativeEntry({{0, {}, false, {}}})));
    EXPECT_FALSE(still->getAnimator());
    EXPECT_TRUE(still->getFrameAnimation().durations.empty());
}

TEST_F(ThingTypeTest, RefusesBadNativeEntries)
{
    // Builds one group of a single phase, so that a case can spoil one timing field at a time.
    const auto timed = [](std::uint8_t async, std::int32_t loop, std::uint8_t start,
                          std::pair<std::uint32_t, std::uint32_t> duration) {
        fixtures::Group group{0, {}, true, {async, loop, start, {duration}}};
        return std::vector<fixtures::Group>{group};
    };
    struct Case {
        ThingCategory category;
        std::string bytes;
        const char* failure;
    };
    // An item has exactly one group, of kind 0. A creature has kinds 1 and 2 in rising order, and
    // may have 2 alone, as the last case shows. The byte after a body says whether timing follows,
    // so 2 is refused there. Start phase 1 is out of range for a single phase, and a duration
    // range fails with a zero minimum, a minimum above its maximum or a maximum of 60001.
    const std::vector<Case> cases = {
        {ThingCategoryItem, Bytes().u8(0).data, "invalid native DAT group count"},
        {ThingCategoryItem, fixtures::nativeEntry({{0, {}, false, {}}, {0, {}, false, {}}}),
         "invalid native DAT group count"},
        {ThingCategoryCreature, fixtures::nativeEntry({{2, {}, false, {}}, {1, {}, false, {}}}),
         "invalid native DAT group kind/order"},
        {ThingCategoryItem, fixtures::nativeEntry({{1, {}, false, {}}}), "invalid native DAT group kind/order"},
        {ThingCategoryCreature, fixtures::nativeEntry({{3, {}, false, {}}}), "invalid native DAT group kind/order"},
        {ThingCategoryItem, Bytes().u8(1).u8(0).raw(fixtures::classicEntry({}, true)).u8(2).data,
         "invalid native DAT timing marker"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(2, 0, 255, {1, 1})), "invalid native DAT animator"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(0, -2, 255, {1, 1})), "invalid native DAT animator"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(0, 0, 1, {1, 1})), "invalid native DAT animator"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(0, 0, 255, {0, 100})), "invalid native DAT duration"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(0, 0, 255, {200, 100})), "invalid native DAT duration"},
        {ThingCategoryItem, fixtures::nativeEntry(timed(0, 0, 255, {1, 60001})), "invalid native DAT duration"},
        {ThingCategoryCreature, fixtures::nativeEntry({{2, {}, false, {}}}), ""},
    };
    for(const Case& c : cases)
        EXPECT_EQ(failureOf([&] {
                      ThingTypePtr type(new ThingType);
                      type->unserializeNative(1, c.category, streamOf(c.bytes));
                  }),
                  c.failure);
}

}
