/*
 * Keeps one map from client message mode to server byte and answers lookups in both directions
 * from it. buildMessageModesMap picks the band by protocol version and has to run first, because
 * the map starts empty and both translations then fail. Sending is a lookup by key, while
 * receiving scans the values, since two client modes may share one byte.
 */
#include "proto.h"

#include <array>
#include <utility>

namespace Proto {

std::map<std::uint8_t, std::uint8_t> messageModesMap;

namespace {

using ModePair = std::pair<std::uint8_t, std::uint8_t>;

// Client mode → server byte for the protocol bands that renumber them.
constexpr std::array<ModePair, 28> band850 = {{
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 6},   {5, 6},   {6, 8},   {7, 7},   {8, 15},  {10, 5},
    {11, 4},  {12, 12}, {13, 13}, {14, 14}, {15, 14}, {16, 23}, {17, 21}, {18, 22}, {19, 26}, {20, 25},
    {28, 24}, {42, 20}, {43, 19}, {44, 18}, {45, 27}, {46, 9},  {47, 10}, {48, 11},
}};

constexpr std::array<ModePair, 25> band861 = {{
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 6},   {5, 6},   {6, 8},   {7, 7},   {8, 12},
    {10, 5},  {11, 4},  {12, 9},  {13, 10}, {14, 11}, {15, 11}, {16, 17}, {17, 15}, {18, 16},
    {19, 20}, {20, 19}, {28, 18}, {42, 14}, {43, 13}, {44, 22}, {45, 21},
}};

constexpr std::array<ModePair, 25> band760 = {{
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 4},   {7, 5},   {8, 12},  {12, 9},
    {13, 10}, {14, 11}, {15, 11}, {16, 20}, {17, 18}, {18, 19}, {19, 23}, {20, 22}, {28, 21},
    {42, 17}, {43, 16}, {44, 25}, {45, 24}, {46, 6},  {47, 7},  {48, 8},
}};

// The program's own modes, received as themselves in the 850 band.
constexpr std::array<std::pair<int, int>, 2> ownModeRanges = {{{50, 61}, {70, 73}}};
constexpr int lastIdentityMode = 41;

template <std::size_t N> void fill(const std::array<ModePair, N>& band)
{
    // insert skips keys already present, so a band only takes full effect on a map that was
    // cleared first.
    messageModesMap.insert(band.begin(), band.end());
}

void fillIdentity(int first, int last)
{
    for(int mode = first; mode <= last; ++mode)
        messageModesMap.emplace(static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(mode));
}

}

void buildMessageModesMap(int version)
{
    messageModesMap.clear();
    // The tests run from the newest version down, so each band ends where the next begins: 860
    // gets band850, 861 gets band861.
    if(version >= 900) {
        fillIdentity(0, lastIdentityMode);
    } else if(version >= 861) {
        fill(band861);
    } else if(version >= 850) {
        fill(band850);
        // These ranges start at 50, above the highest key of band850 (48), so no entry of the band
        // blocks them.
        for(const auto& [first, last] : ownModeRanges)
            fillIdentity(first, last);
    } else if(version >= 760) {
        fill(band760);
    }
}

Krc::MessageMode translateMessageModeFromServer(std::uint8_t mode)
{
    // The map is ordered by client mode, so the first match is the lowest: in the 850 band byte 6
    // belongs to modes 4 and 5 and comes back as 4.
    for(const auto& [client, server] : messageModesMap)
        if(server == mode)
            return static_cast<Krc::MessageMode>(client);
    return Krc::MessageInvalid;
}

int translateMessageModeToServer(Krc::MessageMode mode)
{
    // The range check comes before the cast to eight bits, which would otherwise wrap a large mode
    // onto a valid key.
    if(mode < 0 || mode > Krc::LastServerMessageMode)
        return -1;
    const auto it = messageModesMap.find(static_cast<std::uint8_t>(mode));
    return it == messageModesMap.end() ? -1 : it->second;
}

}
