#include <framework/core/binarytree.h>
#include <framework/core/outputbinarytree.h>
#include <framework/util/stdext/exception.h>

#include <limits>

OutputBinaryTree::OutputBinaryTree(const FileStreamPtr& fin) : m_fin(fin)
{
    startNode(0);
}

void OutputBinaryTree::addU8(uint8_t v)
{
    write(&v, 1);
}

void OutputBinaryTree::addU16(uint16_t v)
{
    const uint8_t bytes[] = {uint8_t(v), uint8_t(v >> 8)};
    write(bytes, sizeof(bytes));
}

void OutputBinaryTree::addU32(uint32_t v)
{
    const uint8_t bytes[] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    write(bytes, sizeof(bytes));
}

void OutputBinaryTree::addString(const std::string& v)
{
    if(v.size() > std::numeric_limits<uint16_t>::max())
        throw stdext::exception("too long string");
    addU16(static_cast<uint16_t>(v.size()));
    write(reinterpret_cast<const uint8_t*>(v.data()), v.size());
}

void OutputBinaryTree::addPos(uint16_t x, uint16_t y, uint8_t z)
{
    addU16(x);
    addU16(y);
    addU8(z);
}

void OutputBinaryTree::addPoint(const Point& point)
{
    addU8(static_cast<uint8_t>(point.x));
    addU8(static_cast<uint8_t>(point.y));
}

void OutputBinaryTree::startNode(uint8_t type)
{
    uint8_t bytes[3] = {BinaryTree::NodeStart};
    size_t size = 1;
    if(type >= BinaryTree::Escape)
        bytes[size++] = BinaryTree::Escape;
    bytes[size++] = type;
    m_fin->write(bytes, static_cast<uint32_t>(size));
}

void OutputBinaryTree::endNode()
{
    m_fin->addU8(BinaryTree::NodeEnd);
}

void OutputBinaryTree::write(const uint8_t* data, size_t size)
{
    // Escaped into a piece on the stack, handed on in one write per piece.
    uint8_t piece[512];
    size_t used = 0;
    for(size_t i = 0; i < size; ++i) {
        if(used + 2 > sizeof(piece)) {
            m_fin->write(piece, static_cast<uint32_t>(used));
            used = 0;
        }
        if(data[i] >= BinaryTree::Escape)
            piece[used++] = BinaryTree::Escape;
        piece[used++] = data[i];
    }
    if(used > 0)
        m_fin->write(piece, static_cast<uint32_t>(used));
}
