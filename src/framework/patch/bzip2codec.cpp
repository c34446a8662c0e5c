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
    // Output grows in steps, none beyond libbz2's worst case (a percent more than the input, plus 600
    // bytes), so small inputs do not pay for clearing big buffers.
    const std::size_t step = std::min(std::max(OutputStep, data.size() / 8), data.size() + data.size() / 100 + 600);
    std::size_t inPos = 0, outPos = 0;
    int rc = BZ_RUN_OK;
    while(rc != BZ_STREAM_END) {
        if(outPos == out.size())
            out.resize(out.size() + step);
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
