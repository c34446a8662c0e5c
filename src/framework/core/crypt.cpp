/*
 * Converts byte strings to text forms and back, hashes strings and files, and runs the AES pass
 * over resource data. String digests go through one helper in a single OpenSSL call, while the
 * file digest is fed chunk by chunk; both end in the same hexadecimal writer. The two resource
 * methods share one template and differ just in the cipher direction they pass to it. The methods
 * here use no member of the class, so they can be called in any order.
 */
#include <framework/core/crypt.h>
#include <framework/core/resourcekey.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/fstreams.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

Crypt g_crypt;

namespace {

const std::string Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every encrypted resource file starts with this many bytes of the packer's choosing.
constexpr std::size_t ResourcePrefixSize = 20;
constexpr std::size_t FileChunkSize = 65536;

consteval uint8_t hexDigit(char c)
{
    if(c >= '0' && c <= '9')
        return c - '0';
    if(c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if(c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A throw reached during constant evaluation does not compile, so a bad digit in the key text
    // stops the build.
    throw "not a hexadecimal digit";
}

// The build hands the resource key and IV in as hexadecimal text; only their bytes reach the program.
template <std::size_t N> consteval std::array<uint8_t, CryptoPP::AES::BLOCKSIZE> fromHex(const char (&text)[N])
{
    // N counts the terminating zero too, hence 2 * 16 + 1 = 33.
    static_assert(N == 2 * CryptoPP::AES::BLOCKSIZE + 1, "the resource key and IV are 32 hexadecimal digits");
    std::array<uint8_t, CryptoPP::AES::BLOCKSIZE> bytes{};
    // The high half comes first: "a3" gives 10 << 4 | 3 = 163.
    for(std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = hexDigit(text[2 * i]) << 4 | hexDigit(text[2 * i + 1]);
    return bytes;
}

constexpr auto ResourceKey = fromHex(KORIN_RESOURCE_KEY);
constexpr auto ResourceIV = fromHex(KORIN_RESOURCE_IV);

std::string toHex(const uint8_t* bytes, std::size_t size, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for(std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string digest(const EVP_MD* type, const std::string& text, bool upperCase)
{
    // Room for the largest digest; size receives the real length, such as 20 bytes for SHA-1,
    // which become 40 digits.
    uint8_t value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), value, &size, type, nullptr);
    return toHex(value, size, upperCase);
}

// AES-128 in CFB mode with whole-block feedback.
template <typename Cipher> std::string resourceCipher(const std::string& input)
{
    // Built anew for each call because the feedback register advances with the data; a reused
    // cipher would not start from the IV again.
    Cipher cipher(ResourceKey.data(), ResourceKey.size(), ResourceIV.data());
    std::string output(input.size(), '\0');
    cipher.ProcessData(reinterpret_cast<CryptoPP::byte*>(output.data()),
                       reinterpret_cast<const CryptoPP::byte*>(input.data()), input.size());
    return output;
}

}

std::string Crypt::base64Encode(const std::string& bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for(; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // gives 0x4D616E, split into 19, 22, 5, 46, which is "TWFu".
        const uint32_t group = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for(int shift = 18; shift >= 0; shift -= 6)
            text += Base64Alphabet[group >> shift & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if(rest > 0) {
        // Missing bytes count as zero bits: "M" alone gives 0x4D0000, so 19 and 16, written as
        // "TQ==".
        uint32_t group = uint8_t(bytes[i]) << 16;
        if(rest == 2)
            group |= uint8_t(bytes[i + 1]) << 8;
        text += Base64Alphabet[group >> 18 & 0x3F];
        text += Base64Alphabet[group >> 12 & 0x3F];
        text += rest == 2 ? Base64Alphabet[group >> 6 & 0x3F] : '=';
        text += '=';
    }
    return text;
}

std::string Crypt::base64Decode(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for(char c : text) {
        const std::size_t value = Base64Alphabet.find(c);
        if(value == std::string::npos)
            break;
        group = group << 6 | static_cast<uint32_t>(value);
        if(++count == 4) {
            bytes += char(group >> 16);
            bytes += char(group >> 8);
            bytes += char(group);
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters carry one byte, three carry two; a single one carries none.
    if(count == 2)
        bytes += char(group >> 4);
    else if(count == 3) {
        // Three characters hold 18 bits, the lowest two being filler: "TWE" gives 79236, whose
        // shifts by 10 and 2 yield "M" and "a".
        bytes += char(group >> 10);
        bytes += char(group >> 2);
    }
    return bytes;
}

std::string Crypt::xorCrypt(const std::string& bytes, const std::string& key)
{
    std::string result = bytes;
    // The modulo below would divide by zero on an empty key.
    if(key.empty())
        return result;
    for(std::size_t i = 0; i < result.size(); ++i)
        result[i] ^= key[i % key.size()];
    return result;
}

std::string Crypt::md5Encode(const std::string& text, bool upperCase)
{
    return digest(EVP_md5(), text, upperCase);
}

std::string Crypt::sha1Encode(const std::string& text, bool upperCase)
{
    return digest(EVP_sha1(), text, upperCase);
}

std::string Crypt::sha256Encode(const std::string& text, bool upperCase)
{
    return digest(EVP_sha256(), text, upperCase);
}

std::string Crypt::sha512Encode(const std::string& text, bool upperCase)
{
    return digest(EVP_sha512(), text, upperCase);
}

std::string Crypt::md5_from_file(const std::string& path)
{
    stdext::u8ifstream file(path, std::ios_base::in | std::ios_base::binary);
    if(!file.is_open())
        return {};
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    std::vector<char> chunk(FileChunkSize);
    // A short read ends the loop after its bytes are hashed. A file of exactly 65536 bytes takes a
    // second pass that adds nothing, and an empty file gets the digest of no data.
    do {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(file.gcount()));
    } while(static_cast<std::size_t>(file.gcount()) == chunk.size());
    uint8_t value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), value, &size);
    return toHex(value, size, false);
}

std::string Crypt::genUUID()
{
    return boost::uuids::to_string(boost::uuids::random_generator()());
}

std::string Crypt::__decrypt(const std::string& bytes)
{
    if(bytes.size() < ResourcePrefixSize)
        throw stdext::exception(stdext::format("encrypted data of %d bytes is shorter than its %d-byte prefix",
                                               static_cast<int>(bytes.size()), static_cast<int>(ResourcePrefixSize)));
    // The prefix is cut after decryption, since the feedback needs it: 20 bytes span the first
    // 16-byte block and four bytes of the second. An input of exactly 20 bytes gives an empty
    // string.
    return resourceCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(bytes).substr(ResourcePrefixSize);
}

// Adds no prefix itself: the input must already start with the 20 bytes that __decrypt drops, so
// 50 bytes come back as 30 after a round trip.
std::string Crypt::__encrypt(const std::string& bytes)
{
    return resourceCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(bytes);
}
