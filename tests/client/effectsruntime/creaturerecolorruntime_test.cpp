/*
 * Exercises the creature recolouring service from request to cached texture. Scripts and server
 * payloads both end in the same prepare functions, which validate their input and return a shared
 * state; equal requests yield the same pointer while a state lives, so many checks compare
 * pointers rather than contents. Textures baked from a state go into a cache bounded by entries
 * and bytes, which also decides whether the atlas may hold them. The service, thing types and
 * atlas are globals, so tests that count cache events empty the cache first, and those that start
 * the atlas also terminate it.
 */
#include "client/appearance/appearancefixtures.h"
#include "creaturerecolortest.h"
#include "framework/graphics/recordedframes.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/world/creature.h>

#include <framework/graphics/atlas.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>

namespace {

using fixtures::Bytes;

// Covers palette requests: text of 12 hex digits per pair, six for the source colour and six for
// its replacement, with the sources in strictly rising order.
TEST_F(CreatureRecolorRuntimeTest, PaletteStatesAreValidatedAndShared)
{
    const std::string bad = "Recolor pairs must contain hexadecimal RGB values";
    const std::string unsorted = "Recolor sources must be unique and sorted";
    const std::string tooMany = "Recolor supports at most 2048 RGB pairs";
    struct Case {
        int looktype;
        std::string pairs;
        std::string error;
    };
    // The outfit is checked before the text. A length that is not a multiple of 12 gets the same
    // message as too many pairs. Pairs are read in order with the digits checked first: in
    // "00ff00ff00zz0000ff000000" the second source is also lower than the first, yet the bad
    // digits of the first pair are what is reported.
    const std::vector<Case> refused = {
        {0, "", "Recolor outfit is not available in this client"},
        {3, "ff000000ff00", "Recolor outfit is not available in this client"},
        {1, std::string(13, 'a'), tooMany},
        {1, std::string(12 * 2049, 'a'), tooMany},
        {1, "00ff00ff000000ff00ff0000", unsorted},
        {1, "00ff00ff00000000ff000000", unsorted},
        {1, "00ff00ff00zz0000ff000000", bad},
        {1, "00ff00ff0000 0ff00000000", bad},
    };
    for(const Case& c : refused)
        EXPECT_EQ(
            errorOf([&] { g_creatureRecolor.preparePalette(static_cast<std::uint16_t>(c.looktype), c.pairs, false); }),
            c.error)
            << c.pairs;

    // Nothing changes: no state, and no serial used.
    const auto first = g_creatureRecolor.prepare(1, "FF0000ff00ff");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_creatureRecolor.prepare(1, ""), nullptr);
    // Both pairs map a colour to itself, so nothing would be recoloured and no state is made, just
    // as for empty text.
    EXPECT_EQ(g_creatureRecolor.prepare(1, "000001000001000002000002"), nullptr);
    const auto second = g_creatureRecolor.prepare(2, "ff0000ff00ff");
    // Consecutive serials show that the two null results above used none either.
    EXPECT_EQ(second->serial, first->serial + 1);

    EXPECT_EQ(first->looktype, 1);
    EXPECT_EQ(first->pairs, "ff0000ff00ff");
    // Colours are held as packed 0xRRGGBB integers, while the pairs text is kept in lower case.
    EXPECT_EQ(first->palette, (CreatureRecolor::ColorMap{{0xFF0000, 0xFF00FF}}));
    EXPECT_TRUE(first->isPalette());
    // Equal up to the case of A–F: the same state while it lives; an identity pair or the outline makes another.
    EXPECT_EQ(g_creatureRecolor.prepare(1, "ff0000FF00FF"), first);
    EXPECT_NE(g_creatureRecolor.prepare(1, "000001000001ff0000ff00ff"), first);
    const auto outlined = g_creatureRecolor.preparePalette(1, "ff0000ff00ff", true);
    EXPECT_NE(outlined, first);
    EXPECT_TRUE(outlined->outline);

    // Image replacements cannot be recoloured.
    g_things.rawGetThingType(2, ThingCategoryCreature)->setImage("/replacement.png");
    // Outfit 2 was accepted earlier in this test; the image set on it is what makes the same
    // request fail now.
    EXPECT_EQ(errorOf([] { g_creatureRecolor.prepare(2, "ff0000ff00ff"); }),
              "Recolor requires sprite-backed outfits; KRML image replacements are unsupported");
}

// Covers the two kinds of state that need no outfit: a ramp of five colours, and a material chosen
// by class, level and variant.
TEST_F(CreatureRecolorRuntimeTest, RampAndMaterialStates)
{
    const std::string upper = "102030405060A0B0C0D0E0F0FFFFFF";
    const auto ramp = g_creatureRecolor.prepareFilter(upper, 200, false);
    EXPECT_EQ(ramp->filter, "102030405060a0b0c0d0e0f0ffffff");
    // The 30 digits split into five colours of six, so index 2 starts at digit 12: A0B0C0.
    EXPECT_EQ(ramp->ramp.colors[2], 0xA0B0C0u);
    EXPECT_EQ(ramp->ramp.strength, 200);
    // A plain filter counts as full coverage without the partial flag; prepareFilterPartial sets
    // that flag and makes a separate state.
    EXPECT_EQ(ramp->coverage, 100);
    EXPECT_FALSE(ramp->partial);
    EXPECT_EQ(g_creatureRecolor.prepareFilter("102030405060a0b0c0d0e0f0ffffff", 200, false), ramp);
    const auto partial = g_creatureRecolor.prepareFilterPartial(upper, 200, false, 40, 9);
    EXPECT_NE(partial, ramp);
    EXPECT_TRUE(partial->partial);
    EXPECT_EQ(partial->coverage, 40);
    EXPECT_EQ(partial->seed, 9u);

    const std::string filterError = "Recolor filter requires five RGB colors and strength 0..255";
    const std::string coverageError = "Recolor coverage must be 0..100";
    // Both the text and the coverage are wrong here, and the coverage error wins, so it is tested
    // before the filter.
    EXPECT_EQ(errorOf([] { g_creatureRecolor.prepareFilterPartial("short", 0, false, 101, 0); }), coverageError);
    EXPECT_EQ(errorOf([&] { g_creatureRecolor.prepareFilterPartial(upper, 0, false, -1, 0); }), coverageError);
    EXPECT_EQ(errorOf([&] { g_creatureRecolor.prepareFilter(upper, 256, false); }), filterError);
    EXPECT_EQ(errorOf([&] { g_creatureRecolor.prepareFilter(upper, -1, false); }), filterError);
    EXPECT_EQ(errorOf([&] { g_creatureRecolor.prepareFilter(upper + "0", 1, false); }), filterError);
    // This text has the required 30 characters, so it passes the length check and fails on the x
    // with the hexadecimal error instead.
    EXPECT_EQ(errorOf([] { g_creatureRecolor.prepareFilter("10203040506xa0b0c0d0e0f0ffffff", 1, false); }),
              "Recolor pairs must contain hexadecimal RGB values");

    const std::string materialError = "Material corruption variant out of range";
    // Each row breaks one bound: class 0 or 6, level 0 or 5, variant 16. The request below uses
    // the highest values accepted: class 5, level 4 and variant 15.
    for(const auto& [cls, level, variant] :
        std::vector<std::tuple<int, int, int>>{{0, 1, 0}, {6, 1, 0}, {1, 0, 0}, {1, 5, 0}, {1, 1, 16}})
        EXPECT_EQ(errorOf([&] {
                      g_creatureRecolor.prepareMaterial(static_cast<std::uint8_t>(cls),
                                                        static_cast<std::uint8_t>(level),
                                                        static_cast<std::uint8_t>(variant), 5, 0);
                  }),
                  materialError);
    const auto material = g_creatureRecolor.prepareMaterial(5, 4, 15, 0xFFFFFFFF, 255);
    EXPECT_TRUE(material->isMaterial());
    // A material state belongs to no outfit, so its looktype is 0.
    EXPECT_EQ(material->looktype, 0);
    EXPECT_EQ(material->tint, 255);
    EXPECT_EQ(g_creatureRecolor.prepareMaterial(5, 4, 15, 0xFFFFFFFF, 255), material);
}

// Builds payloads byte by byte and checks which are accepted and what they leave on the creature
// with id 77.
TEST_F(CreatureRecolorRuntimeTest, ServerPayloadsAttachSharedStates)
{
    // Every payload starts with these 6 bytes: version, kind and a 32-bit creature id. Kind 0
    // clears, 1 is a palette, 2 a full ramp, 3 a partial ramp and 4 a palette with an outline
    // byte.
    const auto header = [](int kind, std::uint32_t id = 77) {
        return Bytes().u8(1).u8(static_cast<std::uint32_t>(kind)).u32(id);
    };
    // A colour travels as three bytes, red first.
    const auto rgb = [](Bytes& bytes, std::uint32_t colour) {
        bytes.u8(colour >> 16).u8((colour >> 8) & 0xFF).u8(colour & 0xFF);
    };
    // Colours come as source and replacement in turn, so the pair count is half their number. An
    // explicit count overrides this, which lets a case announce more pairs than it carries.
    const auto palette = [&](int kind, int looktype, std::vector<std::uint32_t> colours, int outline = 0,
                             int count = -1) {
        Bytes bytes = header(kind);
        if(kind == 4)
            bytes.u8(static_cast<std::uint32_t>(outline));
        bytes.u16(static_cast<std::uint32_t>(looktype))
            .u16(static_cast<std::uint32_t>(count >= 0 ? count : static_cast<int>(colours.size() / 2)));
        for(const std::uint32_t colour : colours)
            rgb(bytes, colour);
        return bytes.data;
    };
    const std::vector<std::uint32_t> five = {0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF};
    // 6 header bytes, outline, strength and five colours of 3 bytes make 23, so the case cut to 22
    // lacks its last byte.
    const auto ramp = [&](int outline, int strength) {
        Bytes bytes = header(2);
        bytes.u8(static_cast<std::uint32_t>(outline)).u8(static_cast<std::uint32_t>(strength));
        for(const std::uint32_t colour : five)
            rgb(bytes, colour);
        return bytes.data;
    };
    // Outline on, strength 255, the given coverage and seed 1234 precede the colours.
    const auto partial = [&](int coverage) {
        Bytes bytes = header(3);
        bytes.u8(1).u8(255).u8(static_cast<std::uint32_t>(coverage)).u32(1234);
        for(const std::uint32_t colour : five)
            rgb(bytes, colour);
        return bytes.data;
    };

    // Outside a corruption session any version-1 payload of 6 bytes or more is accepted and ignored.
    EXPECT_TRUE(g_creatureRecolor.receive(&g_map, header(7).data));
    // This ramp is valid and addressed to the creature, yet it must leave no recolour while
    // corruption is off.
    EXPECT_TRUE(g_creatureRecolor.receive(&g_map, ramp(0, 255)));
    EXPECT_EQ(creature->getRecolor(), nullptr);
    // Five bytes cannot hold the header, and a null map is refused as well; both hold even outside
    // a session.
    EXPECT_FALSE(g_creatureRecolor.receive(&g_map, header(0).data.substr(0, 5)));
    EXPECT_FALSE(g_creatureRecolor.receive(nullptr, header(0).data));

    g_map.setCorruptionEnabled(true);
    // From here on payloads are fully parsed. Without the request in place the malformed cases
    // below would be accepted and ignored.
    ASSERT_TRUE(g_map.isCorruptionRequested());
    const std::string oversized = palette(1, 1, std::vector<std::uint32_t>(2 * 2049, 0x101010));
    struct Case {
        const char* name;
        std::string payload;
        bool accepted;
    };
    // Lengths must match exactly: a clear with one extra byte is as wrong as a ramp with one too
    // few. Flag bytes accept 0 or 1, and palettes from the server obey the same order and pair
    // limit as those from scripts.
    const std::vector<Case> cases = {
        {"version 2", Bytes().u8(2).u8(0).u32(77).data, false},
        {"kind 5", header(5).data, false},
        {"clear of 7 bytes", header(0).data + "x", false},
        {"outline byte 2", ramp(2, 10), false},
        {"ramp one byte short", ramp(0, 10).substr(0, 22), false},
        {"coverage 101", partial(101), false},
        {"2049 pairs", oversized, false},
        {"palette short of its count", header(1).u16(1).data, false},
        {"palette of 2 pairs, one given", palette(1, 1, {0xC82828, 0x28C828}, 0, 2), false},
        {"not an outfit", palette(1, 9, {0xC82828, 0x28C828}), false},
        {"unsorted sources", palette(1, 1, {0xC82828, 0x28C828, 0x102030, 0x28C828}), false},
        {"outlined palette flag 3", palette(4, 1, {0xC82828, 0x28C828}, 3), false},
        {"palette", palette(1, 1, {0xC82828, 0x28C828}), true},
        {"outlined palette", palette(4, 1, {0xC82828, 0x28C828}, 1), true},
        {"full ramp", ramp(1, 128), true},
        {"partial ramp", partial(100), true},
    };
    for(const Case& c : cases) {
        creature->clearRecolor();
        // A faint black ramp serves as a marker: a refused payload must leave this very state
        // attached, and an accepted one must replace it.
        const auto previous = g_creatureRecolor.prepareFilter("000000000000000000000000000000", 1, false);
        creature->setRecolorState(previous);
        EXPECT_EQ(g_creatureRecolor.receive(&g_map, c.payload), c.accepted) << c.name;
        if(!c.accepted)
            EXPECT_EQ(creature->getRecolor(), previous) << c.name;
        else
            EXPECT_NE(creature->getRecolor(), previous) << c.name;
    }

    // What the payloads attach: shared with the equal request of a script.
    ASSERT_TRUE(g_creatureRecolor.receive(&g_map, palette(4, 1, {0xC82828, 0x28C828}, 1)));
    // The bytes C8 28 28 28 C8 28 are the script's text "c8282828c828", so both routes meet in one
    // shared state.
    EXPECT_EQ(creature->getRecolor(), g_creatureRecolor.preparePalette(1, "c8282828c828", true));
    ASSERT_TRUE(g_creatureRecolor.receive(&g_map, partial(40)));
    EXPECT_EQ(creature->getRecolor(),
              g_creatureRecolor.prepareFilterPartial("000000404040808080c0c0c0ffffff", 255, true, 40, 1234));
    ASSERT_TRUE(g_creatureRecolor.receive(&g_map, ramp(0, 7)));
    EXPECT_EQ(creature->getRecolorFilterStrength(), 7);

    // A palette of no pairs and the clear both remove the recolour; an unknown creature is no failure.
    ASSERT_TRUE(g_creatureRecolor.receive(&g_map, palette(1, 1, {})));
    EXPECT_EQ(creature->getRecolor(), nullptr);
    // Attached again so that the clear below has something to remove.
    creature->setRecolorState(g_creatureRecolor.prepare(1, "c8282828c828"));
    ASSERT_TRUE(g_creatureRecolor.receive(&g_map, header(0).data));
    EXPECT_EQ(creature->getRecolor(), nullptr);
    // The same session with id 78, which no creature here has: the payload is accepted and
    // creature 77 stays untouched.
    Bytes stranger = header(2, 78);
    stranger.u8(0).u8(33);
    for(const std::uint32_t colour : five)
        rgb(stranger, colour);
    EXPECT_TRUE(g_creatureRecolor.receive(&g_map, stranger.data));
    EXPECT_EQ(creature->getRecolor(), nullptr);
}

// Entries are keyed by appearance, outline flag, a number and the state's serial. The cache holds
// at most 1024 entries and 64 MiB, and both storing and finding make an entry the most recent.
TEST_F(CreatureRecolorRuntimeTest, TextureCacheKeepsItsLimitsInRecencyOrder)
{
    // The statistics are reset after the clear because clearing counts the entries it drops as
    // invalidated.
    g_creatureRecolor.clear();
    g_creatureRecolor.resetCacheStats();
    const ThingType* appearance = g_things.rawGetThingType(1, ThingCategoryCreature);
    const ThingType* other = g_things.rawGetThingType(2, ThingCategoryCreature);
    const auto texture = [] { return TexturePtr(new Texture); };

    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, false, 0, 1), nullptr);
    // Storing a null texture adds no entry and is not counted as a bake.
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, nullptr, 10, false);
    const TexturePtr first = texture();
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, first, 100, false);
    EXPECT_FALSE(first->isAtlasEligible());
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, false, 0, 1), first);
    // Each key element tells entries apart.
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, true, 0, 1), nullptr);
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, false, 1, 1), nullptr);
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, false, 0, 2), nullptr);
    EXPECT_EQ(g_creatureRecolor.findTexture(other, false, 0, 1), nullptr);
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, texture(), 50, false);
    // The lookup before the store and the four with a differing key make 5 misses. The second bake
    // replaces the first, whose 100 bytes are subtracted before the 50 are added, so the peak
    // stays at 100 and not 150.
    auto stats = g_creatureRecolor.cacheStats();
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.misses, 5u);
    EXPECT_EQ(stats.bakes, 2u);
    EXPECT_EQ(stats.replacements, 1u);
    EXPECT_EQ(stats.entries, 1u);
    EXPECT_EQ(stats.bytes, 50u);
    EXPECT_EQ(stats.peakBytes, 100u);

    // 1024 entries: a new key evicts the least recent one; a hit protects an entry.
    for(std::uint64_t serial = 2; serial <= 1024; ++serial)
        g_creatureRecolor.storeTexture(appearance, false, 0, serial, texture(), 1, false);
    // Serials 2 to 1024 add 1023 entries to the one left from above.
    ASSERT_EQ(g_creatureRecolor.cacheStats().entries, 1024u);
    // This hit moves serial 1 to the front, leaving serial 2 as the least recent and so the one
    // the next store evicts.
    ASSERT_NE(g_creatureRecolor.findTexture(appearance, false, 0, 1), nullptr);
    g_creatureRecolor.storeTexture(other, false, 0, 1, texture(), 1, false);
    EXPECT_EQ(g_creatureRecolor.cacheStats().entries, 1024u);
    EXPECT_EQ(g_creatureRecolor.cacheStats().evictions, 1u);
    EXPECT_NE(g_creatureRecolor.findTexture(appearance, false, 0, 1), nullptr);
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance, false, 0, 2), nullptr);
    EXPECT_NE(g_creatureRecolor.findTexture(appearance, false, 0, 3), nullptr);

    // Exactly 64 MiB evicts everything else; one byte more is rejected and leaves the cache as it was.
    const std::uint64_t limit = 64ull << 20;
    g_creatureRecolor.storeTexture(other, false, 5, 1, texture(), limit, false);
    EXPECT_EQ(g_creatureRecolor.cacheStats().entries, 1u);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), limit);
    // The size is checked before room is made; otherwise the full-size entry would be evicted for
    // a texture that cannot fit.
    g_creatureRecolor.storeTexture(other, false, 6, 1, texture(), limit + 1, false);
    EXPECT_EQ(g_creatureRecolor.cacheStats().rejected, 1u);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), limit);
    EXPECT_EQ(g_creatureRecolor.findTexture(other, false, 6, 1), nullptr);

    // Resetting clears the counters but not the contents, and the peak starts again from the bytes
    // held now.
    g_creatureRecolor.resetCacheStats();
    stats = g_creatureRecolor.cacheStats();
    EXPECT_EQ(stats.hits + stats.misses + stats.bakes + stats.evictions + stats.rejected + stats.invalidated, 0u);
    EXPECT_EQ(stats.peakBytes, limit);
    EXPECT_EQ(stats.entries, 1u);

    g_creatureRecolor.invalidate(other);
    EXPECT_EQ(g_creatureRecolor.cacheStats().invalidated, 1u);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), 0u);
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, texture(), 10, false);
    // Nothing of this appearance is cached any more, so the call adds nothing to the count and
    // leaves the 10 bytes of the other one.
    g_creatureRecolor.invalidate(other);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), 10u);
    g_creatureRecolor.clear();
    EXPECT_EQ(g_creatureRecolor.cacheStats().invalidated, 2u);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), 0u);
    // Clearing an empty cache drops no entry, so the count stays at 2.
    g_creatureRecolor.clear();
    EXPECT_EQ(g_creatureRecolor.cacheStats().invalidated, 2u);
}

// Follows atlas slots by their count: a texture that leaves the cache must also give up its slot.
TEST_F(CreatureRecolorRuntimeTest, MaterialTexturesLeaveTheAtlasWithTheCache)
{
    g_atlas.init();
    const ThingType* appearance = g_things.rawGetThingType(1, ThingCategoryCreature);
    // A texture is in the atlas once a slot is taken under its unique id.
    const auto placeInAtlas = [](const TexturePtr& texture) {
        bool needsDraw = false;
        // Takes a slot without drawing into it, which is enough because the test looks at counts
        // and not at pixels.
        g_atlas.cache(texture->getUniqueId(), Size(32, 32), needsDraw, texture->getUniqueId());
    };
    const TexturePtr material(new Texture);
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, material, 100, true);
    EXPECT_TRUE(material->isAtlasEligible());
    placeInAtlas(material);
    const std::size_t cached = g_atlas.getCachedCount();

    // The very same texture stored again keeps its atlas copy.
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, material, 100, true);
    // Flushing before the count lets a withdrawal made by the store show up in it.
    g_atlas.flushClear();
    EXPECT_EQ(g_atlas.getCachedCount(), cached);
    EXPECT_TRUE(material->isAtlasEligible());

    // Replaced by another texture, it is withdrawn.
    const TexturePtr next(new Texture);
    g_creatureRecolor.storeTexture(appearance, false, 0, 1, next, 100, true);
    EXPECT_FALSE(material->isAtlasEligible());
    g_atlas.flushClear();
    EXPECT_EQ(g_atlas.getCachedCount(), cached - 1);

    // So is an evicted or invalidated one, and an oversized material texture at once; palette textures never
    // enter it.
    placeInAtlas(next);
    // Placing the new texture brought the count back to its first value; dropping the appearance
    // must release that slot again.
    g_creatureRecolor.invalidate(appearance);
    EXPECT_FALSE(next->isAtlasEligible());
    const TexturePtr huge(new Texture);
    placeInAtlas(huge);
    // One byte over the limit, this texture is not cached, but it already has a slot and must lose
    // it all the same. With both slots released the count is again one below the first.
    g_creatureRecolor.storeTexture(appearance, false, 0, 2, huge, (64ull << 20) + 1, true);
    EXPECT_FALSE(huge->isAtlasEligible());
    g_atlas.flushClear();
    EXPECT_EQ(g_atlas.getCachedCount(), cached - 1);
    g_atlas.terminate();
}

// In render-worker mode the logic thread stores and withdraws baked textures while the graphics thread replays
// frames that draw them and asks each whether the atlas may take it.
TEST_F(CreatureRecolorRuntimeTest, CacheMarksTexturesWhileEarlierFramesDrawingThemReplay)
{
    g_atlas.init();
    const ThingType* appearance = g_things.rawGetThingType(1, ThingCategoryCreature);
    const TexturePtr baked = solidTexture(Size(32, 32), Red);
    // The first function records a frame, the second replays it. The eligibility mark flips with
    // every frame, so a replay may find it changed since its frame was recorded.
    recordAheadAndReplay<DrawQueuePtr>(
        12,
        [&](int frame) {
            // Stored as a material texture, then again as a palette one, which withdraws it from the atlas.
            g_creatureRecolor.storeTexture(appearance, false, 0, 1, baked, 32 * 32 * 4, frame % 2 == 0);
            CoordsBuffer coords;
            coords.addRect(Rect(0, 0, 32, 32), Rect(0, 0, 32, 32));
            const DrawQueuePtr queue = std::make_shared<DrawQueue>(16);
            queue->addTextureCoords(coords, baked, Color::white);
            return queue;
        },
        [&](int frame, DrawQueuePtr& queue) {
            // Without clearing, red left by an earlier frame could pass for this frame's drawing.
            clearTarget();
            queue->draw();
            queue.reset();
            const Rgba drawn = pixel(target(), 16, 16);
            // Alpha is forced to 255 on both sides of the comparison, so just the colour is
            // checked.
            EXPECT_EQ(Rgba({drawn[0], drawn[1], drawn[2], 255}), Red) << "frame " << frame;
        });
    // The cache is emptied while the atlas is still up, since dropping an entry can withdraw its
    // texture from it.
    g_creatureRecolor.clear();
    g_atlas.terminate();
}

TEST_F(CreatureRecolorRuntimeTest, PartialRampRunsOnAcrossTheSpritesOfAFrame)
{
    // Two sprites side by side, displaced by (3, 5): the mask samples one noise field over the whole frame.
    fixtures::Entry entry;
    entry.width = 2;
    entry.sizeByte = 64;
    entry.attributes = Bytes().u8(24).u16(3).u16(5).data;
    // Both halves use the same sprite, so a mask restarted for each sprite would repeat itself and
    // fail the comparison below.
    entry.spriteIds = {1, 1};
    ThingTypePtr wide(new ThingType);
    wide->unserialize(1, ThingCategoryCreature, FileStreamPtr(new FileStream("entry", fixtures::classicEntry(entry))),
                      false);
    // Five black colours at full strength turn each selected texel black, which makes the mask
    // readable from the red channel.
    const auto state = g_creatureRecolor.prepareFilterPartial("000000000000000000000000000000", 255, false, 50, 7);
    const ImagePtr sheet = wide->buildSheet(0, 0, state.get());
    ASSERT_GE(sheet->getWidth(), 64);
    int selected = 0;
    for(int y = 0; y < 32; ++y) {
        for(int x = 0; x < 64; ++x) {
            const bool black = texel(sheet, x, y)[0] == 0;
            // Noise coordinates start at the right-hand sprite, moved by the displacement: texel
            // (35, 5) samples (0, 0), and texels further left get negative x. Coverage 50 selects
            // values below 32768, half of 65536.
            EXPECT_EQ(black, CreatureRecolor::coverageNoise(x - 32 - 3, y - 5, 7) < 32768u) << x << ", " << y;
            selected += black;
        }
    }
    // Both bounds are needed: a noise field that selected all texels or none could still satisfy
    // every comparison above.
    EXPECT_GT(selected, 0);
    EXPECT_LT(selected, 64 * 32);
}

TEST_F(CreatureRecolorRuntimeTest, AnalysisIsMemoisedUntilAnAppearanceIsDropped)
{
    // Detail 0 is taken as 3, so the later request for 3 finds the same memo.
    const auto analysis = g_creatureRecolor.analyze(1, 0);
    ASSERT_EQ(analysis.groups.size(), 2u);
    EXPECT_EQ(analysis.detail, 3);
    // The memo answers without reading the sprites again.
    g_sprites.unload();
    const auto again = g_creatureRecolor.analyze(1, 3);
    EXPECT_EQ(again.fingerprint, analysis.fingerprint);
    EXPECT_EQ(again.groups.size(), 2u);
    // Any dropped appearance forgets it.
    g_creatureRecolor.invalidate(g_things.rawGetThingType(2, ThingCategoryCreature));
    // The memo is gone and the sprites are unloaded, so the new analysis finds no groups. This
    // also shows that the answer above came from the memo.
    EXPECT_TRUE(g_creatureRecolor.analyze(1, 3).groups.empty());

    // An outfit that is not available raises an error, unlike a known one without sprites, which
    // gives an empty result.
    for(const int looktype : {0, 3})
        EXPECT_EQ(errorOf([&] { g_creatureRecolor.analyze(static_cast<std::uint16_t>(looktype), 3); }),
                  "Load client assets before analyzing an outfit");
}

}
