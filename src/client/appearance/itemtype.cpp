#include <client/appearance/itemtype.h>

#include <framework/util/stdext/exception.h>

namespace {

constexpr std::uint16_t firstMappedServerId = 20001;
constexpr std::uint16_t lastMappedServerId = 20099;
constexpr std::uint16_t mappedServerIdBase = 20000;
constexpr std::uint8_t attributesEnd = 0xFF;

}

void ItemType::unserialize(const BinaryTreePtr& node)
{
    m_null = false;
    m_category = static_cast<ItemCategory>(node->getU8());
    // Read only to move past the word.
    node->getU32();
    while(!node->eof()) {
        const std::uint8_t attr = node->getU8();
        if(attr == 0 || attr == attributesEnd)
            break;
        const std::uint16_t length = node->getU16();
        switch(attr) {
        case ItemTypeAttrServerId:
        case ItemTypeAttrClientId: {
            if(length < 2)
                stdext::throw_exception("item id attribute shorter than its id");
            std::uint16_t id = node->getU16();
            // Skips what follows the id, so the next attribute starts at the right byte whatever
            // the length.
            node->skip(length - 2u);
            // 20001 becomes 1 and 20099 becomes 99; 20000 is outside the range and so never turns
            // into 0.
            if(attr == ItemTypeAttrServerId && id >= firstMappedServerId && id <= lastMappedServerId)
                id -= mappedServerIdBase;
            m_attribs.set(attr, id);
            break;
        }
        case ItemTypeAttrName:
            m_attribs.set(attr, node->getString(length));
            break;
        default:
            node->skip(length);
            break;
        }
    }
}

ItemTypePtr ItemType::makePlaceholder(std::uint16_t serverId)
{
    // m_null keeps its default of true, since only unserialize clears it.
    ItemTypePtr placeholder(new ItemType);
    placeholder->setServerId(serverId);
    return placeholder;
}
