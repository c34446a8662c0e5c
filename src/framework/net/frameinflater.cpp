/*
 * Decompresses successive frames through one lasting zlib stream into a member buffer that grows
 * on demand. A caller runs inflate, copies the result out through data and may then call trim,
 * which can replace the buffer. Later frames may refer back to earlier output, so they must arrive
 * in order with none skipped.
 */
#include <framework/net/frameinflater.h>

#include <framework/util/stdext/exception.h>

#include <algorithm>

namespace {

// Leaves no pointer into the caller's buffers behind in the stream, however inflate ends.
struct StreamPointers {
    z_stream& stream;
    ~StreamPointers()
    {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        stream.next_out = nullptr;
        stream.avail_out = 0;
    }
};

}

FrameInflater::FrameInflater()
{
    // Negative window bits select raw deflate, so no zlib header or trailing checksum is expected.
    if(inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
        stdext::throw_exception("failed to initialize the frame inflater");
}

FrameInflater::~FrameInflater()
{
    inflateEnd(&m_stream);
}

std::size_t FrameInflater::inflate(const uint8_t* input, std::size_t size, std::size_t limit)
{
    if(m_buffer.empty())
        m_buffer.resize(InitialBufferSize);
    StreamPointers clear{m_stream};
    m_stream.next_in = const_cast<Bytef*>(input);
    m_stream.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    while(true) {
        // Once the limit is reached, a one-byte probe tells whether the frame holds more.
        const bool probe = produced == limit;
        uint8_t scratch;
        // With a 65536-byte buffer and a limit of 100000, the first pass offers 65536 bytes; if
        // they fill up, the buffer grows to 100000 and the next pass offers 34464.
        const std::size_t room = probe ? 1 : std::min(m_buffer.size(), limit) - produced;
        m_stream.next_out = probe ? &scratch : m_buffer.data() + produced;
        m_stream.avail_out = static_cast<uInt>(room);
        const uInt inputBefore = m_stream.avail_in;

        const int result = ::inflate(&m_stream, Z_SYNC_FLUSH);
        const std::size_t got = room - m_stream.avail_out;
        if(probe && got > 0)
            stdext::throw_exception("decompressed message exceeds buffer limit");
        produced += got;
        if(result != Z_OK && result != Z_BUF_ERROR)
            stdext::throw_exception("failed to decompress message");

        // Room left over means zlib holds no more output for the input it took. A full buffer
        // proves nothing, so the loop asks again.
        if(m_stream.avail_out > 0) {
            if(m_stream.avail_in == 0)
                return produced;
            if(m_stream.avail_in == inputBefore)
                stdext::throw_exception("decompression made no progress");
            continue;
        }
        if(produced < limit)
            m_buffer.resize(std::min(m_buffer.size() * 2, limit));
    }
}

void FrameInflater::trim(std::size_t produced)
{
    // Assigning a new vector releases the memory, which resize would keep. The old bytes are not
    // carried over.
    if(m_buffer.size() > InitialBufferSize && m_buffer.size() / 4 >= produced)
        m_buffer = std::vector<uint8_t>(std::max(produced, InitialBufferSize));
}
