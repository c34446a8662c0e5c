/*
 * Encrypts and decrypts buffers in place with XTEA, in independent 8-byte blocks. Both directions
 * go through cipher, which expands the key once into a Schedule, handles eight blocks at a time
 * with vectors and finishes the rest one by one. Both paths use the same round templates, so they
 * give the same bytes.
 */
#include <framework/net/xtea.h>

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t Delta = 0x9E3779B9;
constexpr int Cycles = 32;
// Blocks ciphered side by side: they share the key schedule, so one vector lane per block, and two vectors
// in flight to hide the latency of each round's dependency chain.
constexpr std::size_t Lanes = 4;
constexpr int Groups = 2;
// 4 lanes times 2 groups make 8 blocks, or 64 bytes, per batch.
constexpr std::size_t BatchBlocks = Lanes * Groups;

using Words = uint32_t __attribute__((vector_size(Lanes * sizeof(uint32_t))));

// The two round keys of every cycle (sum + key word), in encryption order.
struct Schedule {
    std::array<uint32_t, Cycles> first;
    std::array<uint32_t, Cycles> second;

    explicit Schedule(const xtea::Key& key)
    {
        // Sums wrap modulo 2^32 by design. The first cycle uses key[0] with sum 0, then key[3]
        // with sum Delta, since bits 11 and 12 of Delta are both set.
        uint32_t sum = 0;
        for(int i = 0; i < Cycles; ++i) {
            first[i] = sum + key[sum & 3];
            sum += Delta;
            second[i] = sum + key[(sum >> 11) & 3];
        }
    }
};

// Words are little-endian in the buffer on every host, and memcpy allows unaligned addresses.
uint32_t loadWord(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr(std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

void storeWord(uint8_t* bytes, uint32_t word)
{
    if constexpr(std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    std::memcpy(bytes, &word, sizeof(word));
}

// The cipher over N groups of blocks at once; V is one word (scalar) or one word per lane (vector).
template <typename V, int N> void encryptWords(V (&v0)[N], V (&v1)[N], const Schedule& schedule)
{
    // v1's half needs the v0 just updated, so the two inner loops cannot be merged across the
    // halves or swapped.
    for(int i = 0; i < Cycles; ++i) {
        for(int n = 0; n < N; ++n)
            v0[n] += ((((v1[n] << 4) ^ (v1[n] >> 5)) + v1[n]) ^ schedule.first[i]);
        for(int n = 0; n < N; ++n)
            v1[n] += ((((v0[n] << 4) ^ (v0[n] >> 5)) + v0[n]) ^ schedule.second[i]);
    }
}

template <typename V, int N> void decryptWords(V (&v0)[N], V (&v1)[N], const Schedule& schedule)
{
    // Undoes encryptWords exactly backwards: last cycle first, and v1 before v0.
    for(int i = Cycles - 1; i >= 0; --i) {
        for(int n = 0; n < N; ++n)
            v1[n] -= ((((v0[n] << 4) ^ (v0[n] >> 5)) + v0[n]) ^ schedule.second[i]);
        for(int n = 0; n < N; ++n)
            v0[n] -= ((((v1[n] << 4) ^ (v1[n] >> 5)) + v1[n]) ^ schedule.first[i]);
    }
}

template <bool Encrypt> void cipher(uint8_t* data, std::size_t size, const xtea::Key& key)
{
    const Schedule schedule(key);
    // Rounds down, so up to 7 trailing bytes stay unchanged. A size of 100 gives 12 blocks: one
    // batch of 8, then 4 single ones.
    std::size_t blocks = size / 8;
    for(; blocks >= BatchBlocks; blocks -= BatchBlocks, data += BatchBlocks * 8) {
        Words v0[Groups], v1[Groups];
        for(int group = 0; group < Groups; ++group)
            for(std::size_t lane = 0; lane < Lanes; ++lane) {
                // Group 1, lane 2 is block 6, at byte 48.
                const uint8_t* block = data + (group * Lanes + lane) * 8;
                v0[group][lane] = loadWord(block);
                v1[group][lane] = loadWord(block + 4);
            }
        if constexpr(Encrypt)
            encryptWords(v0, v1, schedule);
        else
            decryptWords(v0, v1, schedule);
        for(int group = 0; group < Groups; ++group)
            for(std::size_t lane = 0; lane < Lanes; ++lane) {
                uint8_t* block = data + (group * Lanes + lane) * 8;
                storeWord(block, v0[group][lane]);
                storeWord(block + 4, v1[group][lane]);
            }
    }
    for(; blocks > 0; --blocks, data += 8) {
        uint32_t v0[1] = {loadWord(data)};
        uint32_t v1[1] = {loadWord(data + 4)};
        if constexpr(Encrypt)
            encryptWords(v0, v1, schedule);
        else
            decryptWords(v0, v1, schedule);
        storeWord(data, v0[0]);
        storeWord(data + 4, v1[0]);
    }
}

}

namespace xtea {

void encrypt(uint8_t* data, std::size_t size, const Key& key)
{
    cipher<true>(data, size, key);
}

void decrypt(uint8_t* data, std::size_t size, const Key& key)
{
    cipher<false>(data, size, key);
}

}
