/*
 * Tests text encryption that depends on a machine identifier and on a secret file in the write
 * directory, together with reading an older, checksum-based form. The fixture starts the global
 * g_resources on a fresh directory and makes the identifier before each test; encryption then
 * creates the secret when it is missing, while decryption only reads it. Failures come back as
 * empty strings, so the tests compare results instead of catching exceptions. The CryptMachineTest
 * cases need no write directory and cover saving and restoring the identifier and the key derived
 * from it.
 */
#include "logcapture.h"

#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/math.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// A text in the original form: Base64 of the Adler-32 (little-endian) and the text, XORed with the 8-byte key.
std::string originalForm(Crypt& crypt, const std::string& text, bool useMachineUUID)
{
    // The checksum covers the plain text only. It is placed in front and XORed along with the
    // text, so a wrong key spoils the match and the reader can refuse the text.
    const uint32_t sum = stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string bytes;
    // The cast keeps the low byte of each shift, so a sum of 0x11223344 is stored as 44 33 22 11.
    for(int i = 0; i < 4; ++i)
        bytes += char(sum >> (8 * i));
    return crypt.base64Encode(crypt.xorCrypt(bytes + text, crypt.getCryptKey(useMachineUUID)));
}

// Each test gets its own write directory, where the user secret is kept.
class CryptTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("korin-crypt-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "a");
        fs::create_directories(m_root / "b");
        // g_resources is shared by the whole process, so it is started here and ended in TearDown
        // for each test.
        g_resources.init("");
        ASSERT_TRUE(g_resources.setWriteDir(writeDir("a")));
        // Makes the identifier up front. Until it exists getCryptKey returns one key for both
        // flags, and the wrong-flag checks would have nothing to tell apart.
        m_crypt.getMachineUUID();
    }

    void TearDown() override
    {
        // The file system lets go of the write directory before the directory is deleted.
        g_resources.terminate();
        fs::remove_all(m_root);
    }

    std::string writeDir(const std::string& name) const { return (m_root / name).string(); }

    fs::path m_root;
    Crypt m_crypt;
};

TEST_F(CryptTextTest, RoundTripsUnderTheSameFlagOnly)
{
    // The texts cover no content, a zero byte with a non-ASCII byte, and a length well beyond one
    // cipher block.
    const std::string texts[] = {"", "password", std::string("with\0zero\xff", 10), std::string(5000, 'x')};
    for(const std::string& text : texts) {
        for(bool flag : {true, false}) {
            const std::string sealed = m_crypt._encrypt(text, flag);
            // Even an empty text seals to something, so an empty result from encryption can only
            // mean failure. Decryption differs: there "" stands for a refusal as well as for a
            // sealed empty text.
            ASSERT_FALSE(sealed.empty());
            EXPECT_EQ(m_crypt._decrypt(sealed, flag), text);
            EXPECT_EQ(m_crypt._decrypt(sealed, !flag), "");
        }
        EXPECT_EQ(m_crypt.decrypt(m_crypt.encrypt(text)), text);
    }
}

TEST_F(CryptTextTest, KeepsOneUserOnlySecretAcrossInstances)
{
    const std::string sealed = m_crypt.encrypt("kept in settings");
    const fs::path secret = m_root / "a" / "secret.key";
    // The first encryption has created the secret: 32 bytes that only the owner may read and
    // write.
    ASSERT_TRUE(fs::is_regular_file(secret));
    EXPECT_EQ(fs::file_size(secret), 32u);
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A later run restores the machine identifier and reads the same secret.
    Crypt later;
    // The write directory is unchanged, so the identifier is all that must be carried over to the
    // new instance.
    ASSERT_TRUE(later.setMachineUUID(m_crypt.getMachineUUID()));
    EXPECT_EQ(later.decrypt(sealed), "kept in settings");
    EXPECT_EQ(fs::file_size(secret), 32u);
}

TEST_F(CryptTextTest, AnotherSecretCannotRead)
{
    const std::string sealed = m_crypt.encrypt("only here");
    // m_crypt keeps its identifier, so the refusal that follows comes from the other directory's
    // lack of the secret alone.
    ASSERT_TRUE(g_resources.setWriteDir(writeDir("b")));
    EXPECT_EQ(m_crypt.decrypt(sealed), "");
    EXPECT_FALSE(fs::exists(m_root / "b" / "secret.key")) << "decryption must not create a secret";
    // Going back makes the text readable again: the secret follows the current write directory.
    ASSERT_TRUE(g_resources.setWriteDir(writeDir("a")));
    EXPECT_EQ(m_crypt.decrypt(sealed), "only here");
}

TEST_F(CryptTextTest, RejectsTamperedText)
{
    const std::string bytes = m_crypt.base64Decode(m_crypt.encrypt("tamper with me"));
    // The version byte, the nonce, the cipher text and the tag.
    for(std::size_t position : {std::size_t(0), std::size_t(1), std::size_t(13), bytes.size() - 1}) {
        std::string damaged = bytes;
        // Flipping one bit is enough to have the whole text refused; no partly decrypted text
        // comes back.
        damaged[position] ^= 0x01;
        EXPECT_EQ(m_crypt.decrypt(m_crypt.base64Encode(damaged)), "") << position;
    }
    EXPECT_EQ(m_crypt.decrypt(m_crypt.base64Encode(bytes.substr(0, bytes.size() - 1))), "");
    // The undamaged bytes still decrypt after the same decoding and encoding, so the refusals
    // above are due to the damage.
    EXPECT_EQ(m_crypt.decrypt(m_crypt.base64Encode(bytes)), "tamper with me");
}

TEST_F(CryptTextTest, ReadsTextsOfTheOriginalForm)
{
    for(bool flag : {true, false}) {
        EXPECT_EQ(m_crypt._decrypt(originalForm(m_crypt, "saved long ago", flag), flag), "saved long ago");
        EXPECT_EQ(m_crypt._decrypt(originalForm(m_crypt, "saved long ago", flag), !flag), "");
    }
    std::string broken = m_crypt.base64Decode(originalForm(m_crypt, "saved long ago", true));
    // The last byte belongs to the text. XOR carries the flipped bit straight into the decrypted
    // text, which then no longer fits its checksum.
    broken.back() ^= 0x01;
    EXPECT_EQ(m_crypt.decrypt(m_crypt.base64Encode(broken)), "");
}

TEST_F(CryptTextTest, ShortOrForeignTextsDecryptToEmpty)
{
    // "QUJD" decodes to three bytes, fewer than the four of a checksum; "QUJDR" gives the same
    // three, and "!!!!!!!!" decodes to nothing.
    for(const char* text : {"", "QUJD", "QUJDR", "!!!!!!!!", "not base64 at all"})
        EXPECT_EQ(m_crypt.decrypt(text), "") << text;
}

TEST_F(CryptTextTest, EncryptionWithoutWriteDirectoryFailsLoudly)
{
    // Ended before LogCapture is created, so its own log lines can't disturb the count below.
    g_resources.terminate();
    LogCapture log;
    EXPECT_EQ(m_crypt.encrypt("nowhere to keep a secret"), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("ERROR: unable to encrypt text", 0), 0u) << log.lines()[0];
}

TEST(CryptMachineTest, IdentifierTextIsStableAndRestores)
{
    Crypt first;
    const std::string text = first.getMachineUUID();
    EXPECT_EQ(first.getMachineUUID(), text);

    Crypt second;
    ASSERT_TRUE(second.setMachineUUID(text));
    EXPECT_EQ(second.getMachineUUID(), text);
    EXPECT_EQ(second.getCryptKey(true), first.getCryptKey(true));
}

TEST(CryptMachineTest, RefusesTextsThatHoldNoIdentifier)
{
    Crypt crypt;
    // With an identifier present the two flags give different keys, which the last refused text
    // relies on.
    const std::string kept = crypt.getMachineUUID();
    // An identifier is exactly 16 bytes sealed with the flag false. The 15 and 17 byte texts have
    // the wrong length, and the last has the right length under the wrong key.
    const std::string refused[] = {"", "garbage", originalForm(crypt, std::string(15, 'u'), false),
                                   originalForm(crypt, std::string(17, 'u'), false),
                                   originalForm(crypt, std::string(16, 'u'), true)};
    for(const std::string& text : refused)
        EXPECT_FALSE(crypt.setMachineUUID(text)) << text;
    // A refused text leaves the current identifier in place.
    EXPECT_EQ(crypt.getMachineUUID(), kept);
}

TEST(CryptMachineTest, KeyDependsOnIdentifierAndCompactName)
{
    Crypt crypt;
    const std::string key = crypt.getCryptKey(false);
    EXPECT_EQ(key.size(), 8u);
    EXPECT_EQ(crypt.getCryptKey(true), key) << "without an identifier both flags use the nil namespace";
    crypt.getMachineUUID();
    EXPECT_NE(crypt.getCryptKey(true), key);
    EXPECT_EQ(crypt.getCryptKey(false), key);
    // The name feeds the key even when the identifier is left out.
    crypt.setCompactName("othername");
    EXPECT_NE(crypt.getCryptKey(false), key);
}

}
