#include "patchwriter.h"
#include "bzip2codec.h"
#include "filesource.h"
#include "patcherror.h"
#include "patchformat.h"
#include "pendingfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <divsufsort.h>

using namespace patchformat;

namespace {

// A cover starts only on an exact match of at least this many bytes; it may then grow over mismatches.
constexpr uint64_t MatchBlockSize = 64;
// Longest prefix compared during the suffix search; longer matches are grown afterwards.
constexpr uint64_t MaxCompare = 4096;
// Growing a cover stops once mismatches lead matches by this much since its best point.
constexpr int64_t GrowSlack = 32;
constexpr uint64_t MaxCoverLength = uint64_t(1) << 30;
constexpr int CompressionLevel = 9;

struct Cover {
    uint64_t oldPos, newPos, len;
};

uint64_t commonPrefix(const uint8_t* a, uint64_t aLen, const uint8_t* b, uint64_t bLen)
{
    const uint64_t limit = std::min({aLen, bLen, MaxCompare});
    uint64_t n = 0;
    while(n < limit && a[n] == b[n])
        ++n;
    return n;
}

class MatchFinder {
public:
    explicit MatchFinder(std::span<const uint8_t> old) : m_old(old), m_suffixes(old.size())
    {
        if(old.size() >= uint64_t(INT32_MAX))
            throw PatchError("old data too large for a patch");
        if(!old.empty() && divsufsort(old.data(), m_suffixes.data(), saidx_t(old.size())) != 0)
            throw PatchError("suffix sorting failed");
    }

    // Longest old match of text's prefix (up to MaxCompare bytes): sets oldPos and returns its length.
    uint64_t find(const uint8_t* text, uint64_t textLen, uint64_t& oldPos) const
    {
        if(m_suffixes.empty())
            return 0;
        std::size_t lo = 0, hi = m_suffixes.size() - 1;
        while(hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const uint64_t at = uint64_t(m_suffixes[mid]);
            const uint64_t len = std::min({textLen, m_old.size() - at, MaxCompare});
            const int order = std::memcmp(m_old.data() + at, text, len);
            if(order < 0 || (order == 0 && len < std::min(textLen, MaxCompare)))
                lo = mid;
            else
                hi = mid;
        }
        const uint64_t atLo = uint64_t(m_suffixes[lo]), atHi = uint64_t(m_suffixes[hi]);
        const uint64_t lenLo = commonPrefix(m_old.data() + atLo, m_old.size() - atLo, text, textLen);
        const uint64_t lenHi = commonPrefix(m_old.data() + atHi, m_old.size() - atHi, text, textLen);
        oldPos = lenLo >= lenHi ? atLo : atHi;
        return std::max(lenLo, lenHi);
    }

private:
    std::span<const uint8_t> m_old;
    std::vector<saidx_t> m_suffixes;
};

// Grows a cover forward over isolated mismatches, which cost one delta byte each, and ends it at its best point.
uint64_t growForward(std::span<const uint8_t> old, std::span<const uint8_t> fresh, const Cover& cover)
{
    const uint64_t room = std::min(old.size() - cover.oldPos, fresh.size() - cover.newPos);
    int64_t score = 0, bestScore = 0;
    uint64_t best = cover.len;
    constexpr uint64_t Chunk = 64;
    for(uint64_t k = cover.len; k < room && score > bestScore - GrowSlack;) {
        // Long equal stretches are the common case; compare them a chunk at a time.
        if(score == bestScore && k + Chunk <= room &&
           std::memcmp(&old[cover.oldPos + k], &fresh[cover.newPos + k], Chunk) == 0) {
            k += Chunk;
            score = bestScore = score + int64_t(Chunk);
            best = k;
            continue;
        }
        score += old[cover.oldPos + k] == fresh[cover.newPos + k] ? 1 : -1;
        ++k;
        if(score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return best;
}

std::vector<Cover> findCovers(std::span<const uint8_t> old, std::span<const uint8_t> fresh)
{
    std::vector<Cover> covers;
    const MatchFinder finder(old);
    uint64_t lastNewEnd = 0;
    for(uint64_t i = 0; i + MatchBlockSize <= fresh.size();) {
        Cover cover{0, i, 0};
        cover.len = finder.find(fresh.data() + i, fresh.size() - i, cover.oldPos);
        if(cover.len < MatchBlockSize) {
            ++i;
            continue;
        }
        while(cover.newPos > lastNewEnd && cover.oldPos > 0 && old[cover.oldPos - 1] == fresh[cover.newPos - 1]) {
            --cover.oldPos;
            --cover.newPos;
            ++cover.len;
        }
        cover.len = growForward(old, fresh, cover);
        lastNewEnd = cover.newPos + cover.len;
        i = lastNewEnd;
        for(uint64_t done = 0; done < cover.len; done += MaxCoverLength)
            covers.push_back({cover.oldPos + done, cover.newPos + done, std::min(MaxCoverLength, cover.len - done)});
    }
    return covers;
}

// delta holds zeros already, so only the differing bytes need writing; equal chunks are skipped whole.
void fillDelta(const uint8_t* old, const uint8_t* fresh, uint8_t* delta, uint64_t len)
{
    constexpr uint64_t Chunk = 64;
    for(uint64_t k = 0; k < len;) {
        if(k + Chunk <= len && std::memcmp(old + k, fresh + k, Chunk) == 0) {
            k += Chunk;
            continue;
        }
        const uint64_t end = std::min(len, k + Chunk);
        for(; k < end; ++k)
            delta[k] = uint8_t(fresh[k] - old[k]);
    }
}

// The suffix sort needs all of old at hand, and new is compared against it throughout.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path)
{
    FileSource source(path);
    std::vector<uint8_t> data(source.size());
    if(!source.readAt(0, data))
        throw PatchError("cannot read " + path.string());
    return data;
}

// Run-length codes the delta stream: runs of 00/FF from two bytes and of any other byte from three become
// runs, everything else literal bytes, a lone literal a one-byte run.
void encodeDelta(std::span<const uint8_t> delta, std::vector<uint8_t>& ctrl, std::vector<uint8_t>& code)
{
    uint64_t literalStart = 0;
    auto flushLiterals = [&](uint64_t end) {
        const uint64_t count = end - literalStart;
        if(count == 1) {
            writeVarU(ctrl, 0, ByteRun, 2);
        } else if(count > 1) {
            writeVarU(ctrl, count - 1, LiteralRun, 2);
        }
        code.insert(code.end(), delta.begin() + literalStart, delta.begin() + end);
    };
    for(uint64_t i = 0; i < delta.size();) {
        const uint8_t byte = delta[i];
        uint64_t run = 1;
        static const uint8_t zeros[64] = {};
        while(byte == 0 && i + run + sizeof(zeros) <= delta.size() &&
              std::memcmp(&delta[i + run], zeros, sizeof(zeros)) == 0)
            run += sizeof(zeros);
        while(i + run < delta.size() && delta[i + run] == byte)
            ++run;
        const bool special = byte == 0 || byte == 0xFF;
        if(run >= (special ? 2u : 3u)) {
            flushLiterals(i);
            writeVarU(ctrl, run - 1, byte == 0 ? ZeroRun : byte == 0xFF ? FFRun : ByteRun, 2);
            if(!special)
                code.push_back(byte);
            literalStart = i + run;
        }
        i += run;
    }
    flushLiterals(delta.size());
}

}

std::vector<uint8_t> createPatch(std::span<const uint8_t> oldData, std::span<const uint8_t> newData)
{
    const std::vector<Cover> covers = findCovers(oldData, newData);
    std::array<std::vector<uint8_t>, SectionCount> section;
    std::vector<uint8_t> delta(newData.size(), 0);
    uint64_t lastOldEnd = 0, lastNewEnd = 0;
    for(const Cover& cover : covers) {
        if(cover.oldPos >= lastOldEnd)
            writeVarU(section[Covers], cover.oldPos - lastOldEnd, 0, 1);
        else
            writeVarU(section[Covers], lastOldEnd - cover.oldPos, 1, 1);
        writeVarU(section[Covers], cover.newPos - lastNewEnd);
        writeVarU(section[Covers], cover.len);
        section[NewData].insert(section[NewData].end(), newData.begin() + lastNewEnd, newData.begin() + cover.newPos);
        fillDelta(&oldData[cover.oldPos], &newData[cover.newPos], &delta[cover.newPos], cover.len);
        lastOldEnd = cover.oldPos + cover.len;
        lastNewEnd = cover.newPos + cover.len;
    }
    section[NewData].insert(section[NewData].end(), newData.begin() + lastNewEnd, newData.end());
    encodeDelta(delta, section[RleCtrl], section[RleCode]);

    std::vector<uint8_t> patch;
    for(const char c : Magic)
        patch.push_back(uint8_t(c));
    for(const char c : Bzip2Name)
        patch.push_back(uint8_t(c));
    patch.push_back(0);
    writeVarU(patch, newData.size());
    writeVarU(patch, oldData.size());
    writeVarU(patch, covers.size());
    std::array<std::vector<uint8_t>, SectionCount> stored;
    for(int s = 0; s < SectionCount; ++s) {
        if(!section[s].empty())
            stored[s] = bzip2Compress(section[s], CompressionLevel);
        // A section is kept compressed only when that makes it strictly smaller.
        if(stored[s].size() >= section[s].size())
            stored[s].clear();
        writeVarU(patch, section[s].size());
        writeVarU(patch, stored[s].size());
    }
    for(int s = 0; s < SectionCount; ++s) {
        const std::vector<uint8_t>& payload = stored[s].empty() ? section[s] : stored[s];
        patch.insert(patch.end(), payload.begin(), payload.end());
    }
    return patch;
}

void createPatchFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                     const std::filesystem::path& patchPath)
{
    const std::vector<uint8_t> patch = createPatch(readWholeFile(oldPath), readWholeFile(newPath));
    PendingFile out(patchPath);
    out.write(patch);
    out.commit();
}
