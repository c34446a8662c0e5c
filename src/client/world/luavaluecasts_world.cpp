/*
 * Turns outfits, positions and market records into Lua tables and back, field by field, through
 * the luafields helpers. A push creates its table before the first field, because the set helpers
 * write to whatever table lies on top of the stack. A cast tests for a table before it reads
 * anything, so a failed cast leaves the target object untouched. Past that test it succeeds.
 */
#include "luavaluecasts_world.h"

#include <client/appearance/marketdata.h>
#include <client/appearance/protocolsettings.h>
#include <client/world/luafields.h>
#include <client/world/outfit.h>
#include <client/world/position.h>

#include <string>

using namespace luafields;

namespace {

// Outfits carry a mount only while the game has this feature.
constexpr auto mountFeature = static_cast<Krc::GameFeature>(12);

}

int push_luavalue(const Outfit& outfit)
{
    g_lua.newTable();
    setInteger("type", outfit.getId());
    setInteger("auxType", outfit.getAuxId());
    setInteger("addons", outfit.getAddons());
    setInteger("head", outfit.getHead());
    setInteger("body", outfit.getBody());
    setInteger("legs", outfit.getLegs());
    setInteger("feet", outfit.getFeet());
    if(g_protocolSettings.getFeature(mountFeature))
        setInteger("mount", outfit.getMount());
    return 1;
}

// Fields the table lacks are not skipped: a table without "head" sets the head to 0 instead of
// keeping the outfit's earlier value. While the mount feature is off, the outfit keeps the mount
// it had.
bool luavalue_cast(int index, Outfit& outfit)
{
    if(!g_lua.isTable(index))
        return false;
    outfit.setId(readInteger(index, "type"));
    outfit.setAuxId(readInteger(index, "auxType"));
    outfit.setAddons(readInteger(index, "addons"));
    outfit.setHead(readInteger(index, "head"));
    outfit.setBody(readInteger(index, "body"));
    outfit.setLegs(readInteger(index, "legs"));
    outfit.setFeet(readInteger(index, "feet"));
    if(g_protocolSettings.getFeature(mountFeature))
        outfit.setMount(readInteger(index, "mount"));
    return true;
}

int push_luavalue(const Position& position)
{
    // A default-constructed Position is the invalid one, so it is compared as a whole.
    if(position == Position()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.newTable();
    setInteger("x", position.x);
    setInteger("y", position.y);
    setInteger("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    if(!g_lua.isTable(index))
        return false;
    position.x = readInteger(index, "x");
    position.y = readInteger(index, "y");
    position.z = static_cast<std::int16_t>(readInteger(index, "z"));
    return true;
}

int push_luavalue(const MarketData& data)
{
    g_lua.newTable();
    setInteger("category", data.category);
    setText("name", data.name);
    setInteger("requiredLevel", data.requiredLevel);
    setInteger("restrictVocation", data.restrictVocation);
    setInteger("showAs", data.showAs);
    setInteger("tradeAs", data.tradeAs);
    return 1;
}

bool luavalue_cast(int index, MarketData& data)
{
    if(!g_lua.isTable(index))
        return false;
    data.category = readInteger(index, "category");
    data.name = readText(index, "name");
    // The narrowing casts keep the low 16 bits: -1 from Lua is stored as 65535.
    data.requiredLevel = static_cast<std::uint16_t>(readInteger(index, "requiredLevel"));
    data.restrictVocation = static_cast<std::uint16_t>(readInteger(index, "restrictVocation"));
    data.showAs = static_cast<std::uint16_t>(readInteger(index, "showAs"));
    data.tradeAs = static_cast<std::uint16_t>(readInteger(index, "tradeAs"));
    return true;
}
