#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The version resource of an executable: a tree of nodes, each a 16-bit total length, a 16-bit value length,
// a type (0 binary, 1 text, whose value length counts UTF-16 units), a NUL-terminated UTF-16 key, then the
// value and the children, each aligned to 4 bytes from the start of the resource. Queries walk only the
// nodes on their path; any node on it that overruns its parent or the resource throws PeFormatError.
class VersionBlock {
public:
    explicit VersionBlock(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // The root's value, the fixed file information, as stored (its length unchecked).
    std::span<const uint8_t> fixedInfo() const;
    // The value of a string, the UTF-16 units its length counts, or nothing when a node of the path is
    // absent. Keys compare without regard to ASCII letter case, as the system's own lookup does.
    std::optional<std::u16string> queryString(std::string_view table, std::string_view key) const;

private:
    struct Node {
        std::size_t end;
        uint16_t valueLength;
        uint16_t type;
        std::u16string key;
        std::size_t valueStart;
        std::size_t childrenStart;
    };

    Node readNode(std::size_t at, std::size_t limit) const;
    std::optional<Node> findChild(const Node& parent, std::string_view key) const;
    uint16_t u16(std::size_t at) const;

    std::span<const uint8_t> m_bytes;
};
