// Writes the committed seed inputs of the krbm, krcm and housesxml fuzz targets with the tests' map fixture
// writers: make_map_corpus <fuzz/corpus folder>. Items are those of the targets' catalogue (100 to 119).
#include "client/world/mapfixtures.h"

#include <filesystem>
#include <fstream>
#include <string>

using fixtures::Bytes;

namespace {

// Creates the folder first, because opening a stream does not make missing directories. A file of
// the same name is replaced, so the tool can be run again over an existing corpus.
void put(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::string world(std::uint32_t version)
{
    fixtures::KrbmHeader header;
    header.version = version;
    // Shared by the first tile and the house tile, so both carry item 100, the lowest id of the
    // catalogue; the tile between them gets no attribute bytes.
    const std::string ground = Bytes().u8(9).u16(100).data;
    // The area's 65280 is 0xFF00, so the second tile's 255 added to it makes 65535, the largest
    // 16-bit value. That tile also nests items three deep, to exercise containers inside
    // containers.
    std::vector<fixtures::Node> children{
        fixtures::tileArea(
            65280, 0, 7,
            {fixtures::tile(
                 0, 0, Bytes().u8(3).u32(0x15).data + ground,
                 {fixtures::item(104, Bytes().u8(4).u16(11).u8(6).str("text").u8(8).u16(1).u16(2).u8(3).data),
                  fixtures::item(119, Bytes().u8(15).u8(5).u8(22).u16(300).data)}),
             fixtures::tile(255, 255, "",
                            {fixtures::item(104, Bytes().u8(23).u32(0).data,
                                            {fixtures::item(104, Bytes().u8(23).u32(0).data,
                                                            {fixtures::item(119, Bytes().u8(12).u8(7).data)})})}),
             fixtures::houseTile(1, 0, 77, ground,
                                 {fixtures::item(104), fixtures::item(105, Bytes().u8(14).u8(0).data)})}),
        fixtures::towns({fixtures::town(1, "Alpha", 65280, 0, 7), fixtures::town(2, "Beta", 1, 1, 7)}),
    };
    if(version >= 2)
        children.push_back(
            fixtures::waypoints({fixtures::waypoint("temple", 65280, 0, 7), fixtures::waypoint("", 1, 1, 7)}));
    return fixtures::krbmFile(header,
                              {fixtures::mapData({{1, "a\nb"}, {11, "dir/spawns.xml"}, {13, "houses.xml"}}, children)});
}

}

int main(int argc, char** argv)
{
    if(argc < 2)
        return 2;
    const std::filesystem::path corpus(argv[1]);

    const auto krbm = corpus / "krbm";
    put(krbm, "world", world(2));
    put(krbm, "version1-with-waypoints", world(1));
    put(krbm, "generated", fixtures::generatedKrbm(6, 4, 100, 104, 3));
    put(krbm, "no-map-data", fixtures::krbmFile({}, {}));

    const auto krcm = corpus / "krcm";
    // The first and last tiles share position 5, 5, 7, so a reader meets a repeated tile, and the
    // one between them has no items. Item id 0 lies outside the catalogue's 100 to 119.
    put(krcm, "tiles",
        fixtures::krcmFile(
            {{5, 5, 7, {{100, 1}, {119, 44}, {0, 1}, {104, 1}}}, {65534, 65534, 15, {}}, {5, 5, 7, {{101, 1}}}}, 0));
    put(krcm, "empty", fixtures::krcmFile({}, 0));

    const auto houses = corpus / "housesxml";
    // The second house repeats id 12, since the target aborts if two loaded houses share an id.
    // The third has numbers that do not parse plainly or do not fit: entryz 65543 is 65536 + 7,
    // which cut to 16 bits would be 7.
    put(houses, "houses.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<houses>
  <house name="Main Street 1" houseid="12" entryx="100" entryy="200" entryz="7" rent="500" townid="1" size="20" guildhall="0"/>
  <house houseid="12" name="" guildhall="1"/>
  <house houseid="13" rent=" 7x" size="-1" entryz="65543"/>
</houses>
)");
    // The valid house comes before the foreign element, so there is already something read when
    // the reader reaches it.
    put(houses, "wrong-child.xml", "<houses><house houseid='1'/><door/></houses>");
    return 0;
}
