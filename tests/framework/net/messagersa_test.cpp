/*
 * Runs RSA through the message classes with a fixed test key. OutputMessage encrypts the last
 * block written to it, and InputMessage decrypts a block in place from its read position. The key
 * sits in the global g_crypt, so it is loaded once before the tests, which then cover the round
 * trip, the rule that the plain block starts with zero, and the failures on either side.
 */
#include <framework/core/crypt.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A 512-bit key made for tests (64-byte blocks).
constexpr const char* KeyN = "106442982541315244249579657986903862590515041473877703282572109502113438317995620"
                             "21782246320295242363912028820184400917384690532802660134429524093059836801";
constexpr const char* KeyE = "65537";
constexpr const char* KeyD = "467938533957586325598461865245691317133120048202372783202494018167659531467676"
                             "6352918433650072314535985817287975027954208169957946379250402928003294002989";
constexpr const char* KeyP = "103329420216329561743331293314934405818481929410901263985535070900116835952383";
constexpr const char* KeyQ = "103013238938597696489635343280627577915779145507859162434380912312062306315647";
constexpr int KeySize = 64;

class MessageRsaTest : public testing::Test {
protected:
    // Runs once for the suite. Without a valid key in g_crypt none of the tests could encrypt or
    // decrypt.
    static void SetUpTestSuite()
    {
        g_crypt.rsaSetPublicKey(KeyN, KeyE);
        g_crypt.rsaSetPrivateKey(KeyP, KeyQ, KeyD);
        ASSERT_TRUE(g_crypt.rsaCheckKey());
    }

    // "pre", then an RSA block whose plain form is the lead byte and 63 bytes of the pattern.
    static std::string encryptedMessage(uint8_t lead)
    {
        OutputMessage message;
        message.addJustString("pre");
        message.addU8(lead);
        message.addJustString(pattern());
        // The last 64 bytes, one lead byte and 63 of the pattern, are replaced by their encrypted
        // form, while "pre" stays readable.
        message.encryptRsa();
        return message.getBuffer();
    }

    static std::string pattern()
    {
        std::string text;
        // Starting at 1 gives 63 characters, which leaves room for the lead byte. The values run
        // from 3 to 189, so none is zero and no two are equal.
        for(int i = 1; i < KeySize; ++i)
            text += static_cast<char>(i * 3);
        return text;
    }
};

void expectThrow(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_EQ(e.what(), text);
    }
}

}

TEST_F(MessageRsaTest, EncryptedBlockDecryptsInPlace)
{
    const std::string sent = encryptedMessage(0);
    ASSERT_EQ(sent.size(), 3u + KeySize);
    EXPECT_EQ(sent.substr(0, 3), "pre");
    EXPECT_NE(sent.substr(4), pattern());

    InputMessage message;
    message.setBuffer(sent);
    // Decryption starts at the read position, so the clear prefix has to be skipped first.
    message.skipBytes(3);
    EXPECT_TRUE(message.decryptRsa(KeySize));
    // Three skipped bytes plus the lead byte, which decryptRsa reads itself; the caller goes on
    // with the payload.
    EXPECT_EQ(message.getReadSize(), 4);
    EXPECT_EQ(message.getString_v2(KeySize - 1), pattern());
}

TEST_F(MessageRsaTest, DecryptedBlockMustStartWithZero)
{
    InputMessage message;
    message.setBuffer(encryptedMessage(1));
    message.skipBytes(3);
    EXPECT_FALSE(message.decryptRsa(KeySize));
    // The lead byte is consumed even when it is wrong, unlike after a decryption that fails.
    EXPECT_EQ(message.getReadSize(), 4);
}

TEST_F(MessageRsaTest, FailedDecryptionReportsFalseWithoutReading)
{
    InputMessage message;
    message.setBuffer(std::string(KeySize, '\0'));
    // Half a block is available but does not suit the 64-byte key, so decryption fails before the
    // lead byte is read.
    EXPECT_FALSE(message.decryptRsa(KeySize / 2));
    EXPECT_EQ(message.getReadSize(), 0);
    // 65 bytes are requested where 64 are present. This throws instead of returning false, and so
    // does a negative size.
    expectThrow([&] { message.decryptRsa(KeySize + 1); }, "InputMessage eof reached");
    expectThrow([&] { message.decryptRsa(-1); }, "InputMessage eof reached");
    EXPECT_EQ(message.getReadSize(), 0);
}

TEST_F(MessageRsaTest, EncryptionNeedsAWholeBlockBelowTheModulus)
{
    OutputMessage message;
    message.addPaddingBytes(KeySize - 1);
    expectThrow([&] { message.encryptRsa(); }, "insufficient bytes in buffer to encrypt");
    message.reset();
    // 64 bytes of 0xff form the largest 512-bit number, which no 512-bit modulus can exceed. The
    // failed attempt must leave these bytes unchanged.
    message.addPaddingBytes(KeySize, 0xff);
    expectThrow([&] { message.encryptRsa(); }, "rsa encryption failed");
    EXPECT_EQ(message.getBuffer(), std::string(KeySize, '\xff'));
}
