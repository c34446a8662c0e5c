/*
 * Parses a version resource as a tree of length-prefixed nodes, located by byte position and read
 * afresh for each query. Both queries parse the root first; a string lookup then descends through
 * findChild, which tries siblings in order until a key matches. readNode checks a node against the
 * limit passed in, the block's size for the root or the parent's end for a child, and later reads
 * rely on that.
 */
#include <startstub/versionblock.h>

#include <startstub/littleendian.h>
#include <startstub/peformaterror.h>

namespace {

constexpr std::size_t NodeHeaderSize = 6;
constexpr uint16_t TextType = 1;
constexpr std::string_view StringFileInfoKey = "StringFileInfo";

std::size_t align4(std::size_t at)
{
    // 38 becomes 40, and 40 stays 40. The result can lie past a node's end, so compare it with the
    // end before subtracting.
    return (at + 3) & ~std::size_t(3);
}

char16_t asciiLower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit;
}

bool keyEquals(const std::u16string& key, std::string_view wanted)
{
    if(key.size() != wanted.size())
        return false;
    for(std::size_t i = 0; i < key.size(); ++i)
        if(asciiLower(key[i]) != asciiLower(char16_t(uint8_t(wanted[i]))))
            return false;
    return true;
}

}

std::span<const uint8_t> VersionBlock::fixedInfo() const
{
    const Node root = readNode(0, m_bytes.size());
    if(root.valueLength == 0)
        return {};
    return m_bytes.subspan(root.valueStart, root.valueLength);
}

std::optional<std::u16string> VersionBlock::queryString(std::string_view table, std::string_view key) const
{
    const Node root = readNode(0, m_bytes.size());
    const auto info = findChild(root, StringFileInfoKey);
    if(!info)
        return std::nullopt;
    const auto strings = findChild(*info, table);
    if(!strings)
        return std::nullopt;
    const auto entry = findChild(*strings, key);
    if(!entry)
        return std::nullopt;
    // A string's value length counts UTF-16 units whatever type its node claims.
    std::u16string value;
    // An empty value returns before the bounds check because its aligned start may lie past the
    // node's end.
    if(entry->valueLength == 0)
        return value;
    // For a node not marked as text, readNode checked only valueLength bytes, so the check is made
    // again with two bytes per unit.
    if(entry->valueStart > entry->end || std::size_t(entry->valueLength) * 2 > entry->end - entry->valueStart)
        throw PeFormatError("string value overruns its node");
    for(std::size_t i = 0; i < entry->valueLength; ++i)
        value.push_back(char16_t(u16(entry->valueStart + i * 2)));
    return value;
}

VersionBlock::Node VersionBlock::readNode(std::size_t at, std::size_t limit) const
{
    if(at > limit || limit - at < NodeHeaderSize)
        throw PeFormatError("truncated version node");
    const uint16_t length = u16(at);
    if(length < NodeHeaderSize || length > limit - at)
        throw PeFormatError("version node overruns its parent");
    Node node{at + length, u16(at + 2), u16(at + 4), {}, 0, 0};
    std::size_t pos = at + NodeHeaderSize;
    for(;;) {
        // The subtraction can't wrap: pos starts no later than node.end and moves by 2 only after
        // 2 bytes were seen to remain.
        if(node.end - pos < 2)
            throw PeFormatError("unterminated version key");
        const uint16_t unit = u16(pos);
        pos += 2;
        if(unit == 0)
            break;
        node.key.push_back(char16_t(unit));
    }
    node.valueStart = align4(pos);
    const std::size_t valueBytes = node.type == TextType ? std::size_t(node.valueLength) * 2 : node.valueLength;
    if(valueBytes > 0 && (node.valueStart > node.end || valueBytes > node.end - node.valueStart))
        throw PeFormatError("version value overruns its node");
    node.childrenStart = align4(node.valueStart + valueBytes);
    return node;
}

std::optional<VersionBlock::Node> VersionBlock::findChild(const Node& parent, std::string_view key) const
{
    for(std::size_t pos = parent.childrenStart; pos < parent.end && parent.end - pos >= NodeHeaderSize;) {
        Node child = readNode(pos, parent.end);
        if(keyEquals(child.key, key))
            return child;
        // readNode rejects lengths below 6, so the walk moves forward with each child and must
        // end.
        pos = align4(child.end);
    }
    return std::nullopt;
}

uint16_t VersionBlock::u16(std::size_t at) const
{
    return le16(&m_bytes[at]);
}
