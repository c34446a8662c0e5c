/*
 * Converts client value types to Lua tables and back. Each push_luavalue leaves one value on the
 * stack and returns 1, the number of values pushed; each luavalue_cast returns false for anything
 * but a table, before it touches the target. The small field helpers keep the stack balanced, so a
 * conversion can name its fields one after another against the same index. Writer and reader of a
 * type have to agree on the key strings, since a misspelt key reads as 0 or empty text and raises
 * no error.
 */
#include "luavaluecasts_client.h"

#include <client/appearance/marketdata.h>
#include <client/protocol/crittermarket.h>
#include <client/protocol/itemmarket.h>
#include <client/session/game.h>
#include <client/world/outfit.h>
#include <client/world/position.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Outfits carry a mount only while the game has this feature.
constexpr auto mountFeature = static_cast<Krc::GameFeature>(12);

// Field writers for the table on top of the stack.
void setInteger(const char* key, int value)
{
    // The pushed value is now on top, which puts the table at -2. setField takes the value off
    // again, so the table is back on top for the next field.
    g_lua.pushInteger(value);
    g_lua.setField(key, -2);
}

// Unsigned 32-bit fields cross as numbers: a Lua integer would turn those above 2^31 negative.
void setUnsigned(const char* key, std::uint32_t value)
{
    // A double holds any 32-bit value exactly. As a 32-bit int, 3000000000 would arrive in Lua as
    // -1294967296.
    g_lua.pushNumber(static_cast<double>(value));
    g_lua.setField(key, -2);
}

void setNumber(const char* key, double value)
{
    g_lua.pushNumber(value);
    g_lua.setField(key, -2);
}

void setText(const char* key, const std::string& value)
{
    g_lua.pushString(value);
    g_lua.setField(key, -2);
}

// Field readers for the table at the index; the stack is left as it was. A missing or non-numeric field
// reads as 0, a missing text as empty.
int readInteger(int index, const char* key)
{
    // getField pushes the field and the pop removes it again, so even a negative index still
    // points to the same table for the next read.
    g_lua.getField(key, index);
    return g_lua.popInteger();
}

double readNumber(int index, const char* key)
{
    g_lua.getField(key, index);
    return g_lua.popNumber();
}

std::string readText(int index, const char* key)
{
    g_lua.getField(key, index);
    return g_lua.popString();
}

// Truncates toward zero. Lua numbers outside the unsigned 64-bit range (NaN included) are clamped, since
// converting them is undefined.
std::uint64_t toUnsigned64(double value)
{
    // Written as a negated comparison so that NaN, for which value > 0.0 is false, also ends up
    // here with zero and the negative numbers.
    if(!(value > 0.0))
        return 0;
    // The constant is 2^64, the first double beyond the range. The largest 64-bit integer has no
    // exact double and would round up to this same number, hence >= and not >.
    if(value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// As toUnsigned64, clamped to 32 bits.
std::uint32_t readUnsigned(int index, const char* key)
{
    // Clamps instead of wrapping: -5 gives 0, 2.9 gives 2 and 5000000000 gives 4294967295.
    const std::uint64_t value = toUnsigned64(readNumber(index, key));
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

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
    // Without the feature the key is left out, so a script reads nil for mount and not 0.
    if(g_game.getFeature(mountFeature))
        setInteger("mount", outfit.getMount());
    return 1;
}

// Overwrites the outfit as a whole: a table holding just a type sets the aux type, addons and the
// four colours to 0. To change one field, a script has to pass the others along.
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
    // With the feature off, a mount in the table is ignored and the outfit keeps the one it had.
    if(g_game.getFeature(mountFeature))
        outfit.setMount(readInteger(index, "mount"));
    return true;
}

int push_luavalue(const Position& position)
{
    // A position equal to a default-constructed one stands for no position, so scripts can test
    // for nil. The way back is not symmetric: the cast below refuses nil and returns false.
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
    // Narrowed to 16 bits, so a level outside that range wraps: 65543 becomes 7.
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
    // This and the next three fields keep the low 16 bits without clamping, so 70000 is stored as
    // 4464 and -1 as 65535.
    data.requiredLevel = static_cast<std::uint16_t>(readInteger(index, "requiredLevel"));
    data.restrictVocation = static_cast<std::uint16_t>(readInteger(index, "restrictVocation"));
    data.showAs = static_cast<std::uint16_t>(readInteger(index, "showAs"));
    data.tradeAs = static_cast<std::uint16_t>(readInteger(index, "tradeAs"));
    return true;
}

int push_luavalue(const CritMarket& offer)
{
    g_lua.newTable();
    setUnsigned("id", offer.id);
    setInteger("critter", offer.critter);
    setInteger("critball", offer.critball);
    setInteger("level", offer.level);
    setUnsigned("experience", offer.experience);
    setInteger("sex", offer.sex);
    setInteger("tm1", offer.tm1);
    setInteger("tm2", offer.tm2);
    setText("lookTypes", offer.lookTypes);
    // Lua numbers are doubles here, so a price is exact up to 2^53; 9007199254740993 would reach
    // the script as 9007199254740992.
    setNumber("price", static_cast<double>(offer.price));
    setUnsigned("dateEnd", offer.dateEnd);
    setText("seller", offer.seller);
    setText("ability", offer.ability);
    return 1;
}

bool luavalue_cast(int index, CritMarket& offer)
{
    if(!g_lua.isTable(index))
        return false;
    offer.id = readUnsigned(index, "id");
    offer.critter = readInteger(index, "critter");
    offer.critball = readInteger(index, "critball");
    offer.level = readInteger(index, "level");
    offer.experience = readUnsigned(index, "experience");
    offer.sex = readInteger(index, "sex");
    offer.tm1 = readInteger(index, "tm1");
    offer.tm2 = readInteger(index, "tm2");
    offer.lookTypes = readText(index, "lookTypes");
    // Read as a double and clamped to the 64-bit range, so a negative price becomes 0 and does not
    // wrap to a huge one.
    offer.price = toUnsigned64(readNumber(index, "price"));
    offer.dateEnd = readUnsigned(index, "dateEnd");
    offer.seller = readText(index, "seller");
    offer.ability = readText(index, "ability");
    return true;
}

// Shares its keys with CritMarket, except that location takes the place of price, dateEnd and
// seller. Script code that shows a critter can read the common fields from either table.
int push_luavalue(const PlayerCritter& critter)
{
    g_lua.newTable();
    setUnsigned("id", critter.id);
    setInteger("critter", critter.critter);
    setInteger("critball", critter.critball);
    setInteger("level", critter.level);
    setUnsigned("experience", critter.experience);
    setInteger("sex", critter.sex);
    setInteger("tm1", critter.tm1);
    setInteger("tm2", critter.tm2);
    setText("lookTypes", critter.lookTypes);
    setInteger("location", critter.location);
    setText("ability", critter.ability);
    return 1;
}

bool luavalue_cast(int index, PlayerCritter& critter)
{
    if(!g_lua.isTable(index))
        return false;
    critter.id = readUnsigned(index, "id");
    critter.critter = readInteger(index, "critter");
    critter.critball = readInteger(index, "critball");
    critter.level = readInteger(index, "level");
    critter.experience = readUnsigned(index, "experience");
    critter.sex = readInteger(index, "sex");
    critter.tm1 = readInteger(index, "tm1");
    critter.tm2 = readInteger(index, "tm2");
    critter.lookTypes = readText(index, "lookTypes");
    critter.location = readInteger(index, "location");
    critter.ability = readText(index, "ability");
    return true;
}

// Both the total and the sold amount are passed on, and no remainder is worked out here.
int push_luavalue(const MarketSellOffer& offer)
{
    g_lua.newTable();
    setUnsigned("id", offer.id);
    setInteger("itemid", offer.itemId);
    setUnsigned("amount_total", offer.amountTotal);
    setUnsigned("amount_sold", offer.amountSold);
    setNumber("price", static_cast<double>(offer.price));
    setUnsigned("date_limit", offer.dateLimit);
    setText("seller", offer.seller);
    return 1;
}

// Accepts any table without reading a field, so the object keeps the values it had before the
// call.
bool luavalue_cast(int index, MarketSellOffer&)
{
    return g_lua.isTable(index);
}

// Differs from a sell offer in two keys: amount_bought replaces amount_sold, and buyer replaces
// seller.
int push_luavalue(const MarketBuyOffer& offer)
{
    g_lua.newTable();
    setUnsigned("id", offer.id);
    setInteger("itemid", offer.itemId);
    setUnsigned("amount_total", offer.amountTotal);
    setUnsigned("amount_bought", offer.amountBought);
    setNumber("price", static_cast<double>(offer.price));
    setUnsigned("date_limit", offer.dateLimit);
    setText("buyer", offer.buyer);
    return 1;
}

bool luavalue_cast(int index, MarketBuyOffer&)
{
    return g_lua.isTable(index);
}

int push_luavalue(const MarketPlayerGood& good)
{
    g_lua.newTable();
    setInteger("itemid", good.itemId);
    setUnsigned("amount", good.amount);
    return 1;
}

bool luavalue_cast(int index, MarketPlayerGood&)
{
    return g_lua.isTable(index);
}

int push_luavalue(const MarketItem& item)
{
    g_lua.newTable();
    setInteger("itemid", item.itemId);
    // The key is sprite although the member is spriteId; scripts have to use the shorter name.
    setInteger("sprite", item.spriteId);
    setText("item_name", item.itemName);
    return 1;
}

bool luavalue_cast(int index, MarketItem&)
{
    return g_lua.isTable(index);
}
