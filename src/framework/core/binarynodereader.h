#pragma once

#include <framework/core/filestream.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads a binary node tree (the layout BinaryTree reads) from a cached stream in one pass, without an object
// per node. A node's payload (its own bytes, unescaped, children left out) is gathered into one scratch
// buffer when the node is entered and must be read before its first child is entered; the children then
// follow one by one. The reads give the same values and the same failures as BinaryTree's.
//
// The constructor checks that the tree starting at the stream's position is complete: a stream that ends
// inside it throws the stream's read error before anything is read, as listing BinaryTree's root children
// does. Payload bytes written after a child are part of the node's payload, as for BinaryTree: such a tree is
// read by skipping over the children when gathering (one more pass over them).
class BinaryNodeReader {
public:
    // The stream must be cached and stand on the root node's 0xFE (else throws as FileStream::getBinaryTree
    // does); the reader keeps the stream.
    explicit BinaryNodeReader(const FileStreamPtr& stream);

    // Enters the node at the read position (the root first, then each child nextChild announced) and gathers
    // its payload.
    void enter();
    // Whether another child of the entered node follows; when none does, the node is left.
    bool nextChild();
    // Passes over the child nextChild announced, with everything inside it.
    void skipChild();

    bool eof() const { return m_read >= m_payload.size(); }
    void skip(std::uint32_t count);
    std::uint8_t getU8()
    {
        if(m_read >= m_payload.size())
            fail("BinaryTree: getU8 failed");
        return m_payload[m_read++];
    }
    std::uint16_t getU16() { return static_cast<std::uint16_t>(getNumber(2, "BinaryTree: getU16 failed")); }
    std::uint32_t getU32() { return static_cast<std::uint32_t>(getNumber(4, "BinaryTree: getU32 failed")); }
    // A u16 length and that many bytes.
    std::string getString();

private:
    std::uint64_t getNumber(std::size_t size, const char* failure)
    {
        if(size > m_payload.size() - m_read)
            fail(failure);
        std::uint64_t value = 0;
        for(std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t(m_payload[m_read + i]) << (8 * i);
        m_read += size;
        return value;
    }
    [[noreturn]] static void fail(const char* failure);
    // The position just past the node whose 0xFE is at start.
    std::size_t endOf(std::size_t start) const;

    FileStreamPtr m_stream;
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    // Some node holds payload after a child.
    bool m_payloadAfterChildren = false;
    std::vector<std::uint8_t> m_payload;
    std::size_t m_read = 0;
};
