// Writes the committed seed inputs of the appearance, sprites and itemtypes fuzz targets with the tests'
// fixture writers: make_appearance_corpus <fuzz/corpus folder>.
#include "client/appearance/appearancefixtures.h"

#include <filesystem>
#include <fstream>
#include <string>

using fixtures::Bytes;

namespace {

// main builds each seed in memory as a byte string, and put stores it in the subfolder of its
// target, replacing a file of the same name. Appearance seeds go through selected first; sprite
// and item seeds are stored without a selector. No seed is built from another's file, so the order
// of the blocks does not matter.
void put(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The appearance target reads a selector byte (features, protocol, chunked load) before the file.
std::string selected(char selector, const std::string& file)
{
    // The count constructor keeps selector 0 as a real byte, so the file's first byte lands at
    // offset 1 for every selector.
    return std::string(1, selector) + file;
}

}

int main(int argc, char** argv)
{
    if(argc < 2)
        return 2;
    const std::filesystem::path corpus(argv[1]);

    const auto appearance = corpus / "appearance";
    put(appearance, "classic", selected(0, fixtures::datFile(fixtures::generatedCatalogue(3, 2, 2, 2, false))));
    put(appearance, "native-chunked", selected(8, fixtures::datFile(fixtures::generatedCatalogue(3, 2, 2, 2, true))));
    fixtures::DatFile creatures;
    creatures.native = true;
    creatures.highestCreature = 1;
    creatures.highestEffect = 1;
    fixtures::Group idle{1, {}, false, {}};
    idle.body.layers = 2;
    idle.body.patternX = 4;
    idle.body.phases = 2;
    // The two number pairs match the two phases set below, just as the effect has three pairs for
    // three phases; change them together.
    fixtures::Group walking{2, {}, true, {1, 2, 255, {{100, 200}, {50, 50}}}};
    walking.body.phases = 2;
    walking.body.width = 2;
    walking.body.sizeByte = 64;
    fixtures::Group effect{0, {}, true, {0, -1, 0, {{100, 100}, {100, 100}, {100, 100}}}};
    effect.body.phases = 3;
    effect.body.attributes = Bytes().u8(21).u16(5).u16(200).u8(24).u16(4).u16(4).data;
    creatures.entries = {fixtures::nativeEntry({idle, walking}), fixtures::nativeEntry({effect})};
    put(appearance, "native-groups", selected(0, fixtures::datFile(creatures)));
    fixtures::DatFile shifted;
    shifted.highestItem = 100;
    fixtures::Entry entry;
    entry.attributes = Bytes().u8(8).u8(9).u16(3).u8(16).u8(17).u8(34).u16(1).u16(2).u16(3).str("x").u16(4).u16(5).data;
    // 0x10001 is 65537, too big for 16 bits, where it would be cut to 1.
    entry.spriteIds = {0x10001};
    shifted.entries = {fixtures::classicEntry(entry, true)};
    put(appearance, "shifted-wide", selected(7, fixtures::datFile(shifted)));
    // The cut comes before the selector is added, so this seed holds at most 151 bytes.
    put(appearance, "truncated",
        selected(0, fixtures::datFile(fixtures::generatedCatalogue(3, 0, 0, 0, false)).substr(0, 150)));

    const auto sprites = corpus / "sprites";
    put(sprites, "patterns",
        fixtures::spriteFile({fixtures::patternPixels(1),
                              fixtures::patternPixels(2),
                              {},
                              fixtures::rectPixels(0, 0, 31, 31, 1, 2, 3),
                              fixtures::rectPixels(30, 30, 31, 31, 9, 9, 9)}));
    std::string cut = fixtures::spriteFile({fixtures::patternPixels(3), fixtures::patternPixels(4)});
    // Drops the last 100 bytes. The file must be longer than that, since the unsigned subtraction
    // would wrap and substr would keep it whole.
    put(sprites, "cut", cut.substr(0, cut.size() - 100));

    const auto items = corpus / "itemtypes";
    // The second numbers 100, 105, 20050 and 110 skip values and are not in ascending order.
    put(items, "gaps",
        fixtures::krbFile({{5, 100, 2000, "sword", ""},
                           {3, 105, 2001, "", Bytes().u8(40).u16(2).u16(7).data},
                           {4, 20050, 3000, "rune", ""},
                           {13, 110, 2002, "door", Bytes().u8(16).u16(4).u16(111).u16(0).u8(0).data}}));
    put(items, "escaped", fixtures::krbFile({{0xFE, 0xFDFF, 0xFFFE, std::string("\xFD\xFE\xFF", 3), ""}}));
    return 0;
}
