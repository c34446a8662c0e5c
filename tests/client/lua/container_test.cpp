/*
 * Changes a container from C++ and checks both its item list and the callbacks its Lua window
 * script receives. SetUp publishes one bag as the Lua global `bag`, with callbacks that append a
 * line of text to the `calls` table. Tests read that log through calls(), which also empties it,
 * so a check sees just what happened since the previous one.
 */
#include "worldluatest.h"

#include <client/world/container.h>

namespace {

// A container as the session drives it, its window script listening on its Lua table.
class ContainerTest : public WorldLuaTest {
protected:
    void SetUp() override
    {
        WorldLuaTest::SetUp();
        bag = ContainerPtr(new Container(2, 8, "bag", item(Common), false));
        setGlobal("bag", bag);
        run(R"(
            calls = {}
            local function text(v)
                if v == nil then return 'nil' end
                if type(v) == 'userdata' then return 'item' .. v:getId() end
                return tostring(v)
            end
            function bag.onOpen(self, previous) table.insert(calls, 'open ' .. text(previous)) end
            function bag.onClose(self) table.insert(calls, 'close') end
            function bag.onAddItem(self, slot, item) table.insert(calls, 'add ' .. slot .. ' ' .. text(item)) end
            function bag.onUpdateItem(self, slot, item, old)
                table.insert(calls, 'update ' .. slot .. ' ' .. text(item) .. ' ' .. text(old))
            end
            function bag.onRemoveItem(self, slot, item) table.insert(calls, 'remove ' .. slot .. ' ' .. text(item)) end
        )");
    }
    void TearDown() override
    {
        bag = nullptr;
        WorldLuaTest::TearDown();
    }

    std::string calls()
    {
        run("joined = table.concat(calls, '|') calls = {}");
        g_lua.getGlobal("joined");
        return g_lua.polymorphicPop<std::string>();
    }

    std::vector<int> slotsOfItems() const
    {
        std::vector<int> slots;
        // An item in the bag carries its slot in the z of its position, so this list shows whether
        // renumbering left a gap or a duplicate.
        for(const ItemPtr& item : bag->getItems())
            slots.push_back(item->getPosition().z);
        return slots;
    }

    ContainerPtr bag;
};

TEST_F(ContainerTest, ChangesRenumberTheSlotsAndReachTheScript)
{
    bag->onAddItems({item(Common), item(OnTop)});
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(bag->getItem(1)->getPosition(), Position(65535, 66, 1));

    // Slots out of range are clamped: with two items, 5 lands at the end as slot 2 and -3 at the
    // front as slot 0, pushing the others up by one. The script hears the slot really used.
    bag->onAddItem(item(Stackable), 5);
    bag->onAddItem(item(OnBottom), -3);
    EXPECT_EQ(calls(), "add 2 item" + std::to_string(Stackable) + "|add 0 item" + std::to_string(OnBottom));
    EXPECT_EQ(slotsOfItems(), (std::vector<int>{0, 1, 2, 3}));

    // The order is now OnBottom, Common, OnTop, Stackable. The Common item is held here to show
    // that being replaced leaves its position as it was.
    const ItemPtr replaced = bag->getItem(1);
    bag->onUpdateItem(1, item(FixedItem));
    EXPECT_EQ(calls(), "update 1 item" + std::to_string(FixedItem) + " item" + std::to_string(Common));
    EXPECT_EQ(replaced->getPosition(), Position(65535, 66, 1));

    bag->onRemoveItem(1);
    EXPECT_EQ(calls(), "remove 1 item" + std::to_string(FixedItem));
    EXPECT_EQ(slotsOfItems(), (std::vector<int>{0, 1, 2}));

    // With three items left, -1 and 3 are the nearest slots outside the range; such calls are
    // logged and change nothing.
    for(int slot : {-1, 3}) {
        bag->onRemoveItem(slot);
        bag->onUpdateItem(slot, item(Common));
    }
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(logged("slot not found"));
    EXPECT_EQ(bag->getItemsCount(), 3);
}

TEST_F(ContainerTest, OpeningAndClosingTellTheScript)
{
    const ContainerPtr previous(new Container(2, 4, "old bag", item(Common), false));
    bag->onOpen(previous);
    bag->onOpen(nullptr);
    bag->onClose();
    EXPECT_TRUE(bag->isClosed());
    const std::string log = calls();
    EXPECT_EQ(log.substr(0, 5), "open ");
    EXPECT_NE(log.find("|open nil|close"), std::string::npos) << log;
}

TEST_F(ContainerTest, ItemsAreFoundByIdAndSubtype)
{
    g_game.setProtocolVersionForTests(1098);
    const ItemPtr first = item(Common);
    const ItemPtr second = item(Common);
    bag->onAddItems({item(OnTop), first, second});
    // Subtype -1 accepts any, and the earlier of two equal items wins.
    EXPECT_EQ(bag->findItemById(Common, -1), first);
    EXPECT_EQ(bag->findItemById(Common, 0), first);
    EXPECT_EQ(bag->findItemById(Common, 3), nullptr);
    EXPECT_EQ(bag->findItemById(Ground, -1), nullptr);
}

}
