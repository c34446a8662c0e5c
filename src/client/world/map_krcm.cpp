// The compact map file.
#include "map.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/item.h>
#include <client/world/safefilesave.h>
#include <client/world/worldsettings.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <limits>

namespace {

// Only the four letters go into the file, without the closing null, so reads and writes give the
// length 4.
constexpr char signature[] = "KRCM";
constexpr std::uint16_t version = 1;
// Stands where the next item id would be, so 65535 cannot serve as an item id in this format.
constexpr std::uint16_t endOfTile = 65535;
// The start field follows directly on the four signature bytes.
constexpr std::uint16_t startOffsetAt = 4;

}

// Returns false after logging when a stdext::exception ends the load; tiles made before that stay
// in the map.
bool Map::loadKrcm(const std::string& fileName)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(fileName);
        fin->cache();
        char magic[4];
        // The buffer has no closing null, so the string is built with its length. A file shorter
        // than four bytes fails here too.
        if(fin->read(magic, 1, 4) != 4 || std::string(magic, 4) != signature)
            throw stdext::exception("invalid krcm file");
        // The offset of the first tile from the beginning of the file. The header fields after it
        // are read in turn, but the tiles are found through this number alone.
        const std::uint16_t start = fin->getU16();
        const std::uint16_t fileVersion = fin->getU16();
        fin->getU32();
        if(fileVersion != version)
            throw stdext::exception("krcm version not supported");
        fin->getString();
        const std::uint32_t datSignature = fin->getU32();
        fin->getU16();
        fin->getString();
        // Only a warning: the map is still loaded, though its item ids were written under another
        // dat file.
        if(datSignature != g_things.getDatSignature())
            g_logger.warning("krcm map loaded was created with a different dat signature");

        fin->seek(start);
        while(true) {
            const std::uint16_t x = fin->getU16();
            const std::uint16_t y = fin->getU16();
            const std::uint8_t z = fin->getU8();
            const Position position(x, y, z);
            // The list ends with a position of 65535, 65535, 255, which the default Position
            // stands for.
            if(position == Position())
                break;
            const TilePtr& tile = g_map.createTile(position);
            int stackPos = 0;
            while(true) {
                const std::uint16_t id = fin->getU16();
                if(id == endOfTile)
                    break;
                const ItemPtr item = Item::create(id);
                // The count byte follows every id and has to be read even for an item that is then
                // discarded, or the next id would start one byte early.
                item->setCount(fin->getU8());
                // Only items that are placed advance the stack position, so a discarded one leaves
                // no gap.
                if(tile && item->isValid())
                    tile->addThing(item, stackPos++);
            }
            g_map.notificateTileUpdate(position);
        }
        fin->close();
        return true;
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to load KRCM map: %s", e.what()));
        return false;
    }
}

void Map::saveKrcm(const std::string& fileName)
{
    try {
        SafeFileSave save(fileName);
        const FileStreamPtr& fin = save.stream();
        fin->cache();
        fin->write(signature, 4);
        // A placeholder for the start offset, which is known only once the strings of varying
        // length are written. It is filled in below, and the stream then returns to the end of the
        // header.
        fin->addU16(0);
        fin->addU16(version);
        fin->addU32(0);
        fin->addString("KRCM 1.0");
        fin->addU32(g_things.getDatSignature());
        fin->addU16(static_cast<std::uint16_t>(g_protocolSettings.getProtocolVersion()));
        fin->addString(g_worldSettings.worldName);
        const std::uint32_t start = fin->tell();
        fin->seek(startOffsetAt);
        fin->addU16(static_cast<std::uint16_t>(start));
        fin->seek(start);

        for(int z = 0; z <= MaxFloor; ++z) {
            for(std::uint32_t key : sortedBlockKeys(z)) {
                const TileBlock& block = m_tileBlocks[z].at(key);
                for(std::size_t slot = 0; slot < block.tiles.size(); ++slot) {
                    // A deferred square is written as the tile it stands for, which is not kept.
                    const TilePtr& tile = block.deferred.test(slot)
                                              ? buildDeferredTile(block, slot, slotPosition(key, slot, z))
                                              : block.tiles[slot];
                    // Empty tiles are left out here even when they belong to a house, since this
                    // format has no field for a house.
                    if(!tile || tile->isEmpty())
                        continue;
                    const Position& position = tile->getPosition();
                    fin->addU16(static_cast<std::uint16_t>(position.x));
                    fin->addU16(static_cast<std::uint16_t>(position.y));
                    fin->addU8(static_cast<std::uint8_t>(position.z));
                    // Items go out in stack order, which is what lets loadKrcm number them from 0
                    // upwards. Creatures are passed over.
                    for(const ThingPtr& thing : tile->getThings()) {
                        if(!thing->isItem())
                            continue;
                        const auto* item = static_cast<const Item*>(thing.get());
                        std::uint16_t count = item->getStoredCount();
                        // The count has one byte in the file. A stack of 300 is written as 255;
                        // merely cutting it to a byte would have left 44.
                        if(count > std::numeric_limits<std::uint8_t>::max()) {
                            g_logger.warning(
                                stdext::format("item %d at %s: count %d does not fit its byte, written as 255",
                                               int(item->getServerId()), stdext::to_string(position), int(count)));
                            count = std::numeric_limits<std::uint8_t>::max();
                        }
                        fin->addU16(static_cast<std::uint16_t>(thing->getId()));
                        fin->addU8(static_cast<std::uint8_t>(count));
                    }
                    fin->addU16(endOfTile);
                }
            }
        }
        // The end mark takes the place of a tile's position, with the same widths: two 16-bit
        // numbers and a byte.
        fin->addU16(65535);
        fin->addU16(65535);
        fin->addU8(255);
        // Reached only when everything was written; an exception on the way skips it and is logged
        // below.
        save.commit();
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to save KRCM map: %s", e.what()));
    }
}
