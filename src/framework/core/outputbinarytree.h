#pragma once

#include <framework/core/filestream.h>
#include <framework/util/point.h>

#include <cstddef>
#include <cstdint>
#include <string>

class OutputBinaryTree;
using OutputBinaryTreePtr = stdext::shared_object_ptr<OutputBinaryTree>;

// Writes a binary node tree (see BinaryTree) to a writable stream. Every data byte above 0xFC is preceded by
// 0xFD; the node markers are written as they are. The tree opens a root node of type 0 on construction; the
// writer closes it with endNode().
class OutputBinaryTree : public stdext::shared_object {
public:
    explicit OutputBinaryTree(const FileStreamPtr& fin);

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
    FileStreamPtr m_fin;
};
