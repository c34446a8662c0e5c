/*
 * Builds map files in memory as byte strings, so that loaders can be tested without files on disk.
 * KRBM files are trees: small helpers return nodes with their type number and payload, and
 * krbmFile serialises them under one root, while generatedKrbm writes a large map straight into a
 * string without building a tree. KRCM files are flat and come from krcmFile, a header followed by
 * tile records and an end record.
 */
#include "mapfixtures.h"

#include <algorithm>

namespace fixtures {

// Only the type and payload are escaped. The start and end markers must stay as they are for a
// reader to find them, and the children are appended unescaped because each has already escaped
// its own payload.
std::string Node::bytes() const
{
    std::string out = Bytes().u8(0xFE).data + escapeNode(Bytes().u8(type).data + data);
    for(const Node& child : children)
        out += child.bytes();
    return out + Bytes().u8(0xFF).data;
}

// Four zero bytes come before the root node and are not part of it, so they are neither escaped
// nor enclosed by markers.
std::string krbmFile(const KrbmHeader& header, const std::vector<Node>& rootChildren)
{
    Node root;
    root.data =
        Bytes().u32(header.version).u16(header.width).u16(header.height).u32(header.major).u32(header.minor).data;
    root.children = rootChildren;
    return Bytes().u32(0).data + root.bytes();
}

Node mapData(const std::vector<std::pair<std::uint8_t, std::string>>& records, std::vector<Node> children)
{
    Bytes data;
    for(const auto& [id, text] : records)
        data.u8(id).str(text);
    return {2, data.data, std::move(children)};
}

Node tileArea(std::uint16_t x, std::uint16_t y, std::uint8_t z, std::vector<Node> tiles)
{
    return {4, Bytes().u16(x).u16(y).u8(z).data, std::move(tiles)};
}

// The coordinates are one byte each, relative to the enclosing area: an area at 768 with a tile at
// 232 gives 1000. The records go in unchanged, so the caller must have encoded them.
Node tile(std::uint8_t x, std::uint8_t y, const std::string& records, std::vector<Node> items)
{
    return {5, Bytes().u8(x).u8(y).raw(records).data, std::move(items)};
}

Node houseTile(std::uint8_t x, std::uint8_t y, std::uint32_t houseId, const std::string& records,
               std::vector<Node> items)
{
    return {14, Bytes().u8(x).u8(y).u32(houseId).raw(records).data, std::move(items)};
}

Node item(std::uint16_t serverId, const std::string& records, std::vector<Node> contents)
{
    return {6, Bytes().u16(serverId).raw(records).data, std::move(contents)};
}

Node towns(std::vector<Node> towns)
{
    return {12, "", std::move(towns)};
}

Node town(std::uint32_t id, const std::string& name, std::uint16_t x, std::uint16_t y, std::uint8_t z)
{
    return {13, Bytes().u32(id).str(name).u16(x).u16(y).u8(z).data, {}};
}

Node waypoints(std::vector<Node> waypoints)
{
    return {15, "", std::move(waypoints)};
}

Node waypoint(const std::string& name, std::uint16_t x, std::uint16_t y, std::uint8_t z)
{
    return {16, Bytes().str(name).u16(x).u16(y).u8(z).data, {}};
}

std::string generatedKrbm(int width, int height, std::uint16_t ground, std::uint16_t decoration, int itemEvery)
{
    // Leaves the node open, so each call needs a matching close once its children have been
    // appended.
    const auto open = [](std::uint8_t type, const std::string& data) {
        return Bytes().u8(0xFE).data + escapeNode(Bytes().u8(type).data + data);
    };
    const std::string close = Bytes().u8(0xFF).data;
    constexpr int origin = 1000;
    std::string out = Bytes().u32(0).data + open(0, Bytes().u32(2).u16(width).u16(height).u32(10).u32(5).data);
    out += open(2, Bytes().u8(1).str("generated").data);
    int index = 0;
    // Areas of 256 × 256 tiles, as the writer makes them.
    for(int areaY = (origin & 0xFF00); areaY < origin + height; areaY += 256) {
        for(int areaX = (origin & 0xFF00); areaX < origin + width; areaX += 256) {
            std::string area;
            for(int y = std::max(areaY, origin); y < std::min(areaY + 256, origin + height); ++y) {
                for(int x = std::max(areaX, origin); x < std::min(areaX + 256, origin + width); ++x) {
                    // The low byte of each coordinate is its offset within the area, because areas
                    // start at multiples of 256.
                    area += open(5, Bytes().u8(x & 0xFF).u8(y & 0xFF).u8(9).u16(ground).data);
                    // Zero or less means no items, and testing that first avoids a remainder by
                    // zero. With 3, tiles 0, 3, 6 and so on get one, nested inside the tile
                    // because it is written before the tile's close.
                    if(itemEvery > 0 && index % itemEvery == 0)
                        area += open(6, Bytes()
                                            .u16(decoration)
                                            .u8(6)
                                            .str("written on tile " + std::to_string(index))
                                            .u8(4)
                                            .u16(index & 0xFFFF)
                                            .u8(8)
                                            .u16(x)
                                            .u16(y)
                                            .u8(7)
                                            .data) +
                                close;
                    area += close;
                    ++index;
                }
            }
            // With a width or height of 0 the rounded-down area is still visited but holds no
            // tiles, and is left out.
            if(!area.empty())
                out += open(4, Bytes().u16(areaX).u16(areaY).u8(7).data) + area + close;
        }
    }
    out += open(12, "") + open(13, Bytes().u32(1).str("Origin").u16(origin).u16(origin).u8(7).data) + close + close;
    return out + close + close;
}

std::string krcmFile(const std::vector<KrcmTile>& tiles, std::uint32_t datSignature, std::uint16_t version,
                     const std::string& magic)
{
    Bytes header;
    header.raw(magic).u16(0).u16(version).u32(0).str("KRCM 1.0").u32(datSignature).u16(1098).str("World");
    std::string bytes = header.data;
    const auto start = static_cast<std::uint32_t>(bytes.size());
    // The header's length is known only once it is built, so it replaces the zero written after
    // the magic, low byte first. This position assumes a magic of four characters; the default
    // header is 35 bytes long.
    bytes[4] = static_cast<char>(start & 0xFF);
    bytes[5] = static_cast<char>(start >> 8);
    Bytes body;
    for(const KrcmTile& tile : tiles) {
        body.u16(tile.x).u16(tile.y).u8(tile.z);
        for(const auto& [id, count] : tile.items)
            body.u16(id).u8(count);
        // Ends the tile's item list, so 65535 cannot be used as an item id. A tile without items
        // is just its position and this mark.
        body.u16(65535);
    }
    body.u16(65535).u16(65535).u8(255);
    return bytes + body.data;
}

}
