/*
 * Turns a stored range of the patch into decoded bytes through step, which tops up a 64 KiB input
 * window and lets the decoder shorten the input and output spans as it goes. Both fill and atEnd
 * loop over it, so atEnd belongs after the last fill: it consumes data.
 */
#include "sectiondecoder.h"

#include <algorithm>

namespace {

constexpr uint64_t InputSize = 64 << 10;

}

SectionDecoder::SectionDecoder(ByteSource& patch, uint64_t offset, uint64_t storedSize)
    : m_patch(patch), m_storedPos(offset), m_storedLeft(storedSize), m_input(std::min(storedSize, InputSize))
{
}

bool SectionDecoder::fill(std::span<uint8_t> out)
{
    // A step that makes no progress means the data ended before the section did.
    while(!out.empty())
        if(!step(out))
            return false;
    return true;
}

bool SectionDecoder::atEnd()
{
    // Drive the decoder to its end, which may make nothing more.
    while(!m_decoder.atStreamEnd() || !m_pending.empty() || m_storedLeft > 0) {
        uint8_t extra;
        std::span<uint8_t> out(&extra, 1);
        if(!step(out) || out.empty())
            return false;
    }
    return true;
}

bool SectionDecoder::step(std::span<uint8_t>& out)
{
    // Refilled only when empty, because m_pending points into m_input and unread bytes would be
    // overwritten.
    if(m_pending.empty() && m_storedLeft > 0) {
        const std::size_t n = std::size_t(std::min<uint64_t>(m_storedLeft, m_input.size()));
        if(!m_patch.readAt(m_storedPos, {m_input.data(), n}))
            return false;
        m_storedPos += n;
        m_storedLeft -= n;
        m_pending = {m_input.data(), n};
    }
    const std::size_t pending = m_pending.size(), room = out.size();
    const bool ended = m_decoder.atStreamEnd();
    if(!m_decoder.decode(m_pending, out))
        return false;
    // Reaching the stream end counts as progress even if no byte moved.
    return m_pending.size() != pending || out.size() != room || m_decoder.atStreamEnd() != ended;
}
