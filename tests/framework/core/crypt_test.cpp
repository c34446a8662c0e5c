/*
 * Checks Crypt against known answers: fixed vectors for Base64, XOR and the digests, the openssl
 * command for the resource cipher, and a set 512-bit key for RSA. Each test builds its own Crypt,
 * so no key passes from one test to the next; the RSA fixture loads its key during set-up. Tests
 * that need files work in a randomly named folder under the system's temp directory and remove it
 * once the files have been read. Where logged lines matter, LogCapture is created before the call
 * so that it is in place when the lines are written.
 */
#include "logcapture.h"

#include <framework/core/crypt.h>
#include <framework/core/resourcekey.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the path only; the caller creates the directory. The random suffix makes it unlikely that
// two runs at the same time share a folder.
fs::path uniqueTempPath(const std::string& stem)
{
    return fs::temp_directory_path() / (stem + "-" + std::to_string(std::random_device{}()));
}

std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that can't be opened yields an empty string instead of an error, so the problem shows
    // up in the caller's comparison.
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes have left its buffer
    // before the file is read back or handed to another process.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CryptTest, Base64FollowsRfc4648)
{
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // The rows cover each padding length: one left-over byte gives "==", two give "=", none gives
    // no padding. In the last row 00 ff 10 splits into the 6-bit values 0, 15, 60 and 16, which
    // are A, P, 8 and Q; its explicit length keeps the leading zero byte in the string.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    Crypt crypt;
    for(const Case& c : cases) {
        EXPECT_EQ(crypt.base64Encode(c.plain), c.encoded);
        EXPECT_EQ(crypt.base64Decode(c.encoded), c.plain) << c.encoded;
    }
    // 256 bytes are 85 groups of three and one byte over, so this round trip meets every byte
    // value and also ends in padding.
    std::string everyByte;
    for(int i = 0; i < 256; ++i)
        everyByte += char(i);
    EXPECT_EQ(crypt.base64Decode(crypt.base64Encode(everyByte)), everyByte);
}

TEST(CryptTest, Base64DecodingStopsAtFirstForeignCharacter)
{
    struct Case {
        std::string encoded;
        std::string plain;
    };
    // Decoding keeps the whole bytes gathered before the stop, and padding may be absent. In
    // "Zm9vY" the lone fifth character brings only 6 bits, too few for a byte, so it is dropped;
    // in "Zm9vYm" two characters bring 12 bits, enough for the "b".
    const Case cases[] = {
        {"Zm9v YmFy", "foo"}, {"Zm9v\nYmFy", "foo"},   {"Zm9vYg==Zm9v", "foob"},
        {"Zm9vY", "foo"},     {"Zm9vYm", "foob"},      {"Zm9vYmE", "fooba"},
        {"Zm9v-Zm9v", "foo"}, {"Zm9v\xc3\xa9", "foo"}, {std::string("Zm9v\0Zm9v", 9), "foo"},
    };
    Crypt crypt;
    for(const Case& c : cases)
        EXPECT_EQ(crypt.base64Decode(c.encoded), c.plain) << c.encoded;
}

TEST(CryptTest, XorRepeatsTheKey)
{
    Crypt crypt;
    // The two-byte key is laid out as 10 20 10 20 10, so the third byte is 03 ^ 10 = 13 and the
    // last is 05 ^ 10 = 15.
    EXPECT_EQ(crypt.xorCrypt(std::string("\x01\x02\x03\x04\x05", 5), std::string("\x10\x20", 2)),
              std::string("\x11\x22\x13\x24\x15", 5));
    // An empty key has nothing to repeat and must leave the text as it is.
    EXPECT_EQ(crypt.xorCrypt("unchanged", ""), "unchanged");
    EXPECT_EQ(crypt.xorCrypt("", "key"), "");
}

TEST(CryptTest, DigestsMatchKnownValues)
{
    using Digest = std::string (Crypt::*)(const std::string&, bool);
    // The member pointer lets one loop run all four digests, which share a signature.
    struct Case {
        Digest digest;
        std::string text;
        std::string hex;
    };
    const Case cases[] = {
        {&Crypt::md5Encode, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {&Crypt::md5Encode, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {&Crypt::sha1Encode, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {&Crypt::sha1Encode, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {&Crypt::sha256Encode, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {&Crypt::sha256Encode, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&Crypt::sha512Encode, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
         "7a81a538327af927da3e"},
        {&Crypt::sha512Encode, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
         "e80e2a9ac94fa54ca49f"},
    };
    Crypt crypt;
    for(const Case& c : cases) {
        // The flag chooses the case of the hex digits: false gives lower case, true upper case.
        EXPECT_EQ((crypt.*c.digest)(c.text, false), c.hex);
        std::string upper = c.hex;
        for(char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ((crypt.*c.digest)(c.text, true), upper);
    }
}

TEST(CryptTest, FileDigestReadsWholeFileAcrossChunks)
{
    const fs::path folder = uniqueTempPath("korin-crypt");
    fs::create_directories(folder);
    Crypt crypt;
    // Sizes around the read chunk: a file that ends exactly on a chunk needs one more, empty read.
    for(std::size_t size :
        {std::size_t(0), std::size_t(3), std::size_t(65536), std::size_t(65537), std::size_t(200000)}) {
        std::string content(size, '\0');
        // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each following row by
        // one, so byte 0 is 0 and byte 256 is 1.
        for(std::size_t i = 0; i < size; ++i)
            content[i] = char(i * 7 + i / 256);
        const fs::path file = folder / ("data-" + std::to_string(size));
        writeBytes(file, content);
        EXPECT_EQ(crypt.md5_from_file(file.string()), crypt.md5Encode(content, false)) << size;
    }
    // An empty result marks a file that can't be read. It can't be confused with an empty file,
    // whose digest still has 32 hex digits.
    EXPECT_EQ(crypt.md5_from_file((folder / "missing").string()), "");
    fs::remove_all(folder);
}

TEST(CryptTest, GeneratesDistinctVersion4Identifiers)
{
    Crypt crypt;
    // The fixed 4 is the version digit. The digit after the next dash carries the variant in its
    // top bits, 10, which leaves 8, 9, a or b.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for(int i = 0; i < 100; ++i) {
        const std::string id = crypt.genUUID();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so 100 entries mean that no identifier came up twice.
    EXPECT_EQ(seen.size(), 100u);
}

// The resource cipher checked against the openssl command line with the build's key and IV.
TEST(CryptTest, ResourceCipherMatchesOpensslAes128Cfb)
{
    // A machine without the tool skips the test instead of failing it; only the exit status
    // counts, so the output is thrown away.
    if(std::system("openssl version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl command not available";
    const fs::path folder = uniqueTempPath("korin-crypt");
    fs::create_directories(folder);
    // Not a whole number of blocks, so the last, partial block is covered too.
    std::string plain = "twenty bytes prefix!return 'hello from an encrypted script'\n";
    // The explicit length keeps the zero byte, which shows that the cipher handles binary data and
    // doesn't stop at a terminator.
    plain += std::string("\0\x01\xfe\xff", 4);
    writeBytes(folder / "plain", plain);
    // The options -K and -iv take hex digits. CFB adds no padding, so the cipher file is as long
    // as the plain one and can be compared byte for byte.
    const std::string command = "openssl enc -aes-128-cfb -K " + std::string(KORIN_RESOURCE_KEY) + " -iv " +
                                KORIN_RESOURCE_IV + " -in " + (folder / "plain").string() + " -out " +
                                (folder / "cipher").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string expected = readBytes(folder / "cipher");
    fs::remove_all(folder);

    Crypt crypt;
    EXPECT_EQ(crypt.__encrypt(plain), expected);
    // The two calls are not exact inverses: encryption covers the text as given, while decryption
    // drops the first 20 bytes of its result. Whoever encrypts must put those 20 bytes in front.
    EXPECT_EQ(crypt.__decrypt(expected), plain.substr(20));
}

TEST(CryptTest, ResourceDecryptionNeedsTheTwentyBytePrefix)
{
    Crypt crypt;
    // Exactly 20 bytes are all prefix and leave empty content, which is valid. Anything shorter
    // throws, so an empty result isn't used to report a bad input.
    EXPECT_EQ(crypt.__decrypt(crypt.__encrypt(std::string(20, 'x'))), "");
    EXPECT_THROW(crypt.__decrypt(std::string(19, 'x')), stdext::exception);
    EXPECT_THROW(crypt.__decrypt(""), stdext::exception);
}

// A 512-bit key made once for these tests, and a message encrypted with it by an independent computation.
struct TestKey {
    // The key parts are decimal text, the form the two setters take, and p times q gives n.
    static constexpr const char* n = "106442982541315244249579657986903862590515041473877703282572109502113438317995620"
                                     "21782246320295242363912028820184400917384690532802660134429524093059836801";
    static constexpr const char* e = "65537";
    static constexpr const char* d = "467938533957586325598461865245691317133120048202372783202494018167659531467676"
                                     "6352918433650072314535985817287975027954208169957946379250402928003294002989";
    static constexpr const char* p = "103329420216329561743331293314934405818481929410901263985535070900116835952383";
    static constexpr const char* q = "103013238938597696489635343280627577915779145507859162434380912312062306315647";
};

// Takes two digits per byte, so "0da7" becomes 0d a7. The input should have an even length: with
// "abc" the last digit would become a byte of its own, 0c.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for(std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Gives each RSA test a Crypt holding the full key, with a message and its matching cipher text.
// Tests copy m_message first because the RSA calls overwrite the buffer they are given.
class CryptRsaTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_crypt.rsaSetPublicKey(TestKey::n, TestKey::e);
        m_crypt.rsaSetPrivateKey(TestKey::p, TestKey::q, TestKey::d);
        // 64 bytes match the 512-bit modulus. Raw RSA needs a number smaller than the modulus,
        // which the leading 00 ensures.
        for(int i = 0; i < 64; ++i)
            m_message.push_back(static_cast<uint8_t>(i));
    }

    Crypt m_crypt;
    std::vector<uint8_t> m_message; // 00 01 02 ... 3f, below the modulus
    const std::vector<uint8_t> m_cipher =
        fromHex("0da7197f89528718c1cd247e422ca8ff61783fd7dbbe3575390fa2db555cd4e45efd707f52ed93a98e1f922f5a5728401b7b87"
                "968435b4070bc8d38a5ad838aa");
};

TEST_F(CryptRsaTest, RawEncryptAndDecryptMatchKnownVector)
{
    ASSERT_TRUE(m_crypt.rsaCheckKey());
    EXPECT_EQ(m_crypt.rsaGetSize(), 64);
    std::vector<uint8_t> buffer = m_message;
    // No random padding is added, so the same message gives the same cipher text and a fixed
    // vector can be compared. Decryption then restores the message in the same buffer.
    ASSERT_TRUE(m_crypt.rsaEncrypt(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(buffer, m_cipher);
    ASSERT_TRUE(m_crypt.rsaDecrypt(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(buffer, m_message);
}

TEST_F(CryptRsaTest, RefusesBufferOfAnotherSize)
{
    std::vector<uint8_t> buffer = m_message;
    // The length must equal the key's 64 bytes. A refused call has to leave the buffer as it was,
    // which the last check confirms.
    EXPECT_FALSE(m_crypt.rsaEncrypt(buffer.data(), 63));
    EXPECT_FALSE(m_crypt.rsaDecrypt(buffer.data(), 63));
    EXPECT_EQ(buffer, m_message);
}

TEST(CryptTest, RsaCheckRejectsWrongPrimesWithLogLine)
{
    LogCapture log;
    Crypt crypt;
    crypt.rsaSetPublicKey(TestKey::n, TestKey::e);
    // 7 times the prime passed first is not n, so the parts contradict each other although each
    // one is a readable number.
    crypt.rsaSetPrivateKey(TestKey::q, "7", TestKey::d);
    EXPECT_FALSE(crypt.rsaCheckKey());
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with start 0 gives 0 only if the line begins with this text; the error detail after it
    // may vary.
    EXPECT_EQ(log.lines()[0].rfind("ERROR: RSA check failed - error:", 0), 0u) << log.lines()[0];
}

TEST(CryptTest, EmptyRsaKeyHasNoSizeAndRefusesWork)
{
    Crypt crypt;
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    uint8_t byte = 0;
    // The size without a key is 0, so a length of 1 is a mismatch.
    EXPECT_FALSE(crypt.rsaEncrypt(&byte, 1));
    // A zero length matches the empty key's size, yet must not reach the cipher.
    EXPECT_FALSE(crypt.rsaEncrypt(&byte, 0));
    EXPECT_FALSE(crypt.rsaDecrypt(&byte, 0));
}

TEST(CryptTest, GeneratedRsaKeyLogsNoPrivatePart)
{
    LogCapture log;
    Crypt crypt;
    crypt.rsaGenerateKey(512, 65537);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "512 bits (64 bytes) RSA key generated");
    // Matching the whole line leaves no room for the digits of p, q or d: only their bit counts
    // may appear, while n and e are logged in full. A 512-bit n has at most 155 decimal digits.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("p: 2[0-9]{2} bits"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("q: 2[0-9]{2} bits"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("d: [0-9]{3} bits"))) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("n = [0-9]{150,155}"))) << lines[4];
    EXPECT_EQ(lines[5], "e = 65537");
    // Reported only: the held key stays empty.
    EXPECT_EQ(crypt.rsaGetSize(), 0);
}

}
