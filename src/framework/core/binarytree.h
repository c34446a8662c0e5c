#pragma once

#include <framework/core/filestream.h>
#include <framework/util/point.h>

#include <cstdint>
#include <string>
#include <vector>

// One node of a binary node tree, read lazily from its stream. A node opens with 0xFE, closes with 0xFF and
// holds its payload bytes and its child nodes; 0xFD makes the next byte plain data. The payload (the node's
// own bytes, unescaped, children left out) is loaded on the first read and kept. Nodes of one file share the
// stream; every load or listing seeks to the node's own start first, so nodes may be read in any order.
// The scans keep a depth count instead of recursing, so deep nesting costs no stack.
// Payload reads past the end throw stdext::exception "BinaryTree: ..."; a stream that ends inside a node
// throws the stream's read error.
class BinaryTree : public stdext::shared_object {
public:
    enum : uint8_t {
        Escape = 0xFD,
        NodeStart = 0xFE,
        NodeEnd = 0xFF,
    };

    // The stream has just read this node's 0xFE.
    explicit BinaryTree(const FileStreamPtr& fin);

    std::vector<BinaryTreePtr> getChildren();
    // Consumes the stream up to and including the end of the node the stream is inside.
    void skipNodes();
    // Loads the payload once; every reader calls it first.
    void unserialize();

    void seek(uint32_t pos);
    // Moves the read position on by count bytes; past the end throws like seek.
    void skip(uint32_t count);
    // Whether the read position has reached the end of the payload.
    bool eof();
    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    // length bytes of the payload; a length of 0 reads a u16 length first.
    std::string getString(uint16_t length = 0);
    Point getPoint();

private:
    template <typename T> T getNumber(const char* failure);

    static constexpr uint32_t Unloaded = UINT32_MAX;

    FileStreamPtr m_fin;
    std::vector<uint8_t> m_buffer;
    uint32_t m_pos = Unloaded;
    uint32_t m_startPos;
};
