/*
 * Checks the bytes OutputMessage builds and the limits it enforces. A message starts behind a
 * 12-byte reserve: values are appended at the write position, while the checksum and size fields
 * are later put in front by moving the header position down. getBuffer gives the bytes from the
 * header position on, for as many bytes as the message size says. Refused operations are checked
 * to leave the bytes and both positions as they were, so a caller can carry on with the message.
 */
#include "messagetest.h"

#include <framework/net/outputmessage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/math.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string littleEndian32(uint32_t value)
{
    // Braces do not allow narrowing from uint32_t to int, hence the casts. The value 11 becomes 0B
    // 00 00 00.
    return bytes({static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>((value >> 16) & 0xff), static_cast<int>(value >> 24)});
}

// Runs the call, expecting it to throw the text, and checks that the message did not change.
void expectThrowsUnchanged(OutputMessage& message, const std::function<void()>& call, const std::string& text)
{
    // Copies are taken before the call, because the message itself is what the call might change.
    const std::string before = message.getBuffer();
    const uint32_t writePos = message.getWritePos();
    const uint16_t headerPos = message.getHeaderPos();
    expectThrowsText(call, text);
    EXPECT_EQ(message.getBuffer(), before);
    EXPECT_EQ(message.getWritePos(), writePos);
    EXPECT_EQ(message.getHeaderPos(), headerPos);
}

// Storage within the object's own bytes is the inline area; an address outside them means a
// separately allocated block.
bool usesInlineArea(OutputMessage& message)
{
    const auto* store = message.getDataBuffer();
    const auto* self = reinterpret_cast<const uint8_t*>(&message);
    return store >= self && store < self + sizeof(OutputMessage);
}

}

TEST(OutputMessageTest, WritesLittleEndianValuesAfterTheHeaderReserve)
{
    OutputMessage message;
    EXPECT_EQ(message.getWritePos(), 12u);
    // The values are chosen so that their low bytes come first in counting order: 1 + 2 + 4 + 8
    // bytes read as 1 to 15, and the write position ends at 12 + 15 = 27.
    message.addU8(0x01);
    message.addU16(0x0302);
    message.addU32(0x07060504);
    message.addU64(0x0f0e0d0c0b0a0908);
    EXPECT_EQ(message.getBuffer(), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(message.getMessageSize(), 15u);
    EXPECT_EQ(message.getWritePos(), 27u);
    EXPECT_EQ(message.getHeaderPos(), 12);
}

TEST(OutputMessageTest, WritesStringsAndPadding)
{
    OutputMessage message;
    // The embedded zero shows that the length field comes from the string's size, not from a
    // terminator.
    message.addString(bytes({'a', 0, 'c'}));
    message.addString("");
    message.addJustString("xy");
    message.addPaddingBytes(0, 0xaa);
    // A negative count writes nothing, just like zero.
    message.addPaddingBytes(-3, 0xaa);
    message.addPaddingBytes(2, 0xaa);
    EXPECT_EQ(message.getBuffer(), bytes({3, 0, 'a', 0, 'c', 0, 0, 'x', 'y', 0xaa, 0xaa}));
}

TEST(OutputMessageTest, StringLengthFitsItsField)
{
    OutputMessage message;
    // The longest length two bytes can hold. With its length field the message takes 2 + 65535 =
    // 65537 bytes.
    message.addString(std::string(65535, 's'));
    EXPECT_EQ(message.getMessageSize(), 65537u);
    EXPECT_EQ(message.getBuffer().substr(0, 2), bytes({0xff, 0xff}));
    expectThrowsUnchanged(
        message, [&] { message.addString(std::string(65536, 's')); }, "string length > 65535");
}

TEST(OutputMessageTest, RefusesWritesBeyondTheCap)
{
    const std::string tooLong = "OutputMessage max buffer size reached";
    OutputMessage message;
    // Writing begins at 12, so this ends 4 bytes before the cap and the addU32 below fills the
    // store exactly.
    message.addPaddingBytes(MessageBuffer::MaxSize - 16);
    message.addU32(7);
    // Each of these needs at least one byte more than is left. For setMessageSize it is the
    // reserve that tips it over: 12 + MaxSize - 11 = MaxSize + 1.
    const std::function<void()> writes[] = {
        [&] { message.addU8(1); },           [&] { message.addU64(1); },
        [&] { message.addString("x"); },     [&] { message.addJustString("x"); },
        [&] { message.addPaddingBytes(1); }, [&] { message.setMessageSize(MessageBuffer::MaxSize - 11); },
    };
    for(const auto& write : writes)
        expectThrowsUnchanged(message, write, tooLong);
    expectThrowsUnchanged(
        message, [&] { message.setWritePos(MessageBuffer::MaxSize + 1); }, "MessageBuffer max buffer size reached");
}

TEST(OutputMessageTest, ResetGivesBackOnlyLargeBlocks)
{
    OutputMessage message;
    message.addPaddingBytes(499);
    EXPECT_TRUE(usesInlineArea(message));
    message.addU8(1); // offset 511, the last inline byte
    EXPECT_TRUE(usesInlineArea(message));
    message.addU8(1);
    EXPECT_FALSE(usesInlineArea(message));

    // Brings the message to 60000 bytes, 60012 with the reserve. That stays below 64 KiB, so reset
    // keeps the block for reuse.
    message.addPaddingBytes(60000 - 501);
    message.reset();
    EXPECT_FALSE(usesInlineArea(message));
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(message.getWritePos(), 12u);

    // 100012 bytes with the reserve need a block above 64 KiB, which reset gives back.
    message.addPaddingBytes(100000);
    message.reset();
    EXPECT_TRUE(usesInlineArea(message));
    message.addU8(9);
    EXPECT_EQ(message.getBuffer(), bytes({9}));
}

TEST(OutputMessageTest, PrependsChecksumAndSizeFields)
{
    OutputMessage message;
    message.addJustString("hello");
    message.writeChecksum();
    // The order matters, since each field covers what is already there: the checksum covers the 5
    // body bytes, and the size counts 4 + 5 = 9. The header position goes from 12 to 8 and then to
    // 6.
    message.writeMessageSize(2);
    const uint32_t sum = stdext::adler32(reinterpret_cast<const uint8_t*>("hello"), 5);
    EXPECT_EQ(message.getBuffer(), bytes({9, 0}) + littleEndian32(sum) + "hello");
    EXPECT_EQ(message.getHeaderPos(), 6);
    EXPECT_EQ(message.getMessageSize(), 11u);

    // A second size field goes in front of the first and counts all 11 bytes, which leaves 2 of
    // the reserve.
    message.writeMessageSize(4);
    EXPECT_EQ(message.getBuffer().substr(0, 4), littleEndian32(11));
    EXPECT_EQ(message.getHeaderPos(), 2);
    // Nothing more fits in front of the message.
    expectThrowsUnchanged(
        message, [&] { message.writeChecksum(); }, "OutputMessage invalid header position");
}

TEST(OutputMessageTest, TwoByteSizeFieldRefusesLargerBodies)
{
    OutputMessage message;
    message.addPaddingBytes(65535);
    message.writeMessageSize(2);
    EXPECT_EQ(message.getBuffer().substr(0, 2), bytes({0xff, 0xff}));

    message.reset();
    message.addPaddingBytes(70000);
    expectThrowsUnchanged(
        message, [&] { message.writeMessageSize(2); }, "OutputMessage body too large for its size field");
    // The refusal left the message whole, so it can still be given the wider field.
    message.writeMessageSize(4);
    EXPECT_EQ(message.getBuffer().substr(0, 4), littleEndian32(70000));
}

TEST(OutputMessageTest, WritesRawBytesWithoutTheHeaderReserve)
{
    OutputMessage message;
    // Both positions go back to 0, so the text starts at the first byte of the store.
    message.setWritePos(0);
    message.setHeaderPos(0);
    message.setMessageSize(0);
    message.addJustString("CONNECT host:1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(message.getBuffer(), "CONNECT host:1 HTTP/1.1\r\n\r\n");
    expectThrowsUnchanged(
        message, [&] { message.setHeaderPos(13); }, "OutputMessage invalid header position");
}

TEST(OutputMessageTest, MessageBytesStayInsideTheStore)
{
    // Moving the write position back while the message keeps its size must not let the message's end run
    // past the store.
    OutputMessage message;
    message.addPaddingBytes(500, 1);
    message.setWritePos(12);
    message.addPaddingBytes(400, 2);
    const std::string buffer = message.getBuffer();
    // The size counts added bytes, not the span they cover: 500 + 400 = 900. The message therefore
    // ends at 912, past the 512 inline bytes, although the write position is only at 412.
    ASSERT_EQ(buffer.size(), 900u);
    EXPECT_EQ(buffer.substr(0, 400), std::string(400, '\2'));
    EXPECT_EQ(buffer.substr(400, 100), std::string(100, '\1'));
    // These bytes were never written; they come from growing the store, which fills new space with
    // zeros.
    EXPECT_EQ(buffer.substr(500), std::string(400, '\0'));

    message.setMessageSize(1000);
    EXPECT_EQ(message.getBuffer().size(), 1000u);
}
