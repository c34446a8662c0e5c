/*
 * Reads container, shop and player-trade messages and builds their items before passing them to
 * g_game. Item records are parsed even for a secondary session, since their bytes have to be
 * consumed; only the final call depends on isMain(). Container handlers share
 * usesPagedContainers() to choose the field layout, while open containers and both sides of a
 * trade share getItems().
 */
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/item.h>

#include <framework/net/inputmessage.h>

#include <tuple>
#include <vector>

// The smallest item record: its id, the companion flag and the colour order.
constexpr uint32_t MinItemSize = 5;

// True for a live session; a replay needs bit 0 of its flags, so flags 3 give true and flags 2
// give false. The container handlers must all follow this answer, as it changes both which fields
// exist and how wide they are.
bool ProtocolGame::usesPagedContainers() const
{
    return !m_isReplay || (m_replayFlags & 1) != 0;
}

std::vector<ItemPtr> ProtocolGame::getItems(const InputMessagePtr& msg, int count)
{
    // Checked before memory is reserved for the count: 20 items need at least 100 bytes.
    checkFits(msg, count, MinItemSize);
    std::vector<ItemPtr> items;
    items.reserve(count);
    for(int i = 0; i < count; ++i)
        items.push_back(getItem(msg, 0));
    return items;
}

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const ItemPtr containerItem = getItem(msg, 0);
    const std::string name = msg->getString();
    const int capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    bool hasPages = false;
    // Without paging the container counts as one whole, so a capacity of 20 also gives a total
    // size of 20, starting at index 0.
    int totalSize = capacity;
    int firstIndex = 0;
    int pageSize = 0;
    if(usesPagedContainers()) {
        hasPages = msg->getU8() != 0;
        totalSize = msg->getU16();
        firstIndex = msg->getU16();
        pageSize = msg->getU16();
    }
    // The item count is read as the argument, hence before getItems touches the first record.
    const std::vector<ItemPtr> items = getItems(msg, msg->getU8());
    if(isMain())
        g_game.processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, hasPages, totalSize,
                                    firstIndex, pageSize);
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    // An unpaged addition carries no slot at all and uses 0, unlike updates and removals, which
    // then send a one-byte slot.
    const int slot = usesPagedContainers() ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg, 0);
    if(isMain())
        g_game.processContainerAddItem(containerId, item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const int slot = usesPagedContainers() ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg, 0);
    if(isMain())
        g_game.processContainerUpdateItem(containerId, slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const int slot = usesPagedContainers() ? msg->getU16() : msg->getU8();
    if(isMain())
        g_game.processContainerRemoveItem(containerId, slot);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    int count = msg->getU16();
    // 65535 is a marker, not a count: the real count follows and both values of each entry widen
    // to 64 bits. The smallest entry is then 25 bytes instead of 17.
    const bool extended = count == 65535;
    if(extended)
        count = msg->getU16();
    // Ids, server id, the smallest count, the name's length and the two values.
    checkFits(msg, count, 2 + 2 + 2 + 1 + 2 + (extended ? 16 : 8));
    std::vector<Game::NpcTradeEntry> entries;
    entries.reserve(count);
    for(int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        item->setColorOrder(msg->getU16());
        const int serverId = msg->getU16();
        item->setServerId(static_cast<uint16_t>(serverId));
        // The width of the count depends on the item's type, so the item has to be created from
        // its id before this read: two bytes if stackable, otherwise one.
        item->setCount(item->isStackable() ? msg->getU16() : msg->getU8());
        const std::string name = msg->getString();
        const int64_t value1 = extended ? static_cast<int64_t>(msg->getU64()) : msg->getU32();
        const int64_t value2 = extended ? static_cast<int64_t>(msg->getU64()) : msg->getU32();
        entries.emplace_back(item, name, value1, value2, serverId);
    }
    if(isMain())
        g_game.processOpenNpcTrade(entries);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    const uint64_t money = msg->getU64();
    const int count = msg->getU16();
    // Each record is exactly eight bytes: two 16-bit ids and a 32-bit amount.
    checkFits(msg, count, 8);
    std::vector<std::tuple<ItemPtr, uint32_t>> goods;
    goods.reserve(count);
    for(int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        item->setServerId(msg->getU16());
        goods.emplace_back(item, msg->getU32());
    }
    if(isMain())
        g_game.processPlayerGoods(money, goods);
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const std::vector<ItemPtr> items = getItems(msg, msg->getU16());
    if(isMain())
        g_game.processOwnTrade(name, items);
}

// Same layout as parseOwnTrade, with a 16-bit item count where containers use one byte; only the
// g_game call differs.
void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const std::vector<ItemPtr> items = getItems(msg, msg->getU16());
    if(isMain())
        g_game.processCounterTrade(name, items);
}
