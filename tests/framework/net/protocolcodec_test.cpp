/*
 * Checks how Protocol turns bytes into messages and back without a socket, from the bottom up: the
 * cipher alone, the inflater alone, then whole frames. makeFrame builds a frame for a FrameLayout,
 * and a DecodingProtocol prepared by apply with the matching layout decodes it, so both sides have
 * to agree on layout and key. Compressed payloads from one TestDeflater form a single stream and
 * must reach one inflater in the order they were made. Failures show up as a returned drop reason,
 * a thrown stdext::exception or a logged line, and the tests keep these apart. Further tests cover
 * sending, key generation and proxy replies.
 */
#include "testframes.h"

#include <framework/core/logcapture.h>
#include <framework/net/frameinflater.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/net/protocol.h>
#include <framework/net/xtea.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Looks for the text anywhere within a captured line, so a caller need not know what else the line
// holds. With nothing captured the result is false.
bool logged(LogCapture& log, const std::string& text)
{
    const auto& lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(XteaTest, MatchesPublishedVector)
{
    // Key 00 01 .. 0f and plain text "ABCDEFGH" as big-endian words, stored here as little-endian words.
    const xtea::Key key = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    // The first plain word 0x41424344 is stored low byte first as 44 43 42 41, the second,
    // 0x45464748, as 48 47 46 45. Both calls work in place on this buffer.
    std::vector<uint8_t> block = {0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45};
    xtea::encrypt(block.data(), block.size(), key);
    EXPECT_EQ(block, (std::vector<uint8_t>{0xD0, 0xF3, 0x7D, 0x49, 0xB5, 0x2C, 0x61, 0x72}));
    xtea::decrypt(block.data(), block.size(), key);
    EXPECT_EQ(block, (std::vector<uint8_t>{0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45}));
}

TEST(XteaTest, CiphersEachBlockOnItsOwnAndLeavesTheTail)
{
    // Sizes around the batches of blocks ciphered side by side, with a partial block at the end.
    for(const size_t size : {0u, 8u, 56u, 64u, 72u, 141u}) {
        std::vector<uint8_t> data(size);
        // Since 37 is odd, the values do not repeat within 256 bytes. All blocks therefore differ,
        // and a block written to the wrong place would be noticed.
        for(size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 11);
        const std::vector<uint8_t> plain = data;

        // The reference result: one call per whole block. The loop stops before a partial block,
        // so for 141 bytes it ciphers 17 blocks and leaves the last 5 bytes as they were.
        std::vector<uint8_t> blockwise = data;
        for(size_t offset = 0; offset + 8 <= size; offset += 8)
            xtea::encrypt(blockwise.data() + offset, 8, TestKey);
        xtea::encrypt(data.data(), data.size(), TestKey);
        EXPECT_EQ(data, blockwise) << size;
        // For 141 this compares the last 5 bytes with the plain text. For the other sizes the
        // range is empty and the check passes trivially.
        EXPECT_TRUE(std::equal(data.end() - size % 8, data.end(), plain.end() - size % 8)) << size;

        xtea::decrypt(data.data(), data.size(), TestKey);
        EXPECT_EQ(data, plain) << size;
    }
}

// Puts the 00 00 FF FF that ends a deflate sync flush back behind the payload before inflating.
// The explicit length 4 is needed because the literal starts with a zero byte. The default limit
// is 0x500000 - 12, the largest frame size that frameSizeFits accepts at offset 12. The output is
// copied out of the inflater's buffer, so it outlives the next call.
std::string inflateAll(FrameInflater& inflater, const std::string& payload, size_t limit = 0x4FFFF4)
{
    std::string input = payload + std::string("\0\0\xFF\xFF", 4);
    const size_t produced = inflater.inflate(reinterpret_cast<const uint8_t*>(input.data()), input.size(), limit);
    return {reinterpret_cast<const char*>(inflater.data()), produced};
}

TEST(FrameInflaterTest, CarriesStreamStateFromFrameToFrame)
{
    TestDeflater deflater;
    FrameInflater inflater;
    const std::string text = "a line that the second frame repeats word for word";
    EXPECT_EQ(inflateAll(inflater, deflater.next(text)), text);
    // The second payload is only a back-reference into the first.
    const std::string second = deflater.next(text);
    // The text is 50 bytes long, so fewer than 12 show that the deflater leaned on its history.
    // Without this check the next expectation could pass even with an inflater that forgets
    // earlier frames.
    EXPECT_LT(second.size(), 12u);
    EXPECT_EQ(inflateAll(inflater, second), text);
}

TEST(FrameInflaterTest, AcceptsOutputUpToTheLimitOnly)
{
    {
        // This pair has its own scope because the second half needs a new stream: a payload of the
        // first deflater would continue a history the new inflater has not seen.
        TestDeflater deflater;
        FrameInflater inflater;
        EXPECT_EQ(inflateAll(inflater, deflater.next(std::string(1000, 'x')), 1000), std::string(1000, 'x'));
    }
    TestDeflater deflater;
    FrameInflater inflater;
    const std::string payload = deflater.next(std::string(1001, 'x'));
    EXPECT_THROW(
        {
            try {
                inflateAll(inflater, payload, 1000);
            } catch(const stdext::exception& e) {
                EXPECT_STREQ(e.what(), "decompressed message exceeds buffer limit");
                // Rethrown so that EXPECT_THROW still sees the exception; the inner catch is there
                // only to compare the message.
                throw;
            }
        },
        stdext::exception);
}

TEST(FrameInflaterTest, RefusesCorruptDataAndTheEndOfTheStream)
{
    TestDeflater deflater;
    for(const std::string& payload : {std::string("\xFF\xFF\xFF\xFF"), deflater.finish("last words")}) {
        // A fresh inflater for each payload, so that the failure of the second cannot stem from
        // state the corrupt bytes left behind. The finished stream is otherwise well formed, yet
        // it must fail with the same message.
        FrameInflater inflater;
        try {
            inflateAll(inflater, payload);
            ADD_FAILURE() << "inflated";
        } catch(const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "failed to decompress message");
        }
    }
}

TEST(FrameInflaterTest, GrowsItsBufferAsNeededAndGivesLargeOnesBack)
{
    struct Step {
        size_t frame;
        // Expected size after both growing and trimming. The first step shows that a buffer of the
        // initial 65536 bytes is kept, although a quarter of it would hold the 1000-byte frame.
        size_t bufferAfter;
    };
    // Doubling from 64 KiB; trimmed to the frame only when a quarter of the buffer would still hold it.
    const Step steps[] = {{1000, 65536}, {1000000, 1048576}, {100000, 100000}, {300000, 400000}, {70000, 70000}};
    TestDeflater deflater;
    FrameInflater inflater;
    // The buffer carries over from step to step. 1000000 doubles 65536 up to 1048576 and stays, as
    // a quarter is only 262144. 100000 fits in that quarter, so the buffer shrinks to 100000.
    // 300000 doubles this twice to 400000, and 70000 fits in a quarter of that and shrinks it
    // again.
    for(const Step& step : steps) {
        const std::string text(step.frame, 'z');
        const size_t produced = inflateAll(inflater, deflater.next(text)).size();
        inflater.trim(produced);
        EXPECT_EQ(produced, step.frame);
        EXPECT_EQ(inflater.bufferSize(), step.bufferAfter) << step.frame;
    }
}

// Drives the receive steps without a socket: the size field through internalRecvHeader, then the frame
// straight into the input message and the decoder.
class DecodingProtocol : public Protocol {
public:
    using Protocol::frameSizeFits;
    // Hands over a size field with no body behind it, for sizes that must be refused before any
    // body is read.
    void internalRecvHeaderForTest(const std::string& field)
    {
        internalRecvHeader(reinterpret_cast<const uint8_t*>(field.data()), static_cast<uint32_t>(field.size()));
    }
    // apply leaves compression as it is, so a test that wants it has to call this as well.
    void setCompression(bool compression) { m_compression = compression; }

    // Checksum and encryption are only ever switched on here, so a protocol that already has
    // another layout cannot be brought back by a second call. Use a new object for each layout.
    void apply(const FrameLayout& layout)
    {
        if(layout.checksum)
            enableChecksum();
        if(layout.xtea) {
            enableXteaEncryption();
            setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        }
        setBigPackets(layout.bigPackets);
    }

    // The body, or "dropped: " and the reason.
    std::string decode(const std::string& frame)
    {
        // The order matters: recv begins the receive, the header step takes the size field, the
        // body is filled in behind it, and only then can decodeFrame work on the message.
        recv();
        const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
        // The size field takes two bytes, or four with big packets, so the split point depends on
        // the layout. The frame must be at least this long, because the subtraction below is
        // unsigned.
        const uint32_t width = sizeWidth();
        internalRecvHeader(bytes, width);
        m_inputMessage->fillBuffer(bytes + width, static_cast<uint32_t>(frame.size() - width));
        if(const char* dropped = decodeFrame())
            return std::string("dropped: ") + dropped;
        // Whatever headers were removed, an accepted body has to start at the same offset. The
        // read below takes all unread bytes by count, so zero bytes in the payload survive and any
        // padding left over would show in the result.
        EXPECT_EQ(m_inputMessage->getReadPos(), InputMessage::HeaderReserve);
        return m_inputMessage->getString_v2(m_inputMessage->getUnreadSize());
    }
};

class FrameLayoutTest : public testing::TestWithParam<FrameLayout> {};

// One protocol decodes all four payloads, so nothing may linger from one frame to the next. With a
// two-byte inner size, "hello" fills 7 bytes of an 8-byte block and the 300-byte payload 302 of
// 304, so the padding must be cut off exactly.
TEST_P(FrameLayoutTest, DeliversExactlyThePayload)
{
    stdext::shared_object_ptr<DecodingProtocol> protocol(new DecodingProtocol);
    protocol->apply(GetParam());
    for(const std::string& payload :
        {std::string("hello"), std::string("4444"), std::string(300, '\x7F'), std::string(1, '\0')})
        EXPECT_EQ(protocol->decode(makeFrame(GetParam(), payload)), payload);
}

// The flags stand for checksum, encryption and big packets, in that order. The lambda supplies the
// test name suffixes, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayoutTest,
                         testing::Values(FrameLayout{}, FrameLayout{true, false, false},
                                         FrameLayout{false, true, false}, FrameLayout{true, true, false},
                                         FrameLayout{true, true, true}, FrameLayout{false, false, true}),
                         [](const testing::TestParamInfo<FrameLayout>& info) { return layoutName(info.param); });

TEST(FrameDecodeTest, DropsFramesThatFailTheirChecks)
{
    struct Case {
        const char* name;
        FrameLayout layout;
        std::string frame;
        std::string result;
        // Empty when the case makes no demand on the log.
        std::string logLine;
    };
    const FrameLayout sealed{true, true, false};
    // An inner size of 9 inside one encrypted block, which holds only 6 bytes after it.
    std::string lyingBlock = littleEndian(9, 2) + std::string(6, 'a');
    // Encrypted with the protocol's own key, so decryption yields the false size intact and the
    // frame fails on that size, not on garbled data.
    xtea::encrypt(reinterpret_cast<uint8_t*>(lyingBlock.data()), 8, TestKey);
    // The 12 encrypted bytes of the second case are one and a half blocks. The last case is
    // accepted: a zero checksum field is not compared with the body, and with compression off the
    // payload is delivered as it stands.
    const Case cases[] = {
        {"wrong checksum",
         {true, false, false},
         makeFrame({true, false, false}, "body", ChecksumField::Wrong),
         "dropped: got a network message with invalid checksum",
         ""},
        {"encrypted part not whole blocks",
         {false, true, false},
         littleEndian(12, 2) + std::string(12, 'x'),
         "dropped: failed to decrypt message",
         "invalid encrypted network message 12"},
        {"inner size beyond the block",
         {false, true, false},
         littleEndian(8, 2) + lyingBlock,
         "dropped: failed to decrypt message",
         "invalid decrypted network message"},
        {"zero checksum without compression", sealed, makeFrame(sealed, "unverified", ChecksumField::Zero),
         "unverified", ""},
    };
    for(const Case& c : cases) {
        // A new capture for each case, so a line logged by an earlier case cannot satisfy a later
        // one.
        LogCapture log;
        stdext::shared_object_ptr<DecodingProtocol> protocol(new DecodingProtocol);
        protocol->apply(c.layout);
        EXPECT_EQ(protocol->decode(c.frame), c.result) << c.name;
        if(!c.logLine.empty()) {
            EXPECT_TRUE(logged(log, c.logLine)) << c.name;
        }
    }
}

TEST(FrameDecodeTest, EmptyEncryptedPartFailsTheRead)
{
    stdext::shared_object_ptr<DecodingProtocol> protocol(new DecodingProtocol);
    protocol->apply({true, true, false});
    try {
        // The frame is built without encryption and with no body, while the protocol expects
        // encryption. Zero bytes count as whole blocks, so the failure comes from reading an inner
        // size that is not there, and it is thrown instead of returned as a drop reason.
        protocol->decode(makeFrame({true, false, false}, ""));
        ADD_FAILURE() << "decoded";
    } catch(const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "InputMessage eof reached");
    }
}

TEST(FrameDecodeTest, InflatesCompressedFramesOfOneStream)
{
    stdext::shared_object_ptr<DecodingProtocol> protocol(new DecodingProtocol);
    const FrameLayout layout{true, true, true};
    protocol->apply(layout);
    protocol->setCompression(true);
    TestDeflater deflater;
    const std::string text = "compressed payload, compressed payload";
    // With compression on, a zero checksum field marks the payload as compressed. The second frame
    // refers back to the first, so the protocol has to keep one inflater across frames.
    EXPECT_EQ(protocol->decode(makeFrame(layout, deflater.next(text), ChecksumField::Zero)), text);
    EXPECT_EQ(protocol->decode(makeFrame(layout, deflater.next(text), ChecksumField::Zero)), text);
    // A verified checksum means a plain payload, compression or not.
    EXPECT_EQ(protocol->decode(makeFrame(layout, "plain")), "plain");
    // Output that would pass the buffer's cap is refused.
    const std::string huge = deflater.next(std::string(0x500000, '\0'));
    try {
        // The zeros compress to a small frame, so its outer size passes. Only the inflated length
        // of 5242880 bytes is too much, as a body starting at offset 12 leaves room for 5242868.
        protocol->decode(makeFrame(layout, huge, ChecksumField::Zero));
        ADD_FAILURE() << "inflated past the cap";
    } catch(const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "decompressed message exceeds buffer limit");
    }
}

TEST(FrameDecodeTest, OuterSizeMustBeNonZeroAndWithinTheCap)
{
    // The body starts at offset 12 whatever the headers.
    EXPECT_FALSE(DecodingProtocol::frameSizeFits(0, 12));
    EXPECT_TRUE(DecodingProtocol::frameSizeFits(1, 12));
    EXPECT_TRUE(DecodingProtocol::frameSizeFits(65535, 12));
    // 12 plus this size is exactly 0x500000, which still fits; one byte more does not.
    EXPECT_TRUE(DecodingProtocol::frameSizeFits(0x500000 - 12, 12));
    EXPECT_FALSE(DecodingProtocol::frameSizeFits(0x500000 - 11, 12));
    // Added to 12 in 32 bits this would wrap around to 11 and seem to fit.
    EXPECT_FALSE(DecodingProtocol::frameSizeFits(0xFFFFFFFF, 12));

    LogCapture log;
    stdext::shared_object_ptr<DecodingProtocol> protocol(new DecodingProtocol);
    protocol->setBigPackets(true);
    protocol->recv();
    // 0x600000 is 6291456, the number expected in the log. It needs the four-byte size field,
    // hence setBigPackets before the receive starts.
    const std::string size = littleEndian(0x600000, 4);
    protocol->internalRecvHeaderForTest(size);
    EXPECT_TRUE(logged(log, "internalRecvHeader: invalid remainingSize 6291456, reporting error"));
}

TEST(ProtocolSendTest, RefusesBodyTooLargeForItsSizeFieldAndResetsTheMessage)
{
    stdext::shared_object_ptr<Protocol> protocol(new Protocol);
    OutputMessagePtr message(new OutputMessage);
    // One byte more than 65535, the most a two-byte size field can express.
    message->addPaddingBytes(65536);
    EXPECT_THROW(protocol->send(message), stdext::exception);
    EXPECT_EQ(message->getMessageSize(), 0u);
    // Four-byte size fields hold it.
    protocol->setBigPackets(true);
    message->addPaddingBytes(65536);
    // No connection exists here, so send must neither throw nor keep the body for that reason.
    EXPECT_NO_THROW(protocol->send(message));
    EXPECT_EQ(message->getMessageSize(), 0u);
}

TEST(ProtocolKeyTest, GeneratesFreshKeys)
{
    stdext::shared_object_ptr<Protocol> protocol(new Protocol);
    protocol->setXteaKey(1, 2, 3, 4);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{1, 2, 3, 4}));
    protocol->generateXteaKey();
    // A copy, so the next call to generateXteaKey cannot change what is compared.
    const std::vector<uint32_t> first = protocol->getXteaKey();
    protocol->generateXteaKey();
    EXPECT_EQ(first.size(), 4u);
    EXPECT_NE(protocol->getXteaKey(), first);
}

TEST(ProxyResponseTest, ParsesStatusLines)
{
    struct Case {
        std::string reply;
        // 1 means the proxy accepted, -1 that it refused or its reply is unusable, and 0 that the
        // reply is still incomplete.
        int result;
        uint16_t code;
        std::string message;
    };
    // A missing reason becomes "OK" for 200 and "(no description)" for 403. Trailing blanks are
    // cut while inner ones stay. "x200" is no number, so the code is 0, but its text is still
    // reported. The last reply lacks the blank line, so code and message keep their initial
    // values.
    const Case cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 1, 200, "Connection established"},
        {"HTTP/1.1 200\r\nVia: x\r\n\r\n", 1, 200, "OK"},
        {"HTTP/1.1 407 Proxy Authentication Required \t\r\n\r\n", -1, 407, "Proxy Authentication Required"},
        {"HTTP/1.1 403\r\n\r\n", -1, 403, "(no description)"},
        {"HTTP/1.0 502 Bad   Gateway\r\n\r\n", -1, 502, "Bad   Gateway"},
        {"HTTP/1.1 x200 Odd\r\n\r\n", -1, 0, "Odd"},
        {"\r\n\r\n", -1, 0, "Malformed proxy response"},
        {"HTTP/1.1\r\n\r\n", -1, 0, "Invalid proxy status line: HTTP/1.1"},
        // 65736 cut to 16 bits would read as 200.
        {"HTTP/1.1 65736 OK\r\n\r\n", -1, 0, "Invalid proxy status line: HTTP/1.1 65736 OK"},
        {std::string(9000, 'a'), -1, 0, "Proxy response too large"},
        {"HTTP/1.1 200 OK\r\n" + std::string(9000, 'h') + "\r\n\r\n", -1, 0, "Proxy response too large"},
        // The server's first bytes may share the receive with the reply, however many they are.
        {"HTTP/1.1 200 OK\r\n\r\n" + std::string(9000, 'f'), 1, 200, "OK"},
        {"HTTP/1.1 200 OK\r\n", 0, 0, ""},
    };
    for(const Case& c : cases) {
        // The parser keeps incomplete replies between calls, so each case needs its own protocol.
        stdext::shared_object_ptr<Protocol> protocol(new Protocol);
        uint16_t code = 0;
        std::string message;
        const int result = protocol->parseProxyResponse(reinterpret_cast<const uint8_t*>(c.reply.data()),
                                                        c.reply.size(), code, message);
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_EQ(code, c.code) << c.reply;
        EXPECT_EQ(message, c.message) << c.reply;
    }
}

TEST(ProxyResponseTest, WaitsForTheBlankLineAcrossPieces)
{
    stdext::shared_object_ptr<Protocol> protocol(new Protocol);
    uint16_t code = 0;
    std::string message;
    // The cuts fall inside the reason and between the two line ends, so the blank line is only
    // found if the bytes of earlier calls are kept.
    const std::string pieces[] = {"HTTP/1.1 200 Connection", " established\r\n", "\r\n"};
    const int expected[] = {0, 0, 1};
    for(int i = 0; i < 3; ++i)
        EXPECT_EQ(protocol->parseProxyResponse(reinterpret_cast<const uint8_t*>(pieces[i].data()), pieces[i].size(),
                                               code, message),
                  expected[i]);
    EXPECT_EQ(message, "Connection established");
}

TEST(ProtocolSendTest, RefusesAMissingMessage)
{
    stdext::shared_object_ptr<Protocol> protocol(new Protocol);
    // A null message must be reported as an exception, not dereferenced.
    EXPECT_THROW(protocol->send(nullptr), stdext::exception);
}

}
