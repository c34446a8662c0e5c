/*
 * Carries market and companion-creature records between C++ and Lua as tables with named fields.
 * Each push makes one new table, fills it through the shared field helpers and reports one value
 * pushed. In the other direction, the two companion-creature casts read their fields back under
 * the same keys, while the item-market casts only tell whether the value is a table. The key
 * strings are what scripts see, so a changed key must change in both directions and in the
 * scripts.
 */
#include "luavaluecasts_protocol.h"

#include <client/protocol/crittermarket.h>
#include <client/protocol/itemmarket.h>
#include <client/world/luafields.h>

#include <string>

using namespace luafields;

int push_luavalue(const CritMarket& offer)
{
    // The setters take no table argument, so the new table has to be made before the first of them
    // runs.
    g_lua.newTable();
    // Ids, experience and dates go through the unsigned helper, so values above 2147483647 do not
    // turn negative.
    setUnsigned("id", offer.id);
    setInteger("critter", offer.critter);
    setInteger("critball", offer.critball);
    setInteger("level", offer.level);
    setUnsigned("experience", offer.experience);
    setInteger("sex", offer.sex);
    setInteger("tm1", offer.tm1);
    setInteger("tm2", offer.tm2);
    setText("lookTypes", offer.lookTypes);
    // A double holds whole numbers exactly up to 2^53, so a price of 9007199254740993 would reach
    // Lua as 9007199254740992.
    setNumber("price", static_cast<double>(offer.price));
    setUnsigned("dateEnd", offer.dateEnd);
    setText("seller", offer.seller);
    setText("ability", offer.ability);
    return 1;
}

bool luavalue_cast(int index, CritMarket& offer)
{
    // Anything but a table is refused before a field is touched, so the record keeps its former
    // contents.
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
    // The price comes back as a floating-point number and is turned into 64 unsigned bits, the
    // reverse of the push.
    offer.price = toUnsigned64(readNumber(index, "price"));
    offer.dateEnd = readUnsigned(index, "dateEnd");
    offer.seller = readText(index, "seller");
    offer.ability = readText(index, "ability");
    return true;
}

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
    // Only an owned creature has a location; it takes the place of the offer's price, end date and
    // seller.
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

int push_luavalue(const MarketSellOffer& offer)
{
    g_lua.newTable();
    setUnsigned("id", offer.id);
    // The item-market tables use lower-case keys with underscores, unlike the member names: itemId
    // becomes itemid and amountTotal becomes amount_total.
    setInteger("itemid", offer.itemId);
    setUnsigned("amount_total", offer.amountTotal);
    setUnsigned("amount_sold", offer.amountSold);
    setNumber("price", static_cast<double>(offer.price));
    setUnsigned("date_limit", offer.dateLimit);
    setText("seller", offer.seller);
    return 1;
}

bool luavalue_cast(int index, MarketSellOffer&)
{
    // Success means only that the value is a table; the record passed in is left unchanged.
    return g_lua.isTable(index);
}

int push_luavalue(const MarketBuyOffer& offer)
{
    g_lua.newTable();
    setUnsigned("id", offer.id);
    setInteger("itemid", offer.itemId);
    setUnsigned("amount_total", offer.amountTotal);
    // Apart from this key and buyer, the table has the same keys as a sell offer's.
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
    // The key is sprite, without the member's Id ending, so scripts must not look for spriteId.
    setInteger("sprite", item.spriteId);
    setText("item_name", item.itemName);
    return 1;
}

bool luavalue_cast(int index, MarketItem&)
{
    return g_lua.isTable(index);
}
