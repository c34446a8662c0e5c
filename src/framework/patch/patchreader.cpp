#include "patchreader.h"
#include "bytereader.h"
#include "bzip2codec.h"
#include "patcherror.h"
#include "patchfiles.h"
#include "patchformat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

using namespace patchformat;

namespace {

struct Header {
    PatchInfo info;
    uint64_t coverCount = 0;
    std::array<uint64_t, SectionCount> rawSize{};
    std::array<uint64_t, SectionCount> storedSize{};
};

bool readHeader(ByteReader& reader, Header& header)
{
    std::span<const uint8_t> magic;
    if(!reader.take(Magic.size(), magic) || std::memcmp(magic.data(), Magic.data(), Magic.size()) != 0)
        return false;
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
    DeltaStream(std::span<const uint8_t> ctrl, std::span<const uint8_t> code) : m_ctrl(ctrl), m_code(code) {}

    // Passes over n delta bytes that fall outside every cover.
    bool skip(uint64_t n)
    {
        while(n > 0) {
            if(m_left == 0 && !nextRun())
                return false;
            const uint64_t step = std::min(n, m_left);
            if(m_kind == LiteralRun) {
                std::span<const uint8_t> unused;
                if(!m_code.take(step, unused))
                    return false;
            }
            m_left -= step;
            n -= step;
        }
        return true;
    }

    // out[k] = old[k] + delta for the next n delta bytes.
    bool add(const uint8_t* old, uint8_t* out, uint64_t n)
    {
        while(n > 0) {
            if(m_left == 0 && !nextRun())
                return false;
            const uint64_t step = std::min(n, m_left);
            if(m_kind == LiteralRun) {
                std::span<const uint8_t> delta;
                if(!m_code.take(step, delta))
                    return false;
                for(uint64_t k = 0; k < step; ++k)
                    out[k] = uint8_t(old[k] + delta[k]);
            } else if(m_byte == 0) {
                std::memcpy(out, old, step);
            } else {
                for(uint64_t k = 0; k < step; ++k)
                    out[k] = uint8_t(old[k] + m_byte);
            }
            old += step;
            out += step;
            m_left -= step;
            n -= step;
        }
        return true;
    }

    bool finished() const { return m_left == 0 && m_ctrl.atEnd() && m_code.atEnd(); }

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

    ByteReader m_ctrl;
    ByteReader m_code;
    unsigned m_kind = 0;
    uint8_t m_byte = 0;
    uint64_t m_left = 0;
};

// Grows out by n bytes and returns where they start; refuses to pass the size the header promised.
bool extend(std::vector<uint8_t>& out, uint64_t n, uint64_t limit, std::size_t& at)
{
    if(n > limit - out.size())
        return false;
    at = out.size();
    out.resize(at + n);
    return true;
}

bool copyFresh(ByteReader& fresh, std::vector<uint8_t>& out, uint64_t n, uint64_t limit)
{
    std::span<const uint8_t> bytes;
    std::size_t at;
    if(!fresh.take(n, bytes) || !extend(out, n, limit, at))
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    return true;
}

bool applySections(std::span<const uint8_t> old, const Header& header,
                   const std::array<std::span<const uint8_t>, SectionCount>& section, std::vector<uint8_t>& out)
{
    const uint64_t newSize = header.info.newSize;
    const uint64_t oldSize = old.size();
    ByteReader covers(section[Covers]);
    ByteReader fresh(section[NewData]);
    DeltaStream delta(section[RleCtrl], section[RleCode]);
    // Every cover takes at least three bytes, so a count beyond that is a lie caught before the loop.
    if(header.coverCount > section[Covers].size() / 3)
        return false;
    out.clear();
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
        if(!copyFresh(fresh, out, gap, newSize) || !delta.skip(gap))
            return false;
        std::size_t at;
        if(!extend(out, len, newSize, at) || !delta.add(old.data() + oldPos, out.data() + at, len))
            return false;
        lastOldEnd = oldPos + len;
        lastNewEnd += gap + len;
    }
    const uint64_t tail = newSize - lastNewEnd;
    return copyFresh(fresh, out, tail, newSize) && delta.skip(tail) && covers.atEnd() && fresh.atEnd() &&
           delta.finished() && out.size() == newSize;
}

}

bool readPatchInfo(std::span<const uint8_t> patch, PatchInfo& info)
{
    ByteReader reader(patch);
    Header header;
    if(!readHeader(reader, header))
        return false;
    info = header.info;
    return true;
}

bool applyPatch(std::span<const uint8_t> oldData, std::span<const uint8_t> patch, std::vector<uint8_t>& newData,
                uint64_t maxNewSize)
{
    try {
        ByteReader reader(patch);
        Header header;
        if(!readHeader(reader, header) || header.info.oldSize != oldData.size() || header.info.newSize > maxNewSize)
            return false;
        if(header.info.compressedCount > 0 && !knownDecompressor(header.info.compressType))
            return false;
        std::array<std::span<const uint8_t>, SectionCount> section;
        std::array<std::vector<uint8_t>, SectionCount> decoded;
        for(int s = 0; s < SectionCount; ++s) {
            if(header.storedSize[s] == 0) {
                if(!reader.take(header.rawSize[s], section[s]))
                    return false;
                continue;
            }
            std::span<const uint8_t> stored;
            if(!reader.take(header.storedSize[s], stored) || !bzip2Decompress(stored, header.rawSize[s], decoded[s]))
                return false;
            section[s] = decoded[s];
        }
        return reader.atEnd() && applySections(oldData, header, section, newData);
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
        const std::vector<uint8_t> patch = readWholeFile(patchPath);
        PatchInfo info;
        if(!readPatchInfo(patch, info)) {
            error = "not a patch: " + patchPath.string();
            return false;
        }
        const std::vector<uint8_t> old = readWholeFile(oldPath);
        if(old.size() != info.oldSize) {
            error =
                "old file size " + std::to_string(old.size()) + " != patch old size " + std::to_string(info.oldSize);
            return false;
        }
        std::vector<uint8_t> result;
        if(!applyPatch(old, patch, result)) {
            error = "patch is corrupt or memory ran out: " + patchPath.string();
            return false;
        }
        writeWholeFile(newPath, result);
        return true;
    } catch(const PatchError& e) {
        error = e.what();
    } catch(const std::bad_alloc&) {
        error = "out of memory";
    }
    return false;
}
