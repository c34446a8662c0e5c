#include "bzip2codec.h"
#include "patcherror.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdint>

namespace {

// libbz2 counts in unsigned int, so big buffers are fed in slices.
constexpr std::size_t MaxSlice = std::size_t(1) << 30;
constexpr std::size_t OutputStep = std::size_t(1) << 20;

}

std::vector<uint8_t> bzip2Compress(std::span<const uint8_t> data, int level)
{
    bz_stream stream{};
    if(BZ2_bzCompressInit(&stream, level, 0, 0) != BZ_OK)
        throw PatchError("bzip2 compressor cannot start");
    std::vector<uint8_t> out;
    std::size_t inPos = 0, outPos = 0;
    int rc = BZ_RUN_OK;
    while(rc != BZ_STREAM_END) {
        if(outPos == out.size())
            out.resize(out.size() + std::max(OutputStep, data.size() / 8));
        const std::size_t slice = std::min(data.size() - inPos, MaxSlice);
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data() + inPos));
        stream.avail_in = unsigned(slice);
        stream.next_out = reinterpret_cast<char*>(out.data() + outPos);
        stream.avail_out = unsigned(std::min(out.size() - outPos, MaxSlice));
        const unsigned availOut = stream.avail_out;
        rc = BZ2_bzCompress(&stream, inPos + slice == data.size() ? BZ_FINISH : BZ_RUN);
        inPos += slice - stream.avail_in;
        outPos += availOut - stream.avail_out;
        if(rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
            BZ2_bzCompressEnd(&stream);
            throw PatchError("bzip2 compression failed");
        }
    }
    BZ2_bzCompressEnd(&stream);
    out.resize(outPos);
    return out;
}

bool bzip2Decompress(std::span<const uint8_t> data, uint64_t rawSize, std::vector<uint8_t>& out)
{
    out.clear();
    if(rawSize == UINT64_MAX)
        return false;
    bz_stream stream{};
    if(BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return false;
    std::size_t inPos = 0;
    uint64_t produced = 0;
    bool ok = false;
    for(;;) {
        // One byte of room beyond rawSize shows a stream that is too long.
        if(produced == out.size())
            out.resize(std::min<uint64_t>(rawSize + 1, produced + OutputStep));
        stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data() + inPos));
        stream.avail_in = unsigned(std::min(data.size() - inPos, MaxSlice));
        stream.next_out = reinterpret_cast<char*>(out.data() + produced);
        stream.avail_out = unsigned(std::min<uint64_t>(out.size() - produced, MaxSlice));
        const unsigned availIn = stream.avail_in, availOut = stream.avail_out;
        const int rc = BZ2_bzDecompress(&stream);
        inPos += availIn - stream.avail_in;
        produced += availOut - stream.avail_out;
        if(produced > rawSize)
            break;
        if(rc == BZ_STREAM_END) {
            if(inPos == data.size()) {
                ok = produced == rawSize;
                break;
            }
            // Several streams back to back: start a fresh decoder on the rest.
            BZ2_bzDecompressEnd(&stream);
            stream = bz_stream{};
            if(BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
                return false;
            continue;
        }
        if(rc != BZ_OK || (availIn == stream.avail_in && availOut == stream.avail_out))
            break;
    }
    BZ2_bzDecompressEnd(&stream);
    if(!ok)
        return false;
    out.resize(rawSize);
    return true;
}
