#include "patchreader.h"
#include "bytesource.h"
#include "cachedsource.h"
#include "filesource.h"
#include "patchformat.h"
#include "pendingfile.h"
#include "sectionreader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace patchformat;

namespace {

// Old data is read through a cache of at most this much, so a file of any size patches in bounded memory.
constexpr std::size_t OldCacheSize = std::size_t(64) << 20;
// New data is assembled in a buffer of this size, small enough to stay in the processor's cache between
// being made and being written.
constexpr uint64_t OutputSize = 256 << 10;
// The buffer is handed on once less than this is free, so old data is read in pieces big enough to bypass
// the old file's cache.
constexpr uint64_t OutputSlack = CachedSource::BlockSize;

struct Header {
    PatchInfo info;
    uint64_t coverCount = 0;
    std::array<uint64_t, SectionCount> rawSize{};
    std::array<uint64_t, SectionCount> storedSize{};
};

bool readHeader(SectionReader& reader, Header& header)
{
    for(const char c : Magic) {
        uint8_t byte;
        if(!reader.readByte(byte) || byte != uint8_t(c))
            return false;
    }
    std::string& name = header.info.compressType;
    name.clear();
    for(uint8_t c; reader.readByte(c) && c != 0;) {
        if(c == '&' || name.size() == MaxTypeNameLength)
            return false;
        name.push_back(char(c));
    }
    if(!reader.readVarU(header.info.newSize) || !reader.readVarU(header.info.oldSize) ||
       !reader.readVarU(header.coverCount))
        return false;
    header.info.compressedCount = 0;
    for(int s = 0; s < SectionCount; ++s) {
        if(!reader.readVarU(header.rawSize[s]) || !reader.readVarU(header.storedSize[s]))
            return false;
        header.info.compressedCount += header.storedSize[s] != 0;
    }
    return true;
}

bool knownDecompressor(const std::string& name)
{
    return name == "bz2" || name == "bzip2" || name == "pbz2" || name == "pbzip2";
}

// Expands the run-length coded delta stream on demand, one run at a time.
class DeltaStream {
public:
    DeltaStream(SectionReader& ctrl, SectionReader& code) : m_ctrl(ctrl), m_code(code) {}

    // Passes over n delta bytes that fall outside every cover.
    bool skip(uint64_t n)
    {
        while(n > 0) {
            if(m_left == 0 && !nextRun())
                return false;
            const uint64_t step = std::min(n, m_left);
            if(m_kind == LiteralRun && !m_code.skip(step))
                return false;
            m_left -= step;
            n -= step;
        }
        return true;
    }

    // Adds the next data.size() delta bytes to data, which holds the old bytes.
    bool add(std::span<uint8_t> data)
    {
        while(!data.empty()) {
            if(m_left == 0 && !nextRun())
                return false;
            std::size_t step = std::size_t(std::min<uint64_t>(data.size(), m_left));
            if(m_kind == LiteralRun) {
                std::span<const uint8_t> delta;
                if(!m_code.next(step, delta))
                    return false;
                step = delta.size();
                for(std::size_t k = 0; k < step; ++k)
                    data[k] = uint8_t(data[k] + delta[k]);
            } else if(m_byte != 0) {
                for(std::size_t k = 0; k < step; ++k)
                    data[k] = uint8_t(data[k] + m_byte);
            }
            data = data.subspan(step);
            m_left -= step;
        }
        return true;
    }

    bool finished() const { return m_left == 0 && m_ctrl.finished() && m_code.finished(); }

private:
    bool nextRun()
    {
        uint64_t countLess1;
        if(!m_ctrl.readVarU(countLess1, 2, &m_kind) || countLess1 == UINT64_MAX)
            return false;
        m_left = countLess1 + 1;
        m_byte = m_kind == FFRun ? 0xFF : 0;
        return m_kind != ByteRun || m_code.readByte(m_byte);
    }

    SectionReader& m_ctrl;
    SectionReader& m_code;
    unsigned m_kind = 0;
    uint8_t m_byte = 0;
    uint64_t m_left = 0;
};

// New data collected into a fixed buffer and handed to the sink whenever it fills.
class Output {
public:
    Output(ByteSink& sink, uint64_t newSize) : m_sink(sink), m_buffer(std::min(newSize, OutputSize)) {}

    // Room for at most n more bytes, at least one byte of it when n > 0.
    std::span<uint8_t> room(uint64_t n)
    {
        if(m_buffer.size() - m_used < std::min(n, OutputSlack))
            flush();
        return {m_buffer.data() + m_used, std::size_t(std::min<uint64_t>(n, m_buffer.size() - m_used))};
    }
    void commit(std::size_t n) { m_used += n; }
    void flush()
    {
        m_sink.write({m_buffer.data(), m_used});
        m_used = 0;
    }

private:
    ByteSink& m_sink;
    std::vector<uint8_t> m_buffer;
    std::size_t m_used = 0;
};

bool copyFresh(SectionReader& fresh, Output& out, uint64_t n)
{
    while(n > 0) {
        const std::span<uint8_t> room = out.room(n);
        std::span<const uint8_t> bytes;
        if(!fresh.next(room.size(), bytes))
            return false;
        std::memcpy(room.data(), bytes.data(), bytes.size());
        out.commit(bytes.size());
        n -= bytes.size();
    }
    return true;
}

bool copyCovered(ByteSource& old, uint64_t oldPos, DeltaStream& delta, Output& out, uint64_t n)
{
    while(n > 0) {
        const std::span<uint8_t> room = out.room(n);
        if(!old.readAt(oldPos, room) || !delta.add(room))
            return false;
        out.commit(room.size());
        oldPos += room.size();
        n -= room.size();
    }
    return true;
}

// The heart of every apply: old is read by position, the four sections are read front to back side by side,
// and the new data goes to sink in order. Memory stays bounded whatever sizes the patch claims. decodeAhead
// decodes the compressed sections on threads of their own, worth it when they are big.
bool applyStreams(ByteSource& old, ByteSource& patch, ByteSink& sink, uint64_t maxNewSize, bool decodeAhead)
{
    SectionReader headerReader(patch, 0, 0, patch.size());
    Header header;
    if(!readHeader(headerReader, header) || header.info.oldSize != old.size() || header.info.newSize > maxNewSize)
        return false;
    if(header.info.compressedCount > 0 && !knownDecompressor(header.info.compressType))
        return false;
    // The payloads follow the header back to back and must end exactly at the end of the patch.
    std::array<uint64_t, SectionCount> offset;
    uint64_t end = patch.size() - headerReader.remaining();
    for(int s = 0; s < SectionCount; ++s) {
        const uint64_t length = header.storedSize[s] != 0 ? header.storedSize[s] : header.rawSize[s];
        if(length > patch.size() - end)
            return false;
        offset[s] = end;
        end += length;
    }
    // Every cover takes at least three bytes, so a count beyond that is a lie caught before the loop.
    if(end != patch.size() || header.coverCount > header.rawSize[Covers] / 3)
        return false;

    auto section = [&](int s) {
        return SectionReader(patch, offset[s], header.storedSize[s], header.rawSize[s], decodeAhead);
    };
    SectionReader covers = section(Covers), ctrl = section(RleCtrl), code = section(RleCode), fresh = section(NewData);
    DeltaStream delta(ctrl, code);
    const uint64_t newSize = header.info.newSize;
    const uint64_t oldSize = old.size();
    Output out(sink, newSize);
    uint64_t lastOldEnd = 0, lastNewEnd = 0;
    for(uint64_t c = 0; c < header.coverCount; ++c) {
        uint64_t step, gap, len;
        unsigned backwards;
        if(!covers.readVarU(step, 1, &backwards) || !covers.readVarU(gap) || !covers.readVarU(len))
            return false;
        if(backwards ? step > lastOldEnd : step > oldSize - std::min(lastOldEnd, oldSize))
            return false;
        const uint64_t oldPos = backwards ? lastOldEnd - step : lastOldEnd + step;
        if(len > oldSize || oldPos > oldSize - len || gap > newSize - lastNewEnd || len > newSize - lastNewEnd - gap)
            return false;
        if(!copyFresh(fresh, out, gap) || !delta.skip(gap) || !copyCovered(old, oldPos, delta, out, len))
            return false;
        lastOldEnd = oldPos + len;
        lastNewEnd += gap + len;
    }
    const uint64_t tail = newSize - lastNewEnd;
    if(!copyFresh(fresh, out, tail) || !delta.skip(tail) || !covers.finished() || !fresh.finished() ||
       !delta.finished())
        return false;
    out.flush();
    return true;
}

bool readInfo(ByteSource& patch, PatchInfo& info)
{
    SectionReader reader(patch, 0, 0, patch.size());
    Header header;
    if(!readHeader(reader, header))
        return false;
    info = header.info;
    return true;
}

class VectorSink : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : m_out(out) { m_out.clear(); }
    void write(std::span<const uint8_t> data) override { m_out.insert(m_out.end(), data.begin(), data.end()); }

private:
    std::vector<uint8_t>& m_out;
};

}

bool readPatchInfo(std::span<const uint8_t> patch, PatchInfo& info)
{
    MemorySource source(patch);
    return readInfo(source, info);
}

bool readPatchInfo(const std::filesystem::path& patchPath, PatchInfo& info)
{
    FileSource source(patchPath);
    return readInfo(source, info);
}

bool applyPatch(std::span<const uint8_t> oldData, std::span<const uint8_t> patch, std::vector<uint8_t>& newData,
                uint64_t maxNewSize)
{
    try {
        MemorySource old(oldData), source(patch);
        VectorSink sink(newData);
        return applyStreams(old, source, sink, maxNewSize, false);
    } catch(const std::bad_alloc&) {
        return false;
    } catch(const std::length_error&) {
        return false;
    }
}

bool applyPatchFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                    const std::filesystem::path& patchPath, std::string& error)
{
    try {
        FileSource patch(patchPath);
        PatchInfo info;
        if(!readInfo(patch, info)) {
            error = "not a patch: " + patchPath.string();
            return false;
        }
        FileSource old(oldPath);
        if(old.size() != info.oldSize) {
            error =
                "old file size " + std::to_string(old.size()) + " != patch old size " + std::to_string(info.oldSize);
            return false;
        }
        CachedSource cache(old, std::size_t(std::min<uint64_t>(old.size() + CachedSource::BlockSize, OldCacheSize)));
        PendingFile out(newPath);
        if(!applyStreams(cache, patch, out, UINT64_MAX, true)) {
            error = "corrupt patch: " + patchPath.string();
            return false;
        }
        out.commit();
        return true;
    } catch(const std::exception& e) {
        // PatchError for files that cannot be read or written; memory or threads running out.
        error = e.what();
    }
    return false;
}
