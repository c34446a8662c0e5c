/*
 * Reads an item's attributes from a binary node and writes an item, with everything nested in it,
 * back as a tree of nodes. Both directions look up a record's one-byte id in the same table to
 * learn what kind of value follows, which keeps them in step. The reader fills attributes or the
 * count until an end record or the end of the node and logs an exception it meets, while the
 * writer lets its own reach the caller.
 */
#include "item.h"

#include <client/world/position.h>

#include <framework/core/binarynodereader.h>
#include <framework/core/logger.h>
#include <framework/core/outputbinarytree.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

constexpr std::uint8_t itemNode = 6;
constexpr std::uint8_t countByteRecord = 15;
constexpr std::uint8_t countWordRecord = 22;

// What follows each record id of an item node.
enum class Value : std::uint8_t { Refused, End, U8, U16, U32, Text, Place, CountByte, CountWord };

// Indexed by the id byte itself, so 256 entries cover every possible id and no lookup needs a
// range check. Ids not listed stay Refused, because value-initialization gives zero, the first
// enumerator; Refused must stay first.
constexpr std::array<Value, 256> recordValues = [] {
    std::array<Value, 256> values{};
    values[0] = Value::End;
    for(int id : {4, 5, 10})
        values[id] = Value::U16;
    for(int id : {6, 7, 19, 30, 41})
        values[id] = Value::Text;
    values[8] = Value::Place;
    for(int id : {12, 15})
        values[id] = Value::CountByte;
    values[22] = Value::CountWord;
    for(int id : {14, 17, 42, 43})
        values[id] = Value::U8;
    for(int id : {16, 18, 20, 21, 23, 33, 34, 35, 36, 37, 38, 39, 128})
        values[id] = Value::U32;
    return values;
}();

}

void Item::unserializeItem(BinaryNodeReader& node)
{
    try {
        while(true) {
            if(node.eof())
                break;
            const std::uint8_t id = node.getU8();
            switch(recordValues[id]) {
            case Value::End:
                return;
            case Value::U8:
                setAttribute(id, node.getU8());
                break;
            case Value::U16:
                setAttribute(id, node.getU16());
                break;
            case Value::U32:
                setAttribute(id, node.getU32());
                break;
            case Value::Text:
                setAttribute(id, node.getString());
                break;
            case Value::Place: {
                // Separate statements fix the reading order x, y, z; as constructor arguments in
                // parentheses the three reads could run in any order.
                const std::uint16_t x = node.getU16();
                const std::uint16_t y = node.getU16();
                const std::uint8_t z = node.getU8();
                setAttribute(id, Position(x, y, z));
                break;
            }
            case Value::CountByte:
                setCount(node.getU8());
                break;
            case Value::CountWord:
                setCount(node.getU16());
                break;
            case Value::Refused:
                // The length of a refused record's value is unknown, so it can't be skipped and
                // reading has to stop. What was set before it stays on the item.
                throw stdext::exception(stdext::format("invalid item attribute %d", int(id)));
            }
        }
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to unserialize KRBM item: %s", e.what()));
    }
}

void Item::serializeItem(const OutputBinaryTreePtr& out)
{
    // Depth-first without recursion: a container nested however deep costs no stack.
    std::vector<std::pair<Item*, std::size_t>> open{{this, 0}};
    writeNodeData(out);
    while(!open.empty()) {
        auto& [item, next] = open.back();
        if(next == item->getContainerItems().size()) {
            out->endNode();
            open.pop_back();
            continue;
        }
        // next advances before emplace_back, which may move the vector's elements and leave item
        // and next dangling. For a bag with two items, next goes 0, 1, 2 and the third visit
        // closes the node.
        Item* child = item->getContainerItems()[next++].get();
        child->writeNodeData(out);
        open.emplace_back(child, 0);
    }
}

void Item::writeNodeData(const OutputBinaryTreePtr& out)
{
    out->startNode(itemNode);
    out->addU16(m_serverId);

    // The byte can't hold more than 255, so the word record after it carries the full value: a
    // stack of 300 gives 15, 255, 22, 300, and a reader taking them in order ends with 300. Items
    // that don't stack write 1 in the byte.
    std::uint8_t countByte = 1;
    if(isStackable()) {
        countByte =
            static_cast<std::uint8_t>(std::min<int>(m_countOrSubType, std::numeric_limits<std::uint8_t>::max()));
        if(m_countOrSubType > std::numeric_limits<std::uint8_t>::max())
            g_logger.warning(stdext::format("item %d: count %d does not fit its byte record, written as 255",
                                            int(m_serverId), int(m_countOrSubType)));
    }
    out->addU8(countByteRecord);
    out->addU8(countByte);
    out->addU8(countWordRecord);
    out->addU16(m_countOrSubType);

    for(const auto& [id, value] : m_attributes) {
        out->addU8(id);
        switch(recordValues[id]) {
        case Value::U8:
            out->addU8(value.get<std::uint8_t>());
            break;
        case Value::U16:
            out->addU16(value.get<std::uint16_t>());
            break;
        case Value::U32:
            out->addU32(value.get<std::uint32_t>());
            break;
        case Value::Text:
            out->addString(value.get<std::string>());
            break;
        case Value::Place: {
            const Position position = value.get<Position>();
            out->addPos(static_cast<std::uint16_t>(position.x), static_cast<std::uint16_t>(position.y),
                        static_cast<std::uint8_t>(position.z));
            break;
        }
        default:
            // Count ids land here too, since they are written from m_countOrSubType above and have
            // no place among the attributes.
            throw stdext::exception(stdext::format("item attribute %d cannot be written", int(id)));
        }
    }
    // The reader takes child item nodes only from an item carrying this record.
    if(!getContainerItems().empty() && !hasAttribute(AttrContainerItems)) {
        // Skipped if the loop has already written it from the attributes, so the node holds it
        // once. The number counts direct children, not those nested deeper.
        out->addU8(AttrContainerItems);
        out->addU32(static_cast<std::uint32_t>(getContainerItems().size()));
    }
}
