/*
 * Loads nodes on demand from a stream shared by the whole tree. A node keeps the position just
 * after its opening byte; getChildren and unserialize each go back there and scan to the matching
 * end, the first making nodes of the children and passing over payload, the second keeping payload
 * and passing over children. Once loaded, payload reads work on the node's own buffer and leave
 * the stream alone, so they may be mixed with listing children.
 */
#include <framework/core/binarytree.h>
#include <framework/util/stdext/exception.h>

BinaryTree::BinaryTree(const FileStreamPtr& fin) : m_fin(fin), m_startPos(fin->tell()) {}

std::vector<BinaryTreePtr> BinaryTree::getChildren()
{
    std::vector<BinaryTreePtr> children;
    m_fin->seek(m_startPos);
    while(true) {
        const uint8_t byte = m_fin->getU8();
        if(byte == NodeEnd)
            break;
        if(byte == NodeStart) {
            // The child takes the stream's position as its start, so it must be made before
            // skipNodes moves on to the child's end.
            children.emplace_back(new BinaryTree(m_fin));
            skipNodes();
        } else if(byte == Escape)
            m_fin->getU8();
    }
    return children;
}

void BinaryTree::skipNodes()
{
    // Open nodes, counting the one the stream is inside.
    uint32_t depth = 1;
    while(depth > 0) {
        const uint8_t byte = m_fin->getU8();
        if(byte == NodeStart)
            ++depth;
        else if(byte == NodeEnd)
            --depth;
        else if(byte == Escape)
            m_fin->getU8();
    }
}

void BinaryTree::unserialize()
{
    if(m_pos != Unloaded)
        return;
    m_fin->seek(m_startPos);
    // Collected aside so that a stream that ends inside the node leaves this one unloaded.
    std::vector<uint8_t> payload;
    payload.reserve(64);
    while(true) {
        const uint8_t byte = m_fin->getU8();
        if(byte == NodeEnd)
            break;
        if(byte == NodeStart)
            skipNodes();
        else
            payload.push_back(byte == Escape ? m_fin->getU8() : byte);
    }
    m_buffer = std::move(payload);
    m_pos = 0;
}

void BinaryTree::seek(uint32_t pos)
{
    unserialize();
    // The end itself is allowed and makes eof true.
    if(pos > m_buffer.size())
        throw stdext::exception("BinaryTree: seek failed");
    m_pos = pos;
}

void BinaryTree::skip(uint32_t count)
{
    // Must come before the check: on an unloaded node m_pos is still UINT32_MAX and the
    // subtraction would wrap.
    unserialize();
    if(count > m_buffer.size() - m_pos)
        throw stdext::exception("BinaryTree: seek failed");
    m_pos += count;
}

bool BinaryTree::eof()
{
    unserialize();
    return m_pos >= m_buffer.size();
}

uint8_t BinaryTree::getU8()
{
    return getNumber<uint8_t>("BinaryTree: getU8 failed");
}

uint16_t BinaryTree::getU16()
{
    return getNumber<uint16_t>("BinaryTree: getU16 failed");
}

uint32_t BinaryTree::getU32()
{
    return getNumber<uint32_t>("BinaryTree: getU32 failed");
}

uint64_t BinaryTree::getU64()
{
    return getNumber<uint64_t>("BinaryTree: getU64 failed");
}

std::string BinaryTree::getString(uint16_t length)
{
    unserialize();
    // 0 selects a length-prefixed string, so an empty one cannot be asked for by length; if the
    // check below fails, the prefix stays consumed.
    if(length == 0)
        length = getU16();
    if(length > m_buffer.size() - m_pos)
        throw stdext::exception("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string text(reinterpret_cast<const char*>(m_buffer.data()) + m_pos, length);
    m_pos += length;
    return text;
}

Point BinaryTree::getPoint()
{
    const int x = getU8();
    const int y = getU8();
    return {x, y};
}

template <typename T> T BinaryTree::getNumber(const char* failure)
{
    unserialize();
    if(sizeof(T) > m_buffer.size() - m_pos)
        throw stdext::exception(failure);
    T value = 0;
    // Lowest byte first: 34 12 reads as 0x1234.
    for(size_t i = 0; i < sizeof(T); ++i)
        value |= T(m_buffer[m_pos + i]) << (8 * i);
    m_pos += sizeof(T);
    return value;
}
