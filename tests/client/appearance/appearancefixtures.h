#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writers of appearance data files, sprite files and item-type databases, for tests, fuzz corpora and
// benchmarks. They write what the readers expect, with the format constants of the readers.
namespace fixtures {

// Little-endian bytes.
struct Bytes {
    std::string data;

    Bytes& u8(std::uint32_t v);
    Bytes& u16(std::uint32_t v);
    Bytes& u32(std::uint32_t v);
    // u16 length, then the text.
    Bytes& str(const std::string& text);
    Bytes& raw(const std::string& bytes);
};

// One classic entry body. attributes holds the attribute bytes with their payloads, without the end byte.
struct Entry {
    std::string attributes;
    int width = 1;
    int height = 1;
    // Written only when width or height is above 1.
    int sizeByte = 32;
    int layers = 1;
    int patternX = 1;
    int patternY = 1;
    int patternZ = 1;
    int phases = 1;
    // Sprite ids in sprite-index order; missing ones are written as consecutive ids from firstSprite.
    std::vector<std::uint32_t> spriteIds;
    std::uint32_t firstSprite = 1;

    int spriteCount() const { return width * height * layers * patternX * patternY * patternZ * phases; }
};
std::string classicEntry(const Entry& entry, bool wideSpriteIds = false);

struct Timing {
    std::uint8_t async = 0;
    std::int32_t loopCount = 0;
    std::uint8_t startPhase = 255;
    // (minimum, maximum) per phase.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;
};
struct Group {
    std::uint8_t kind = 0;
    Entry body;
    bool timed = false;
    Timing timing;
};
std::string nativeEntry(const std::vector<Group>& groups);

// A whole appearance data file: the header for the highest ids, then the given entries in file order (items
// from 100, then creatures, effects and missiles from 1).
struct DatFile {
    bool native = false;
    std::uint32_t signature = 0x1234ABCD;
    std::uint32_t highestItem = 99;
    std::uint32_t highestCreature = 0;
    std::uint32_t highestEffect = 0;
    std::uint32_t highestMissile = 0;
    std::vector<std::string> entries;
};
std::string datHeader(const DatFile& file);
std::string datFile(const DatFile& file);
// count classic or native one-sprite entries per category with attributes; the benchmark's catalogue.
DatFile generatedCatalogue(std::uint32_t items, std::uint32_t creatures, std::uint32_t effects, std::uint32_t missiles,
                           bool native);
// The small classic catalogue that server message bodies are read against: items 100 ground (speed 150), 101
// border, 102 on-bottom, 103 on-top, 105 fluid, 106 splash, 119 stackable, the others up to 119 plain;
// creatures 1 to 3, effects 1 to 13, missiles 1 to 3.
DatFile messageCatalogue();
// A file of only `creatures` outfits, each showing sprite 1 in its four directions.
std::string outfitDat(std::uint32_t creatures);

// 32 × 32 RGBA pixels.
using Pixels = std::vector<std::uint8_t>;
// A sprite file of the given sprites (ids from 1); an empty Pixels is an empty sprite (offset 0).
std::string spriteFile(const std::vector<Pixels>& sprites, std::uint32_t signature = 0x5151);
// A sprite's data block as it follows its offset: four unused bytes, stored length, runs.
std::string spriteData(const Pixels& pixels, int id);
// A deterministic picture: transparent holes and coloured runs that depend on the seed.
Pixels patternPixels(std::uint32_t seed);
// One colour over the rectangle [x0, x1] × [y0, y1], transparent elsewhere.
Pixels rectPixels(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

struct ItemRecord {
    std::uint8_t category = 0;
    std::uint16_t serverId = 0;
    std::uint16_t clientId = 0;
    std::string name;
    // Extra attribute bytes written after the known ones (number, u16 length, data).
    std::string extra;
};
std::string krbFile(const std::vector<ItemRecord>& records, std::uint32_t major = 3, std::uint32_t minor = 57);
// A node's payload with its marker bytes escaped.
std::string escapeNode(const std::string& payload);

}
