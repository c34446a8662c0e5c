/*
 * Walks a node tree directly over the stream's cached bytes. The constructor first proves that the
 * root node closes, which is why the later scans carry no bounds checks. Callers alternate enter,
 * payload reads and nextChild; the same child is announced until it is entered or skipped, and
 * after a false answer the position stands in the parent. One payload buffer serves the whole
 * tree, so entering a child discards whatever was left unread of its parent's.
 */
#include <framework/core/binarynodereader.h>

#include <framework/core/binarytree.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

BinaryNodeReader::BinaryNodeReader(const FileStreamPtr& stream)
    : m_stream(stream), m_bytes(stream->cachedBytes()), m_at(stream->tell())
{
    if(m_at >= m_bytes.size())
        throw stdext::exception(stdext::format("in file '%s': read failed", stream->name()));
    if(m_bytes[m_at] != BinaryTree::NodeStart)
        throw stdext::exception(stdext::format("failed to read node start (getBinaryTree): %d", int(m_bytes[m_at])));
    m_payload.reserve(256);
    // The whole tree must be there. A payload byte right after a node's end is its parent's, after a child.
    std::size_t depth = 0;
    bool afterEnd = false;
    const std::uint8_t* bytes = m_bytes.data();
    const std::size_t size = m_bytes.size();
    for(std::size_t i = m_at; i < size; ++i) {
        if(bytes[i] < BinaryTree::Escape) {
            // Plain bytes pass in a run; only the first of a run can follow a node's end.
            m_payloadAfterChildren = m_payloadAfterChildren || afterEnd;
            afterEnd = false;
            while(i + 1 < size && bytes[i + 1] < BinaryTree::Escape)
                ++i;
            continue;
        }
        const std::uint8_t byte = bytes[i];
        if(byte == BinaryTree::NodeStart) {
            ++depth;
            afterEnd = false;
        } else if(byte == BinaryTree::NodeEnd) {
            // The scan began on a node start, so depth is at least 1 here; reaching 0 is the
            // root's own end, and bytes after it are ignored.
            if(--depth == 0)
                return;
            afterEnd = true;
        } else {
            // An escape and the plain byte it makes.
            m_payloadAfterChildren = m_payloadAfterChildren || afterEnd;
            afterEnd = false;
            // The escaped byte is stepped over so that an FE or FF held as data does not change
            // the depth.
            ++i;
        }
    }
    throw stdext::exception(stdext::format("in file '%s': read failed", stream->name()));
}

void BinaryNodeReader::fail(const char* failure)
{
    throw stdext::exception(failure);
}

std::size_t BinaryNodeReader::endOf(std::size_t start) const
{
    std::size_t depth = 0;
    for(std::size_t i = start;; ++i) {
        const std::uint8_t byte = m_bytes[i];
        if(byte == BinaryTree::NodeStart)
            ++depth;
        else if(byte == BinaryTree::NodeEnd) {
            if(--depth == 0)
                return i + 1;
        } else if(byte == BinaryTree::Escape)
            ++i;
    }
}

void BinaryNodeReader::enter()
{
    ++m_at;
    m_payload.clear();
    m_read = 0;
    const std::uint8_t* bytes = m_bytes.data();
    std::size_t at = m_at;
    std::size_t firstChild = 0;
    while(true) {
        // Plain bytes are taken as a run.
        std::size_t run = at;
        while(bytes[run] < BinaryTree::Escape)
            ++run;
        m_payload.insert(m_payload.end(), bytes + at, bytes + run);
        at = run;
        const std::uint8_t byte = bytes[at];
        if(byte == BinaryTree::Escape) {
            m_payload.push_back(bytes[at + 1]);
            at += 2;
        } else if(byte == BinaryTree::NodeEnd || !m_payloadAfterChildren) {
            break;
        } else {
            // 0 can stand for no child yet, as the position has already moved past this node's FE.
            if(firstChild == 0)
                firstChild = at;
            at = endOf(at);
        }
    }
    // Back to the first child so that nextChild finds it: for FE 01 FE 02 FF 03 FF the payload is
    // 01 03 and the position returns to index 2.
    m_at = firstChild != 0 ? firstChild : at;
}

bool BinaryNodeReader::nextChild()
{
    while(true) {
        const std::uint8_t byte = m_bytes[m_at];
        if(byte == BinaryTree::NodeStart)
            return true;
        if(byte == BinaryTree::NodeEnd) {
            ++m_at;
            return false;
        }
        // Payload after a child was read with the node's own.
        m_at += byte == BinaryTree::Escape ? 2 : 1;
    }
}

void BinaryNodeReader::skipChild()
{
    m_at = endOf(m_at);
}

void BinaryNodeReader::skip(std::uint32_t count)
{
    // The read position never passes the payload's end, so the subtraction cannot wrap.
    if(count > m_payload.size() - m_read)
        fail("BinaryTree: seek failed");
    m_read += count;
}

std::string BinaryNodeReader::getString()
{
    const std::uint16_t length = getU16();
    // A length that is too large throws with the two length bytes already consumed.
    if(length > m_payload.size() - m_read)
        fail("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string text(reinterpret_cast<const char*>(m_payload.data()) + m_read, length);
    m_read += length;
    return text;
}
