#pragma once

#include "client/appearance/appearancefixtures.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writers of binary and compact map files for tests, fuzz corpora and benchmarks.
namespace fixtures {

// One node of a binary node tree: its type, the data after the type, and its children.
struct Node {
    std::uint8_t type = 0;
    std::string data;
    std::vector<Node> children;

    // Start marker, escaped type and data, children, end marker.
    std::string bytes() const;
};

struct KrbmHeader {
    std::uint32_t version = 2;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t major = 10;
    std::uint32_t minor = 5;
};
// The file: identifier 0, then the root node with the header and the children.
std::string krbmFile(const KrbmHeader& header, const std::vector<Node>& rootChildren);
// Map data with its attribute records (id, text).
Node mapData(const std::vector<std::pair<std::uint8_t, std::string>>& records, std::vector<Node> children);
Node tileArea(std::uint16_t x, std::uint16_t y, std::uint8_t z, std::vector<Node> tiles);
// records: the tile attribute records after the fixed fields.
Node tile(std::uint8_t x, std::uint8_t y, const std::string& records = "", std::vector<Node> items = {});
Node houseTile(std::uint8_t x, std::uint8_t y, std::uint32_t houseId, const std::string& records = "",
               std::vector<Node> items = {});
// records: the item's attribute records after the server id.
Node item(std::uint16_t serverId, const std::string& records = "", std::vector<Node> contents = {});
Node towns(std::vector<Node> towns);
Node town(std::uint32_t id, const std::string& name, std::uint16_t x, std::uint16_t y, std::uint8_t z);
Node waypoints(std::vector<Node> waypoints);
Node waypoint(const std::string& name, std::uint16_t x, std::uint16_t y, std::uint8_t z);

// A world of width × height tiles on floor 7 from (1000, 1000), each with a ground of server id ground; every
// itemEvery-th tile also carries an item of server id decoration with a text, a number and a position.
std::string generatedKrbm(int width, int height, std::uint16_t ground, std::uint16_t decoration, int itemEvery);

struct KrcmTile {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t z = 0;
    // Client id and count of each item.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> items;
};
std::string krcmFile(const std::vector<KrcmTile>& tiles, std::uint32_t datSignature, std::uint16_t version = 1,
                     const std::string& magic = "KRCM");

}
