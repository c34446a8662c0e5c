/*
 * Serialises nested nodes into a byte stream where markers stay distinct from data. The add
 * methods break values into bytes and pass them to write, which escapes them; startNode and
 * endNode use put, which sends bytes as given. Both paths share one buffer or go straight to the
 * stream, so bytes keep the order of the calls. Nesting comes from that order alone, so callers
 * must pair each startNode with an endNode.
 */
#include <framework/core/binarytree.h>
#include <framework/core/outputbinarytree.h>
#include <framework/util/stdext/exception.h>

#include <limits>

namespace {

// A buffered tree hands its bytes on in pieces of this size.
constexpr size_t bufferSize = 1 << 16;

}

OutputBinaryTree::OutputBinaryTree(const FileStreamPtr& fin, bool buffered) : m_fin(fin), m_buffered(buffered)
{
    if(m_buffered)
        m_buffer.reserve(bufferSize + 16);
    startNode(0);
}

OutputBinaryTree::~OutputBinaryTree()
{
    try {
        flush();
    } catch(const std::exception&) {
        // A stream that fails here failed its owner's last write too; it reported it there.
    }
}

void OutputBinaryTree::flush()
{
    if(m_buffer.empty())
        return;
    // The bytes leave m_buffer before the write, so if the write throws, the destructor's flush
    // does not send them again.
    const std::vector<uint8_t> pending = std::move(m_buffer);
    m_buffer.clear();
    m_buffer.reserve(bufferSize + 16);
    m_fin->write(pending.data(), static_cast<uint32_t>(pending.size()));
}

void OutputBinaryTree::put(const uint8_t* bytes, size_t size)
{
    if(!m_buffered) {
        m_fin->write(bytes, static_cast<uint32_t>(size));
        return;
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    if(m_buffer.size() >= bufferSize)
        flush();
}

void OutputBinaryTree::addU8(uint8_t v)
{
    write(&v, 1);
}

void OutputBinaryTree::addU16(uint16_t v)
{
    // Low byte first: 0x1234 goes out as 0x34, 0x12.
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
    // The length prefix has 16 bits, so 65535 bytes is the longest string. Checking first means a
    // refused string leaves nothing half written.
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
    // A type of 0xFD or above is escaped like data, so the node start can take three bytes:
    // marker, escape, type.
    if(type >= BinaryTree::Escape)
        bytes[size++] = BinaryTree::Escape;
    bytes[size++] = type;
    put(bytes, size);
}

void OutputBinaryTree::endNode()
{
    const uint8_t end = BinaryTree::NodeEnd;
    put(&end, 1);
}

void OutputBinaryTree::write(const uint8_t* data, size_t size)
{
    if(m_buffered) {
        for(size_t i = 0; i < size; ++i) {
            if(data[i] >= BinaryTree::Escape)
                m_buffer.push_back(BinaryTree::Escape);
            m_buffer.push_back(data[i]);
        }
        // Tested after the whole block, so an escape and its byte are never split between flushes,
        // and a large block can grow the buffer past 65536 bytes.
        if(m_buffer.size() >= bufferSize)
            flush();
        return;
    }
    // Escaped into a piece on the stack, handed on in one write per piece.
    uint8_t piece[512];
    size_t used = 0;
    for(size_t i = 0; i < size; ++i) {
        // One byte may need two places: at 511 used, 513 exceeds 512 and the piece goes out first.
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
