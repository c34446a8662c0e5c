/*
 * Builds appearance, sprite and item-type files in memory as byte strings, from small pieces up.
 * Bytes appends little-endian fields and returns itself for chaining; the entry writers turn
 * structs into bodies, and the file writers put headers, offset tables or node markers around
 * them. The catalogue functions fill a DatFile whose entries are already encoded, so its highest
 * ids and its list of entries have to be kept in step by whoever fills it.
 */
#include "appearancefixtures.h"

#include <client/appearance/appearanceformat.h>

using namespace AppearanceFormat;

namespace fixtures {

Bytes& Bytes::u8(std::uint32_t v)
{
    // The mask lets u16 and u32 pass on wider values unmasked: 0x1234 through u16 becomes 34 12.
    data.push_back(static_cast<char>(v & 0xFF));
    return *this;
}

Bytes& Bytes::u16(std::uint32_t v)
{
    return u8(v).u8(v >> 8);
}

Bytes& Bytes::u32(std::uint32_t v)
{
    return u16(v).u16(v >> 16);
}

Bytes& Bytes::str(const std::string& text)
{
    u16(static_cast<std::uint32_t>(text.size()));
    data += text;
    return *this;
}

Bytes& Bytes::raw(const std::string& bytes)
{
    data += bytes;
    return *this;
}

std::string classicEntry(const Entry& entry, bool wideSpriteIds)
{
    Bytes b;
    b.raw(entry.attributes).u8(AttributeListEnd);
    b.u8(entry.width).u8(entry.height);
    if(entry.width > 1 || entry.height > 1)
        b.u8(entry.sizeByte);
    b.u8(entry.layers).u8(entry.patternX).u8(entry.patternY).u8(entry.patternZ).u8(entry.phases);
    const int count = entry.spriteCount();
    for(int i = 0; i < count; ++i) {
        // A missing id counts from slot 0, not from the first gap: spriteIds {7} with firstSprite
        // 1 and three slots gives 7, 2, 3.
        const std::uint32_t id =
            i < static_cast<int>(entry.spriteIds.size()) ? entry.spriteIds[i] : entry.firstSprite + i;
        wideSpriteIds ? b.u32(id) : b.u16(id);
    }
    return b.data;
}

std::string nativeEntry(const std::vector<Group>& groups)
{
    Bytes b;
    b.u8(static_cast<std::uint32_t>(groups.size()));
    for(const Group& group : groups) {
        // A native body takes 32-bit sprite ids whatever their values.
        b.u8(group.kind).raw(classicEntry(group.body, true));
        b.u8(group.timed ? 1 : 0);
        if(!group.timed)
            continue;
        // The cast keeps the bits of a negative loop count: -1 is written as FF FF FF FF.
        b.u8(group.timing.async).u32(static_cast<std::uint32_t>(group.timing.loopCount)).u8(group.timing.startPhase);
        // No count precedes the pairs, so there must be one for each phase of the body.
        for(const auto& [minimum, maximum] : group.timing.durations)
            b.u32(minimum).u32(maximum);
    }
    return b.data;
}

std::string datHeader(const DatFile& file)
{
    Bytes b;
    // Both variants take 16 bytes, so the fields after them sit at the same offsets.
    if(file.native)
        b.raw("WYN2").u32(file.signature).u32(NativeFormatVersion).u32(0);
    else
        b.u32(0x00C0FFEE).u32(file.signature).u32(0).u32(0);
    b.u32(file.highestItem * ItemCountFactor).u32(0).u32(0).u32(0);
    // This count has only 16 bits, so the product must stay below 65536 or its upper part is lost.
    b.u16(file.highestMissile * MissileCountFactor);
    for(int i = 0; i < 5; ++i)
        b.u32(0);
    b.u32(file.highestCreature * CreatureCountFactor);
    for(int i = 0; i < 5; ++i)
        b.u32(0);
    b.u32(file.highestEffect * EffectCountFactor).u8(0);
    for(int i = 0; i < 5; ++i)
        b.u32(0);
    b.u8(0).u8(0).u8(0).u32(0);
    return b.data;
}

std::string datFile(const DatFile& file)
{
    std::string bytes = datHeader(file);
    for(const std::string& entry : file.entries)
        bytes += entry;
    return bytes;
}

DatFile messageCatalogue()
{
    DatFile file;
    file.highestItem = 119;
    file.highestCreature = 3;
    file.highestEffect = 13;
    file.highestMissile = 3;
    // The loop runs on through the other categories: 120 to 122 are creatures, 123 to 135 effects
    // and 136 to 138 missiles. Plain entries are written too, because an entry's place in the file
    // decides its id.
    for(std::uint32_t id = 100; id <= 119 + 3 + 13 + 3; ++id) {
        Entry entry;
        if(id == 100)
            entry.attributes = Bytes().u8(0).u16(150).data;
        else if(id >= 101 && id <= 103)
            entry.attributes = Bytes().u8(id - 100).data;
        else if(id == 105 || id == 106)
            entry.attributes = Bytes().u8(id == 105 ? 10 : 11).data;
        else if(id == 119)
            entry.attributes = Bytes().u8(5).data;
        file.entries.push_back(classicEntry(entry));
    }
    return file;
}

DatFile generatedCatalogue(std::uint32_t items, std::uint32_t creatures, std::uint32_t effects, std::uint32_t missiles,
                           bool native)
{
    DatFile file;
    file.native = native;
    // Items start at 100, so 20 items make 119 the highest id.
    file.highestItem = 99 + items;
    file.highestCreature = creatures;
    file.highestEffect = effects;
    file.highestMissile = missiles;
    const std::uint32_t total = items + creatures + effects + missiles;
    file.entries.reserve(total);
    for(std::uint32_t i = 0; i < total; ++i) {
        Entry entry;
        // Ground with a speed, a light and the market record on every tenth entry.
        entry.attributes = Bytes().u8(0).u16(100 + i % 50).u8(21).u16(3).u16(i % 216).data;
        if(i % 10 == 0)
            entry.attributes += Bytes().u8(33).u16(1).u16(i).u16(i).str("item").u16(0).u16(8).data;
        // Sprite ids overlap between entries: i = 12 has two layers and four patterns and uses 13
        // to 20, while i = 13 starts at 14.
        entry.firstSprite = 1 + i;
        entry.layers = i % 3 == 0 ? 2 : 1;
        entry.patternX = i % 4 == 0 ? 4 : 1;
        file.entries.push_back(native ? nativeEntry({Group{0, entry, false, {}}}) : classicEntry(entry));
    }
    return file;
}

std::string spriteData(const Pixels& pixels, int id)
{
    Bytes runs;
    int position = 0;
    // Each run is a count of transparent pixels, a count of coloured ones, then the RGBA bytes of
    // the coloured ones. 10 holes and 5 coloured pixels give 10, 5 and 20 bytes.
    while(position < SpritePixels) {
        int transparent = 0;
        while(position + transparent < SpritePixels && pixels[4 * (position + transparent) + 3] == 0)
            ++transparent;
        position += transparent;
        int colored = 0;
        while(position + colored < SpritePixels && pixels[4 * (position + colored) + 3] != 0)
            ++colored;
        // Holes at the end get no run, so a fully transparent picture has no runs at all.
        if(colored == 0 && position == SpritePixels)
            break;
        runs.u16(transparent).u16(colored);
        runs.raw(std::string(reinterpret_cast<const char*>(pixels.data()) + 4 * position, 4 * colored));
        position += colored;
    }
    // The stored length depends on whether the id is even or odd, so a block fits only an id of
    // the same parity.
    const std::uint32_t factor = id % 2 == 0 ? SpriteEvenLengthFactor : SpriteOddLengthFactor;
    return Bytes().u32(0).u16(static_cast<std::uint32_t>(runs.data.size()) * factor).raw(runs.data).data;
}

std::string spriteFile(const std::vector<Pixels>& sprites, std::uint32_t signature)
{
    const auto count = static_cast<std::uint32_t>(sprites.size());
    Bytes head;
    head.u32(0).u32(signature);
    for(int i = 0; i < 7; ++i)
        head.u32(0);
    head.u32((count + SpriteCountOffset) * SpriteCountFactor);
    std::string body;
    // Offsets count from the start of the file, and the first block follows the table's 4 bytes
    // per sprite.
    std::uint32_t offset = SpriteOffsetTable + 4 * count;
    for(std::uint32_t i = 0; i < count; ++i) {
        // An empty sprite still fills its table slot, which keeps later ids in place, but adds no
        // data.
        if(sprites[i].empty()) {
            head.u32(0);
            continue;
        }
        const std::string data = spriteData(sprites[i], static_cast<int>(i + 1));
        head.u32(offset);
        body += data;
        offset += static_cast<std::uint32_t>(data.size());
    }
    return head.data + body;
}

Pixels patternPixels(std::uint32_t seed)
{
    Pixels pixels(SpritePixels * 4, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    for(int p = 0; p < SpritePixels; ++p) {
        state = state * 1664525u + 1013904223u;
        // Runs of holes and colours: about a third transparent.
        if((state >> 28) % 3 == 0)
            continue;
        pixels[4 * p] = static_cast<std::uint8_t>(state >> 8);
        // The top four bits take 16 values, of which 0, 3, 6, 9, 12 and 15 leave a hole.
        pixels[4 * p + 1] = static_cast<std::uint8_t>(state >> 16);
        pixels[4 * p + 2] = static_cast<std::uint8_t>(p);
        // Alpha runs from 1 to 255; a 0 would make spriteData take the pixel for a hole.
        pixels[4 * p + 3] = static_cast<std::uint8_t>(1 + (state >> 24) % 255);
    }
    return pixels;
}

Pixels rectPixels(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    Pixels pixels(SpritePixels * 4, 0);
    for(int y = y0; y <= y1; ++y)
        for(int x = x0; x <= x1; ++x) {
            // Nothing clips the rectangle, so its corners must lie within 0 to SpriteSize - 1.
            std::uint8_t* pixel = &pixels[4 * (y * SpriteSize + x)];
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            pixel[3] = a;
        }
    return pixels;
}

std::string escapeNode(const std::string& payload)
{
    std::string escaped;
    for(const char c : payload) {
        const auto byte = static_cast<std::uint8_t>(c);
        // FD, FE and FF get an FD in front, so FE becomes FD FE. Real node markers must be added
        // after escaping, or they would be escaped as well.
        if(byte >= 0xFD)
            escaped.push_back(static_cast<char>(0xFD));
        escaped.push_back(c);
    }
    return escaped;
}

std::string krbFile(const std::vector<ItemRecord>& records, std::uint32_t major, std::uint32_t minor)
{
    Bytes root;
    // Four 32-bit fields and 132 zeros make 148 bytes before escaping.
    root.u32(0).u32(0).u32(major).u32(minor).raw(std::string(148 - 16, '\0'));
    // The root node is opened here and closed only on return, so the records become its children.
    std::string bytes = Bytes().u32(0).u8(0xFE).data + escapeNode(root.data);
    for(const ItemRecord& record : records) {
        Bytes payload;
        payload.u8(record.category).u32(0);
        payload.u8(16).u16(2).u16(record.serverId);
        payload.u8(17).u16(2).u16(record.clientId);
        // An empty name leaves the whole attribute out instead of writing one of length 0.
        if(!record.name.empty())
            payload.u8(18).u16(static_cast<std::uint32_t>(record.name.size())).raw(record.name);
        payload.raw(record.extra);
        bytes += Bytes().u8(0xFE).data + escapeNode(payload.data) + Bytes().u8(0xFF).data;
    }
    return bytes + Bytes().u8(0xFF).data;
}

std::string outfitDat(std::uint32_t creatures)
{
    DatFile file;
    file.highestCreature = creatures;
    Entry outfit;
    outfit.patternX = 4;
    outfit.spriteIds = {1, 1, 1, 1};
    // The outfits are identical, so one encoded entry is repeated; highestItem stays at 99, which
    // means no items.
    file.entries.assign(creatures, classicEntry(outfit));
    return datFile(file);
}

}
