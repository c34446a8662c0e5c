// Map descriptions: the whole aware area, the strips of a one-square move, the floors a floor change brings
// into view, single tiles, and the aware range itself.
#include <client/protocol/protocolgame.h>

#include <client/session/game.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

namespace {

// Upper bound on the words read for one tile, so a missing end marker cannot keep the loop
// running.
constexpr int MaxTileEntries = 256;
constexpr int UsualTileEntries = 10;
constexpr uint16_t EndOfTile = 0xFF00;

// The low 16 bits of x and y and the low 8 bits of the floor, as the wire holds them.
Position wirePosition(int x, int y, int z)
{
    return Position(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint8_t>(z));
}

}

// Rebuilds one tile from the message and returns how many of the tiles after it are empty. Callers
// walking an area must carry that number on, since those tiles have no data of their own.
int ProtocolGame::setTileDescription(const InputMessagePtr& msg, const Position& position)
{
    m_targetMap->cleanTile(position);
    const bool hasEnvironment = g_game.getFeature(Krc::GameFeature(13));
    bool environmentRead = false;
    for(int stackPos = 0; stackPos < MaxTileEntries; ++stackPos) {
        // Every entry opens with 16 bits: the end marker with the skip count, the environment word, or the
        // code of a thing record.
        const uint16_t entry = msg->getU16();
        // The low byte is the skip count: 0xFF03 ends this tile and says the next three are empty.
        if(entry >= EndOfTile)
            return entry & 0xFF;
        // The first word that is not an end marker is the environment word and is dropped. It uses
        // up a loop step, so with this feature the first thing is added at stack position 1.
        if(hasEnvironment && !environmentRead) {
            environmentRead = true;
            continue;
        }
        // Only logs, from position 11 on; the thing is still read and added, which keeps the
        // reader in step.
        if(stackPos > UsualTileEntries)
            logServerError(stdext::format("too many things, pos=%d %d %d, stackpos=%d", position.x, position.y,
                                          position.z, stackPos),
                           __PRETTY_FUNCTION__, "too many things");
        // The record's first 16 bits are already consumed, so they are handed to readThing as the
        // entry.
        m_targetMap->addThing(readThing(msg, entry), position, stackPos);
    }
    return 0;
}

// Walks the area column by column, y changing fastest, which must match the order of the tiles on
// the wire. The offset moves the whole floor along both axes. The skip count comes in from the
// previous floor and what is left of it is returned.
int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    for(int nx = 0; nx < width; ++nx) {
        for(int ny = 0; ny < height; ++ny) {
            const Position position = wirePosition(x + nx + offset, y + ny + offset, z);
            // Skipped tiles are cleared without reading anything, so old contents do not stay on
            // squares now empty.
            if(skip > 0) {
                m_targetMap->cleanTile(position);
                --skip;
            } else {
                skip = setTileDescription(msg, position);
            }
        }
    }
    return skip;
}

// Chooses the floors and their order. At or above the sea floor it goes from there up to floor 0;
// underground it goes downwards from AwareUndergroundFloorRange above z to as far below, stopping
// at MaxFloor.
void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    int first;
    int last;
    int step;
    if(z <= Map::SeaFloor) {
        first = Map::SeaFloor;
        last = 0;
        step = -1;
    } else {
        first = z - Map::AwareUndergroundFloorRange;
        last = std::min(z + Map::AwareUndergroundFloorRange, static_cast<int>(Map::MaxFloor));
        step = 1;
        if(first > last)
            return;
    }
    // Kept across floors because a run of empty tiles can end on a later floor than it began.
    int skip = 0;
    // The exit test follows the work, so the last floor is included whether the step is 1 or -1.
    for(int nz = first;; nz += step) {
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);
        if(nz == last)
            break;
    }
}

// With feature 31 the message opens with the position, so this must be a handler's first read.
// Otherwise the map's current centre is used, which depends on earlier moves having kept it up to
// date.
Position ProtocolGame::readReferencePosition(const InputMessagePtr& msg)
{
    if(g_game.getFeature(Krc::GameFeature(31)))
        return getPosition(msg);
    return m_targetMap->getCentralPosition();
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // Remembered before m_mapKnown is set below, so that onMapKnown is sent only when the map was
    // unknown until now.
    const bool wasKnown = m_mapKnown;
    if(!m_mapKnown && m_localPlayer)
        m_localPlayer->setPosition(position);
    // Here the centre is set before the tiles are read; moves and floor changes set it after
    // theirs.
    m_targetMap->setCentralPosition(position);
    const AwareRange range = m_targetMap->getAwareRange();
    setMapDescription(msg, position.x - range.left, position.y - range.top, position.z, range.left + range.right + 1,
                      range.top + range.bottom + 1);
    m_mapKnown = true;
    if(!isMain())
        return;
    // Both callbacks are queued instead of called during parsing, with onMapKnown ahead of
    // onMapDescription.
    if(!wasKnown)
        g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapKnown"); });
    g_dispatcher.addEvent([] { g_lua.callGlobalField("g_game", "onMapDescription"); });
}

void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    parseMapMove(msg, 0, -1);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    parseMapMove(msg, 1, 0);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    parseMapMove(msg, 0, 1);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    parseMapMove(msg, -1, 0);
}

// The strip that came into view on the side moved towards, on every visible floor; then the new centre.
void ProtocolGame::parseMapMove(const InputMessagePtr& msg, int dx, int dy)
{
    Position centre = readReferencePosition(msg);
    centre.x += dx;
    centre.y += dy;
    const AwareRange range = m_targetMap->getAwareRange();
    const int width = range.left + range.right + 1;
    const int height = range.top + range.bottom + 1;
    // North and south bring one row of full width, east and west one column of full height. With 8
    // squares to the left and 9 to the right, a row has 18 tiles.
    if(dy < 0)
        setMapDescription(msg, centre.x - range.left, centre.y - range.top, centre.z, width, 1);
    else if(dy > 0)
        setMapDescription(msg, centre.x - range.left, centre.y + range.bottom, centre.z, width, 1);
    else if(dx > 0)
        setMapDescription(msg, centre.x + range.right, centre.y - range.top, centre.z, 1, height);
    else
        setMapDescription(msg, centre.x - range.left, centre.y - range.top, centre.z, 1, height);
    m_targetMap->setCentralPosition(centre);
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // The returned skip count is ignored, as no further tile follows in this message.
    setTileDescription(msg, position);
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    Position centre = readReferencePosition(msg);
    if(centre.z <= 0) {
        logServerError(stdext::format("floor change up from floor %d ignored, centre kept", centre.z),
                       __PRETTY_FUNCTION__, "floor change up ignored");
        return;
    }
    centre.z -= 1;
    const AwareRange range = m_targetMap->getAwareRange();
    const int x = centre.x - range.left;
    const int y = centre.y - range.top;
    const int width = range.left + range.right + 1;
    const int height = range.top + range.bottom + 1;
    // Arriving at the sea floor from below brings the floors above into view, from SeaFloor -
    // AwareUndergroundFloorRange up to 0. Still underground, only one new floor appears. Higher up
    // nothing is read, because all floors from the sea floor to 0 are already described.
    if(centre.z == Map::SeaFloor) {
        int skip = 0;
        // x and y still belong to the centre before its sideways shift, so the offset is 8 -
        // floor: floor 5 is moved 3 squares and floor 0 is moved 8.
        for(int floor = Map::SeaFloor - Map::AwareUndergroundFloorRange; floor >= 0; --floor)
            skip = setFloorDescription(msg, x, y, floor, width, height, 8 - floor, skip);
    } else if(centre.z > Map::SeaFloor) {
        setFloorDescription(msg, x, y, centre.z - Map::AwareUndergroundFloorRange, width, height, 3, 0);
    }
    // Going up shifts the centre one square along both axes, and going down shifts it back, in
    // step with the per-floor offset of the map.
    centre.x += 1;
    centre.y += 1;
    m_targetMap->setCentralPosition(centre);
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    Position centre = readReferencePosition(msg);
    if(centre.z >= Map::MaxFloor) {
        logServerError(stdext::format("floor change down from floor %d ignored, centre kept", centre.z),
                       __PRETTY_FUNCTION__, "floor change down ignored");
        return;
    }
    centre.z += 1;
    const AwareRange range = m_targetMap->getAwareRange();
    const int x = centre.x - range.left;
    const int y = centre.y - range.top;
    const int width = range.left + range.right + 1;
    const int height = range.top + range.bottom + 1;
    // The first step below the sea floor brings the new floor and the AwareUndergroundFloorRange
    // floors under it. Offsets count from the old floor, hence -1 for the new one, then -2 and so
    // on. Deeper steps bring a single floor, and none once the new floor is past 13.
    if(centre.z == Map::SeaFloor + 1) {
        int skip = 0;
        for(int floor = centre.z, offset = -1; floor <= centre.z + Map::AwareUndergroundFloorRange; ++floor, --offset)
            skip = setFloorDescription(msg, x, y, floor, width, height, offset, skip);
    } else if(centre.z > Map::SeaFloor + 1 && centre.z <= 13) {
        setFloorDescription(msg, x, y, centre.z + Map::AwareUndergroundFloorRange, width, height, -3, 0);
    }
    centre.x -= 1;
    centre.y -= 1;
    m_targetMap->setCentralPosition(centre);
}

void ProtocolGame::parseChangeMapAwareRange(const InputMessagePtr& msg)
{
    const int xRange = msg->getU8();
    const int yRange = msg->getU8();
    // A zero would give -1 squares to the left or top, so the current range is kept.
    if(xRange == 0 || yRange == 0) {
        logServerError(stdext::format("aware range %d x %d ignored, the range is kept", xRange, yRange),
                       __PRETTY_FUNCTION__, "aware range ignored");
        return;
    }
    AwareRange range;
    // The centre square is not counted in either half, so an even size gives the extra square to
    // the right or bottom: 18 becomes 8 and 9, while 15 becomes 7 and 7. Left + right + 1 gives
    // the sent size again.
    range.left = xRange / 2 - (xRange % 2 == 0 ? 1 : 0);
    range.right = xRange / 2;
    range.top = yRange / 2 - (yRange % 2 == 0 ? 1 : 0);
    range.bottom = yRange / 2;
    m_targetMap->setAwareRange(range);
    if(isMain())
        g_lua.callGlobalField("g_game", "onMapChangeAwareRange", xRange, yRange);
}
