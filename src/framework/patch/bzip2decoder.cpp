/*
 * Runs libbz2 over whatever input and output space the caller has, keeping the stream state
 * between calls so that a stream may be split at any byte. The end of a stream only sets a flag,
 * and the next stream is opened once there is both further input and room for output.
 */
#include "bzip2decoder.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

void start(bz_stream& stream)
{
    stream = bz_stream{};
    if(BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw std::bad_alloc();
}

}

Bzip2Decoder::Bzip2Decoder()
{
    start(m_stream);
}

Bzip2Decoder::~Bzip2Decoder()
{
    BZ2_bzDecompressEnd(&m_stream);
}

bool Bzip2Decoder::decode(std::span<const uint8_t>& in, std::span<uint8_t>& out)
{
    while(!out.empty()) {
        if(m_ended) {
            // Restarting without input would clear m_ended and make data that ends properly look
            // cut short.
            if(in.empty())
                return true;
            BZ2_bzDecompressEnd(&m_stream);
            start(m_stream);
            m_ended = false;
        }
        // libbz2 counts in unsigned int.
        m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        m_stream.avail_in = unsigned(std::min<std::size_t>(in.size(), UINT_MAX));
        m_stream.next_out = reinterpret_cast<char*>(out.data());
        m_stream.avail_out = unsigned(std::min<std::size_t>(out.size(), UINT_MAX));
        const unsigned availIn = m_stream.avail_in, availOut = m_stream.avail_out;
        const int rc = BZ2_bzDecompress(&m_stream);
        const std::size_t used = availIn - m_stream.avail_in, made = availOut - m_stream.avail_out;
        in = in.subspan(used);
        out = out.subspan(made);
        // BZ_OK with no progress means the input is used up; looping again would never end.
        if(rc == BZ_STREAM_END)
            m_ended = true;
        else if(rc != BZ_OK)
            return false;
        else if(used == 0 && made == 0)
            return true; // wants more input
    }
    return true;
}
