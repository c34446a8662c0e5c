#include <framework/util/stdext/math.h>

#include <framework/util/stdext/exception.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace stdext {

namespace {

// Per thread: one generator shared by all threads would be a data race.
std::mt19937& generator()
{
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}

uint32_t adler32(const uint8_t* buffer, std::size_t size)
{
    constexpr uint32_t modulus = 65521;
    // The largest block whose sums cannot overflow 32 bits before they are reduced.
    constexpr std::size_t blockSize = 5552;
    uint32_t a = 1, b = 0;
    while(size > 0) {
        const std::size_t block = std::min(size, blockSize);
        for(std::size_t i = 0; i < block; ++i) {
            a += buffer[i];
            b += a;
        }
        a %= modulus;
        b %= modulus;
        buffer += block;
        size -= block;
    }
    return (b << 16) | a;
}

std::string md5_checksum(const uint8_t* buffer, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if(EVP_Digest(buffer, size, digest, &digestSize, EVP_md5(), nullptr) != 1)
        throw exception("md5_checksum: digest failed");

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(digestSize * 2);
    for(unsigned int i = 0; i < digestSize; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

double round(double value)
{
    return std::round(value);
}

int random_range(int min, int max)
{
    if(max < min)
        std::swap(min, max);
    // 64 bits hold the full 32-bit span max - min + 1 without overflow.
    std::uniform_int_distribution<int64_t> offset(0, int64_t(max) - min);
    return int(min + offset(generator()));
}

float random_range(float min, float max)
{
    if(max < min)
        std::swap(min, max);
    float f;
    do {
        f = float(generator()() * 0x1p-32);
    } while(f >= 1.0f);
    // Rounding in min + f * (max - min) can land a hair beyond max.
    return std::min(min + f * (max - min), max);
}

}
