#pragma once

#include <framework/core/filestream.h>
#include <framework/util/point.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutputBinaryTree;
using OutputBinaryTreePtr = stdext::shared_object_ptr<OutputBinaryTree>;

// Writes a binary node tree (see BinaryTree) to a writable stream. Every data byte above 0xFC is preceded by
// 0xFD; the node markers are written as they are. The tree opens a root node of type 0 on construction; the
// writer closes it with endNode().
class OutputBinaryTree : public stdext::shared_object {
public:
    // Buffered, the tree gathers what it writes and hands it to the stream in large pieces: on flush(), when
    // the buffer is full and when the tree goes. Unbuffered, every call reaches the stream at once.
    explicit OutputBinaryTree(const FileStreamPtr& fin, bool buffered = false);
    ~OutputBinaryTree() override;
    OutputBinaryTree(const OutputBinaryTree&) = delete;
    OutputBinaryTree& operator=(const OutputBinaryTree&) = delete;

    // Hands the buffered bytes to the stream.
    void flush();

    void addU8(uint8_t v);
    void addU16(uint16_t v);
    void addU32(uint32_t v);
    void addString(const std::string& v);
    void addPos(uint16_t x, uint16_t y, uint8_t z);
    // The low bytes of x and y.
    void addPoint(const Point& point);
    void startNode(uint8_t type);
    void endNode();
    void write(const uint8_t* data, size_t size);

private:
    // Bytes as they are, node markers or escaped data.
    void put(const uint8_t* bytes, size_t size);

    FileStreamPtr m_fin;
    bool m_buffered;
    std::vector<uint8_t> m_buffer;
};
