/*
 * Decodes the server messages about critters and the market, updates creatures on the protocol's
 * target map and passes results to g_game or Lua. Fields are consumed in wire order before the
 * isMain() test, so a protocol that is not the main one still moves past the record but leaves
 * g_game alone. The market lists go through readMarketList, which gets a record size, a reader
 * function and a callback name from its caller. Creature messages look up an id in m_targetMap,
 * and an id that is not there changes nothing.
 */
#include <client/protocol/crittermarket.h>
#include <client/protocol/itemmarket.h>
#include <client/protocol/luavaluecasts_protocol.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/map.h>

#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

// A list count is signed on the wire: a negative one announces an empty list.
int32_t readListCount(const InputMessagePtr& msg)
{
    // The value 0xFFFFFFFF becomes -1. readMarketList keeps the two empty cases apart: a negative
    // count still reaches Lua, a zero does not.
    return static_cast<int32_t>(msg->getU32());
}

// Smallest wire size of each record: every string empty.
constexpr uint32_t SellOfferSize = 4 + 2 + 4 + 4 + 8 + 4 + 2;
// These sizes have to follow the readers below. checkFits multiplies them by the announced count,
// so a size above a record's true minimum would refuse a valid list. An empty string counts as 2
// bytes, for its length.
constexpr uint32_t PlayerGoodSize = 2 + 4;
constexpr uint32_t MarketItemSize = 2 + 2 + 2;
// 21 bytes: 18 for the fields of readCritterHead, 1 for the location and 2 for an empty ability.
constexpr uint32_t PlayerCritterSize = 4 + 2 + 2 + 1 + 4 + 1 + 1 + 1 + 2 + 1 + 2;
// 34 bytes: the same 18 byte head, 8 for the price, 4 for the end date and 2 for each of the two
// strings.
constexpr uint32_t CritMarketSize = 4 + 2 + 2 + 1 + 4 + 1 + 1 + 1 + 2 + 8 + 4 + 2 + 2;

// The order of the statements is the order of the fields on the wire. Swapping two of them would
// shift or mix up the values without an error at this point.
MarketSellOffer readSellOffer(const InputMessagePtr& msg)
{
    MarketSellOffer offer;
    offer.id = msg->getU32();
    offer.itemId = msg->getU16();
    offer.amountTotal = msg->getU32();
    offer.amountSold = msg->getU32();
    offer.price = msg->getU64();
    offer.dateLimit = msg->getU32();
    offer.seller = msg->getString();
    return offer;
}

// Same layout as a sell offer, with amountBought and buyer in the places of amountSold and seller.
// That is why parseItemsMarket can check both lists with SellOfferSize, 28 bytes.
MarketBuyOffer readBuyOffer(const InputMessagePtr& msg)
{
    MarketBuyOffer offer;
    offer.id = msg->getU32();
    offer.itemId = msg->getU16();
    offer.amountTotal = msg->getU32();
    offer.amountBought = msg->getU32();
    offer.price = msg->getU64();
    offer.dateLimit = msg->getU32();
    offer.buyer = msg->getString();
    return offer;
}

// Has no strings, so the 6 bytes of PlayerGoodSize are the exact size of a record and not just the
// minimum.
MarketPlayerGood readPlayerGood(const InputMessagePtr& msg)
{
    MarketPlayerGood good;
    good.itemId = msg->getU16();
    good.amount = msg->getU32();
    return good;
}

MarketItem readMarketItem(const InputMessagePtr& msg)
{
    MarketItem item;
    item.itemId = msg->getU16();
    item.spriteId = msg->getU16();
    item.itemName = msg->getString();
    return item;
}

// The fields a critter record of the player's list and of the market share, up to the look types.
template <typename Record> void readCritterHead(const InputMessagePtr& msg, Record& record)
{
    // Both record types are filled through equal member names. A field added here changes the
    // minimum size of both, so PlayerCritterSize and CritMarketSize have to grow with it.
    record.id = msg->getU32();
    record.critter = msg->getU16();
    record.critball = msg->getU16();
    record.level = msg->getU8();
    record.experience = msg->getU32();
    record.sex = msg->getU8();
    record.tm1 = msg->getU8();
    record.tm2 = msg->getU8();
    record.lookTypes = msg->getString();
}

PlayerCritter readPlayerCritter(const InputMessagePtr& msg)
{
    PlayerCritter critter;
    readCritterHead(msg, critter);
    critter.location = msg->getU8();
    critter.ability = msg->getString();
    return critter;
}

// After the shared head the market record goes on with price, end date and seller, and the ability
// comes last. In the player's own list the ability follows the location instead.
CritMarket readCritMarket(const InputMessagePtr& msg)
{
    CritMarket offer;
    readCritterHead(msg, offer);
    offer.price = msg->getU64();
    offer.dateEnd = msg->getU32();
    offer.seller = msg->getString();
    offer.ability = msg->getString();
    return offer;
}

}

// Reads a count, then that many records through the given reader, and hands the vector to the
// g_game Lua field named by callback. The record size is a lower bound, since strings make a
// record longer. The template is defined in this source file, so the parsers that instantiate it
// implicitly must be here too.
template <typename Record>
void ProtocolGame::readMarketList(const InputMessagePtr& msg, uint32_t recordSize,
                                  Record (*read)(const InputMessagePtr&), const char* callback)
{
    const int32_t count = readListCount(msg);
    // Zero ends here without calling Lua. A negative count goes on with an empty vector, so the
    // handler is called and learns that the list is empty.
    if(count == 0)
        return;
    std::vector<Record> records;
    if(count > 0) {
        // The count is positive here, so the cast keeps its value. For 100 sell offers at least
        // 100 * 28 = 2800 unread bytes are needed, otherwise checkFits throws and no callback
        // runs.
        checkFits(msg, static_cast<uint64_t>(count), recordSize);
        records.reserve(count);
        for(int32_t i = 0; i < count; ++i)
            records.push_back(read(msg));
    }
    if(isMain())
        g_lua.callGlobalField("g_game", callback, records);
}

// Marks a creature as the own critter and stores its experience on whichever map this protocol
// fills. On the main protocol Lua then gets the percentage and the experience, and g_game takes
// the creature as its own critter. parseRemoveCritterMana takes both the mark and the g_game entry
// back.
void ProtocolGame::parseAddCritterMana(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int percent = msg->getU8();
    const uint32_t experience = msg->getU32();
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature) {
        logServerError("could not get creature", __PRETTY_FUNCTION__);
        return;
    }
    creature->setOwnCritter(true);
    creature->setExperience(static_cast<uint8_t>(percent), experience);
    if(!isMain())
        return;
    g_lua.callGlobalField("g_game", "onOwnExperiencePercentChange", percent);
    g_lua.callGlobalField("g_game", "onOwnExperienceChange", experience);
    g_game.setOwnCritter(creature);
}

void ProtocolGame::parseRemoveCritterMana(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature) {
        logServerError("could not get creature", __PRETTY_FUNCTION__);
        return;
    }
    creature->setOwnCritter(false);
    if(!isMain())
        return;
    // Cleared before the event, so a handler that asks g_game already finds no own critter.
    g_game.setOwnCritter(nullptr);
    // The value -1 lies outside the 0 to 255 that parseAddCritterMana can send through this event,
    // so a handler can tell "no critter" from a real percentage.
    g_lua.callGlobalField("g_game", "onOwnExperiencePercentChange", -1);
}

void ProtocolGame::parseCritterHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint32_t health = msg->getU32();
    const uint32_t maxHealth = msg->getU32();
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature) {
        logServerError("could not get creature", __PRETTY_FUNCTION__);
        return;
    }
    creature->setHealthInformation(health, maxHealth);
    if(!isMain())
        return;
    // A health message is enough to make the creature g_game's own critter. It is set before the
    // Lua event, so the handler sees the creature that the numbers belong to.
    g_game.setOwnCritter(creature);
    g_lua.callGlobalField("g_game", "onOwnHealthChange", health, maxHealth);
}

// Updates the same two ball counts that getCreature sets from a full creature record, for a
// creature that is already on the map.
void ProtocolGame::parseDuelCount(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t grey = msg->getU8();
    const uint8_t balls = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setDuelBalls(grey, balls);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseTopMedals(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint32_t medals = msg->getU32();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setMedals(medals);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseHasCritter(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The byte 1 means highlighted; 0 and 2 to 255 clear the mark. getCreature reads this flag by
    // the same rule.
    const bool highlighted = msg->getU8() == 1;
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setDuelActiveBall(highlighted);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

// An unknown id is passed over without a log entry. The Lua event is raised on the protocol object
// itself, not on g_game, and has no isMain() test, so it comes on other protocols as well.
void ProtocolGame::parseIsCritter(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool summon = msg->getU8() == 1;
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature)
        return;
    creature->setSummon(summon);
    callLuaField("onSummonStatusChange", creature);
}

// The message has no value byte: its arrival is the signal to set the flag. The morphling and
// sketchling messages work the same way.
void ProtocolGame::parseAddonColorable(const InputMessagePtr& msg)
{
    if(const CreaturePtr creature = m_targetMap->getCreatureById(msg->getU32()))
        creature->setColorable(true);
}

void ProtocolGame::parseIsMorphling(const InputMessagePtr& msg)
{
    if(const CreaturePtr creature = m_targetMap->getCreatureById(msg->getU32()))
        creature->setMorphling(true);
}

void ProtocolGame::parseIsSketchling(const InputMessagePtr& msg)
{
    if(const CreaturePtr creature = m_targetMap->getCreatureById(msg->getU32()))
        creature->setSketchling(true);
}

void ProtocolGame::parseAddCritter(const InputMessagePtr& msg)
{
    const int index = msg->getU8();
    // An id of 0 makes getItem take the item id from the message.
    const ItemPtr item = getItem(msg, 0);
    const int first = msg->getU8();
    const int second = msg->getU8();
    if(isMain())
        g_game.processAddCritter(index, item, first, second);
}

void ProtocolGame::parseAddCritters(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    // The smallest entry is 8 bytes: 1 for the index, 5 for the item and 1 for each of the two
    // values. The 5 are the item id (2), the critter flag (1) and the colour order (2), which
    // readItem reads for every item. Six entries need 48 unread bytes.
    checkFits(msg, count, 1 + 5 + 1 + 1);
    std::vector<Game::CritterEntry> critters;
    critters.reserve(count);
    for(int i = 0; i < count; ++i) {
        // Each read has its own statement, because the order in which arguments of emplace_back
        // are evaluated is unspecified.
        const int index = msg->getU8();
        const ItemPtr item = getItem(msg, 0);
        const int first = msg->getU8();
        const int second = msg->getU8();
        critters.emplace_back(index, item, first, second);
    }
    if(isMain())
        g_game.processAddCritters(critters);
}

void ProtocolGame::parseCritterSpell(const InputMessagePtr& msg)
{
    const int index = msg->getU8();
    const std::string name = msg->getString();
    const int value = msg->getU8();
    if(isMain())
        g_game.processCritterSpell(index, name, value);
}

void ProtocolGame::parseCritdexCh(const InputMessagePtr& msg)
{
    const std::string text = msg->getString();
    if(isMain())
        g_lua.callGlobalField("g_game", "onReceiveCritdexCh", text);
}

void ProtocolGame::parseDuelWindow(const InputMessagePtr& msg)
{
    const bool open = msg->getU8() == 1;
    if(isMain())
        g_lua.callGlobalField("g_game", "onOpenDuelWindow", open);
}

void ProtocolGame::parsePlayerCritter(const InputMessagePtr& msg)
{
    readMarketList<PlayerCritter>(msg, PlayerCritterSize, readPlayerCritter, "onReceivePlayerCritterList");
}

void ProtocolGame::parseCritMarket(const InputMessagePtr& msg)
{
    readMarketList<CritMarket>(msg, CritMarketSize, readCritMarket, "onReceiveCritMarket");
}

// The first byte selects the list that follows. Record type, size, reader and callback name belong
// together in each case and have to be changed together. Another value reads nothing further and
// raises no event.
void ProtocolGame::parseItemsMarket(const InputMessagePtr& msg)
{
    switch(msg->getU8()) {
    case 1:
        readMarketList<MarketSellOffer>(msg, SellOfferSize, readSellOffer, "onReceiveItemsMarketSell");
        break;
    case 2:
        readMarketList<MarketBuyOffer>(msg, SellOfferSize, readBuyOffer, "onReceiveItemsMarketBuy");
        break;
    case 3:
        readMarketList<MarketPlayerGood>(msg, PlayerGoodSize, readPlayerGood, "onReceiveItemsMarketPlayerGoods");
        break;
    case 4:
        readMarketList<MarketItem>(msg, MarketItemSize, readMarketItem, "onReceiveItemsMarketList");
        break;
    default:
        break;
    }
}
