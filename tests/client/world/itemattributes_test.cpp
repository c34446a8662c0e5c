/*
 * Feeds hand-built item nodes to the item reader and sends items through the writer and back,
 * checking which attribute records survive. readItem parses one node from memory, which allows
 * damaged input; roundTrip writes a node to a file, closes it and reads it again with its nested
 * contents. The tests cover record widths, faults, escaping, count records and cloning.
 */
#include "mapfiletest.h"

#include <framework/core/binarynodereader.h>
#include <framework/core/filestream.h>
#include <framework/core/outputbinarytree.h>

#include <functional>

namespace {

using fixtures::Bytes;

class ItemAttributesTest : public MapFileTest {
protected:
    // An item read from an item node of the given records.
    ItemPtr readItem(const std::string& records)
    {
        const FileStreamPtr stream(new FileStream("item", fixtures::item(serverId(Common), records).bytes()));
        BinaryNodeReader node(stream);
        node.enter();
        // The node type and the server id have to be consumed first: unserializeItem starts at the
        // records behind them.
        EXPECT_EQ(node.getU8(), 6);
        const ItemPtr item = Item::createFromKrb(node.getU16());
        item->unserializeItem(node);
        return item;
    }

    // The item written as a node and read back, contents included; the node's bytes go to bytes.
    ItemPtr roundTrip(const ItemPtr& item, std::string* bytes = nullptr)
    {
        {
            const FileStreamPtr out = g_resources.createFile("item.bin");
            out->cache();
            const OutputBinaryTreePtr tree(new OutputBinaryTree(out));
            item->serializeItem(tree);
            tree->endNode();
            // The file is reopened below, so the cached output has to be flushed and closed first.
            out->flush();
            out->close();
        }
        if(bytes)
            *bytes = read("item.bin");
        const FileStreamPtr in = g_resources.openFile("item.bin");
        in->cache();
        BinaryNodeReader node(in);
        node.enter();
        // Contents are read only from an item that carries the contents record.
        const std::function<ItemPtr()> take = [&] {
            // Enters the child that nextChild has just found, so a caller needs a true nextChild
            // first. The records are read before the children, because they decide whether the
            // children are taken as contents or skipped.
            node.enter();
            EXPECT_EQ(node.getU8(), 6);
            const ItemPtr read = Item::createFromKrb(node.getU16());
            read->unserializeItem(node);
            const bool container = read->hasAttribute(Item::AttrContainerItems);
            while(node.nextChild()) {
                if(container)
                    read->addContainerItem(take());
                else
                    node.skipChild();
            }
            return read;
        };
        EXPECT_TRUE(node.nextChild());
        return take();
    }
};

TEST_F(ItemAttributesTest, RecordsAreStoredWithTheirWidthsAndCountRecordsApplyInOrder)
{
    ItemPtr item = readItem("");
    EXPECT_EQ(item->getStoredCount(), 1);
    EXPECT_EQ(item->getAttributes().size(), 0);
    EXPECT_EQ(item->getId(), static_cast<std::uint32_t>(Common));

    // Both records set the one stored count and the later wins: 5 then 300 gives 300, and the
    // reverse order gives 5.
    item = readItem(Bytes().u8(15).u8(5).u8(22).u16(300).data);
    EXPECT_EQ(item->getStoredCount(), 300);
    item = readItem(Bytes().u8(22).u16(300).u8(15).u8(5).data);
    EXPECT_EQ(item->getStoredCount(), 5);

    // Record 4 comes twice and the later value 0x4321 replaces 0x1234, which leaves seven distinct
    // ids: 4, 6, 8, 14, 23, 43 and 128. The position made of the largest values reads back as the
    // default Position.
    item = readItem(Bytes()
                        .u8(4)
                        .u16(0x1234)
                        .u8(6)
                        .str("a text")
                        .u8(8)
                        .u16(65535)
                        .u16(65535)
                        .u8(255)
                        .u8(14)
                        .u8(3)
                        .u8(23)
                        .u32(0xDEADBEEF)
                        .u8(43)
                        .u8(9)
                        .u8(128)
                        .u32(7)
                        .u8(4)
                        .u16(0x4321)
                        .u8(0)
                        .u8(9) // after the end record: never read
                        .data);
    EXPECT_EQ(item->getAttribute<std::uint16_t>(4), 0x4321);
    EXPECT_EQ(item->getAttribute<std::string>(6), "a text");
    EXPECT_EQ(item->getAttribute<Position>(8), Position());
    EXPECT_EQ(item->getDoorId(), 3);
    EXPECT_EQ(item->getAttribute<std::uint32_t>(23), 0xDEADBEEF);
    EXPECT_EQ(item->getAttribute<std::uint8_t>(43), 9);
    EXPECT_EQ(item->getAttribute<std::uint32_t>(128), 7u);
    EXPECT_EQ(item->getAttributes().size(), 7);
    EXPECT_FALSE(logged("Failed to unserialize"));
}

TEST_F(ItemAttributesTest, AFaultyRecordEndsTheListAndKeepsWhatCameBefore)
{
    struct Case {
        std::string records;
        std::string message;
    };
    // The ids 9 and 40 are refused outright, while 6 announces ten characters but brings five, and
    // 16 has fewer bytes than its value needs. In the first row a record 5 follows the bad one; a
    // size of 1 shows that it is not picked up.
    const Case cases[] = {
        {Bytes().u8(4).u16(77).u8(9).u8(5).u16(1).data, "invalid item attribute 9"},
        {Bytes().u8(4).u16(77).u8(40).data, "invalid item attribute 40"},
        {Bytes().u8(4).u16(77).u8(6).u16(10).raw("short").data, "BinaryTree"},
        {Bytes().u8(4).u16(77).u8(16).u8(1).data, "BinaryTree"},
    };
    for(const Case& c : cases) {
        m_log.clear();
        const ItemPtr item = readItem(c.records);
        EXPECT_EQ(item->getAttribute<std::uint16_t>(4), 77) << c.message;
        EXPECT_EQ(item->getAttributes().size(), 1) << c.message;
        EXPECT_TRUE(logged("Failed to unserialize KRBM item: ")) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
}

TEST_F(ItemAttributesTest, WritingKeepsEveryAttributeAndNestedContents)
{
    const ItemPtr bag = Item::create(Common);
    // Zero and the empty text in 41 must come back as present, so hasAttribute is checked for
    // both: a dropped record could look the same as a stored default.
    bag->setAttribute<std::uint16_t>(4, 0);
    bag->setAttribute<std::uint16_t>(5, 12);
    // These three byte values have a meaning in the node format, so they come back intact only if
    // the writer escapes them and the reader undoes it. The 0xFE in 17 and 0xFFFFFFFF in 39 test
    // the same for plain numbers.
    bag->setAttribute<std::string>(6, "text \xFD\xFE\xFF escaped");
    bag->setAttribute<std::string>(41, "");
    bag->setAttribute(8, Position(65535, 65535, 255));
    bag->setAttribute<std::uint8_t>(17, 0xFE);
    bag->setAttribute<std::uint32_t>(39, 0xFFFFFFFF);
    bag->setCount(7);
    const ItemPtr inner = Item::create(FixedItem);
    inner->setAttribute<std::string>(7, "inner");
    const ItemPtr coins = Item::create(Stackable);
    coins->setCount(42);
    inner->addContainerItem(coins);
    bag->addContainerItem(inner);
    bag->addContainerItem(Item::create(OnTop));

    const ItemPtr read = roundTrip(bag);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getStoredCount(), 7);
    EXPECT_EQ(read->getAttribute<std::uint16_t>(4), 0);
    EXPECT_TRUE(read->hasAttribute(4));
    EXPECT_EQ(read->getAttribute<std::uint16_t>(5), 12);
    EXPECT_EQ(read->getAttribute<std::string>(6), "text \xFD\xFE\xFF escaped");
    EXPECT_TRUE(read->hasAttribute(41));
    EXPECT_EQ(read->getAttribute<Position>(8), Position(65535, 65535, 255));
    EXPECT_EQ(read->getAttribute<std::uint8_t>(17), 0xFE);
    EXPECT_EQ(read->getAttribute<std::uint32_t>(39), 0xFFFFFFFFu);
    ASSERT_EQ(read->getContainerItems().size(), 2u);
    const ItemPtr readInner = read->getContainerItems()[0];
    EXPECT_EQ(readInner->getServerId(), serverId(FixedItem));
    EXPECT_EQ(readInner->getAttribute<std::string>(7), "inner");
    ASSERT_EQ(readInner->getContainerItems().size(), 1u);
    EXPECT_EQ(readInner->getContainerItems()[0]->getCount(), 42);
    EXPECT_EQ(read->getContainerItems()[1]->getId(), static_cast<std::uint32_t>(OnTop));
}

TEST_F(ItemAttributesTest, CountRecordsCarryTheWholeCountAndClampTheByte)
{
    struct Case {
        int clientId;
        int count;
        std::uint8_t countByte;
        bool warned;
    };
    // Count 300 is clamped to 255 in the byte record, with a warning, while the wide record keeps
    // 300. Common with count 7 writes the byte 1 without a warning and still reads back 7, because
    // the wide record comes second and the later record wins.
    const Case cases[] = {{Stackable, 300, 255, true}, {Stackable, 200, 200, false}, {Common, 7, 1, false}};
    for(const Case& c : cases) {
        m_log.clear();
        const ItemPtr item = Item::create(c.clientId);
        item->setCount(c.count);
        std::string bytes;
        const ItemPtr read = roundTrip(item, &bytes);
        const std::string expected =
            Bytes().u8(6).u16(serverId(c.clientId)).u8(15).u8(c.countByte).u8(22).u16(c.count).data;
        // The expected bytes go through the same escaping as the file, as the clamped 255 is
        // itself a byte that needs it.
        EXPECT_NE(bytes.find(fixtures::escapeNode(expected)), std::string::npos) << c.count;
        EXPECT_EQ(read->getStoredCount(), c.count);
        EXPECT_EQ(logged("does not fit its byte record"), c.warned) << c.count;
    }
}

TEST_F(ItemAttributesTest, ClonesOwnTheirAttributesAndShareTheirContents)
{
    ItemPtr original = Item::create(Common);
    original->setAttribute<std::string>(6, "kept by both");
    original->addContainerItem(Item::create(OnTop));
    ItemPtr copy = original->clone();
    // The text is changed and the original released after cloning, so the copy passes only if it
    // has its own attributes and holds its contents itself.
    original->setAttribute<std::string>(6, "changed");
    original = nullptr;
    EXPECT_EQ(copy->getAttribute<std::string>(6), "kept by both");
    ASSERT_EQ(copy->getContainerItems().size(), 1u);
}

}
