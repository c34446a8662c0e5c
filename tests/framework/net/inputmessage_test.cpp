/*
 * Checks that an InputMessage keeps its read position, message size and store in step, also when a
 * call is refused. By default a message starts 12 bytes into the store, behind room for headers,
 * and the inline store holds 512 bytes, so many limits below come from 12 + size against 512 or
 * MaxSize. setBuffer() loads a message and puts the read position back at its start, which lets
 * one object serve several checks in a row. The last test has to run in a child process, since it
 * ends the program.
 */
#include "messagetest.h"

#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/math.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// Runs the call, expecting it to throw the text, and checks that the message did not move.
void expectThrowsUnchanged(InputMessage& message, const std::function<void()>& call, const std::string& text)
{
    // Both are taken before the call, so a method that moves first and checks afterwards is
    // caught.
    const int readSize = message.getReadSize();
    const uint32_t messageSize = message.getMessageSize();
    expectThrowsText(call, text);
    EXPECT_EQ(message.getReadSize(), readSize);
    EXPECT_EQ(message.getMessageSize(), messageSize);
}

void expectEof(InputMessage& message, const std::function<void()>& call)
{
    expectThrowsUnchanged(message, call, "InputMessage eof reached");
}

}

TEST(InputMessageTest, FreshMessageIsEmpty)
{
    InputMessage message;
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(message.getReadPos(), 12u);
    EXPECT_EQ(message.getUnreadSize(), 0);
    expectEof(message, [&] { message.getU8(); });
}

TEST(InputMessageTest, ReadsLittleEndianValues)
{
    InputMessage message;
    // Fifteen bytes cover the widths 1 + 2 + 4 + 8, and no value repeats, so a swapped or skipped
    // byte shows in a result.
    message.setBuffer(
        bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
    EXPECT_EQ(message.getU8(), 0x01);
    EXPECT_EQ(message.getU16(), 0x0302);
    EXPECT_EQ(message.getU32(), 0x07060504u);
    EXPECT_EQ(message.getU64(), 0x0f0e0d0c0b0a0908u);
    EXPECT_EQ(message.getReadSize(), 15);
    EXPECT_TRUE(message.eof());
}

TEST(InputMessageTest, ReadsStopAtTheEndOfTheMessage)
{
    InputMessage message;
    message.setBuffer("abc");
    for(int i = 0; i < 3; ++i)
        message.getU8();
    expectEof(message, [&] { message.getU8(); });

    // Each read one byte short of its width fails and leaves the message as it was.
    const std::function<void(InputMessage&)> reads[] = {
        [](InputMessage& m) { m.getU16(); },       [](InputMessage& m) { m.getU32(); },
        [](InputMessage& m) { m.getU64(); },       [](InputMessage& m) { m.peekU16(); },
        [](InputMessage& m) { m.peekU32(); },      [](InputMessage& m) { m.peekU64(); },
        [](InputMessage& m) { m.getDouble(); },    [](InputMessage& m) { m.getString_v2(2); },
        [](InputMessage& m) { m.readChecksum(); },
    };
    // One entry for each read above, in the same order. getDouble() needs 5: a precision byte and
    // four value bytes.
    const int widths[] = {2, 4, 8, 2, 4, 8, 5, 2, 4};
    for(std::size_t i = 0; i < std::size(reads); ++i) {
        message.setBuffer(std::string(widths[i] - 1, 'x'));
        expectEof(message, [&] { reads[i](message); });
    }
}

TEST(InputMessageTest, PeekDoesNotMove)
{
    InputMessage message;
    message.setBuffer(bytes({0x34, 0x12, 0x78, 0x56, 0, 0, 0, 0}));
    EXPECT_EQ(message.peekU8(), 0x34);
    EXPECT_EQ(message.peekU16(), 0x1234);
    EXPECT_EQ(message.peekU32(), 0x56781234u);
    // Equal to the 32-bit value because the upper four bytes are zero.
    EXPECT_EQ(message.peekU64(), 0x56781234u);
    EXPECT_EQ(message.getReadSize(), 0);
    EXPECT_EQ(message.getU16(), 0x1234);
}

TEST(InputMessageTest, SkipPastTheEndFailsOnlyTheNextRead)
{
    InputMessage message;
    message.setBuffer("abcd");
    message.skipBytes(10);
    EXPECT_TRUE(message.eof());
    // The skip itself is not checked: 4 - 10 leaves a negative rest, so this size has to be
    // signed.
    EXPECT_EQ(message.getUnreadSize(), -6);
    expectEof(message, [&] { message.getU8(); });
    // Even a read of no bytes fails once the position lies beyond the end.
    expectEof(message, [&] { message.getString_v2(0); });
}

TEST(InputMessageTest, ReadsStrings)
{
    InputMessage message;
    // A 16-bit length of 3 with its bytes, a length of 0, then two bytes without a length for
    // getString_v2().
    message.setBuffer(bytes({3, 0, 'a', 0, 'c', 0, 0, 'x', 'y'}));
    EXPECT_EQ(message.getString(), bytes({'a', 0, 'c'}));
    EXPECT_EQ(message.getString(), "");
    EXPECT_EQ(message.getString_v2(2), "xy");
    EXPECT_TRUE(message.eof());
}

TEST(InputMessageTest, RefusesStringLongerThanTheRest)
{
    InputMessage message;
    message.setBuffer(bytes({5, 0, 'a', 'b', 'c', 'd'}));
    // The length field itself can be read, but the failure must give its two bytes back too.
    expectEof(message, [&] { message.getString(); });
    message.setBuffer(bytes({0xff, 0xff}));
    expectEof(message, [&] { message.getString(); });
    message.setBuffer("ab");
    // Position 12 plus 0xffffffff wraps to 11 in 32 bits, so a check that adds the two would let
    // this pass.
    expectEof(message, [&] { message.getString_v2(0xffffffffu); });
}

TEST(InputMessageTest, ReadsScaledDecimals)
{
    struct Case {
        uint8_t precision;
        uint32_t value;
        double expected;
    };
    // The value is offset by 0x7FFFFFFF and divided by ten to the power of the precision: 12345 /
    // 100 is 123.45, and 5 below the offset at precision 1 is -0.5. For 0xFFFFFFFF the difference
    // 0x80000000 counts as a signed 32-bit number, hence the negative result.
    const Case cases[] = {
        {2, 0x7FFFFFFFu + 12345, 123.45}, {0, 0x7FFFFFFF, 0.0},      {3, 0, -2147483.647},
        {0, 0xFFFFFFFF, -2147483648.0},   {1, 0x7FFFFFFF - 5, -0.5},
    };
    for(const Case& c : cases) {
        InputMessage message;
        message.setBuffer(bytes({c.precision, static_cast<int>(c.value & 0xff), static_cast<int>((c.value >> 8) & 0xff),
                                 static_cast<int>((c.value >> 16) & 0xff), static_cast<int>(c.value >> 24)}));
        EXPECT_DOUBLE_EQ(message.getDouble(), c.expected) << int{c.precision} << " " << c.value;
        EXPECT_TRUE(message.eof());
    }
}

TEST(InputMessageTest, ChecksumCoversTheUnreadBytesAfterIt)
{
    const std::string body = "some body bytes";
    const uint32_t sum = stdext::adler32(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    const std::string field = bytes({static_cast<int>(sum & 0xff), static_cast<int>((sum >> 8) & 0xff),
                                     static_cast<int>((sum >> 16) & 0xff), static_cast<int>(sum >> 24)});
    InputMessage message;
    message.setBuffer(field + body);
    EXPECT_TRUE(message.readChecksum());
    // Only the field is consumed; the bytes it covers are still there to read.
    EXPECT_EQ(message.getReadSize(), 4);
    EXPECT_EQ(message.getString_v2(static_cast<uint32_t>(body.size())), body);

    std::string altered = field + body;
    // One flipped bit in the last byte shows that the sum reaches the end. A mismatch answers
    // false and does not throw.
    altered.back() ^= 1;
    message.setBuffer(altered);
    EXPECT_FALSE(message.readChecksum());

    message.setBuffer(bytes({1, 0, 0, 0}));
    EXPECT_TRUE(message.readChecksum()); // nothing after it: Adler-32 of no bytes
}

TEST(InputMessageTest, HeaderSizeMovesBothPositions)
{
    InputMessage message;
    // The header position is 12 minus the header size, and the read position goes with it: 12
    // gives 0, 4 gives 8. A size of 13 would start before the store and is refused without a move.
    message.setHeaderSize(12);
    EXPECT_EQ(message.getHeaderPos(), 0);
    EXPECT_EQ(message.getReadPos(), 0u);
    message.setHeaderSize(4);
    EXPECT_EQ(message.getHeaderPos(), 8);
    EXPECT_EQ(message.getReadPos(), 8u);
    expectThrowsText([&] { message.setHeaderSize(13); }, "InputMessage invalid header size");
    EXPECT_EQ(message.getHeaderPos(), 8);
}

TEST(InputMessageTest, FillsAFrameInPiecesAsTheReaderConsumesIt)
{
    // The way a frame reader uses it: the size field lands in the header reserve, then the body after it.
    InputMessage message;
    // Both positions go to 10, so the two size bytes fill 10 and 11 and the body starts at 12.
    message.setHeaderSize(2);
    const uint8_t size[] = {0x58, 0x02}; // 600
    message.fillBuffer(size, 2);
    EXPECT_EQ(message.getU16(), 600);
    std::string body(600, '\0');
    for(std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i);
    // The body ends at 12 + 600, past the inline store, so room is made before it arrives. The
    // size field already read stays part of the message, which makes 602 bytes from position 10.
    message.prepareBuffer(600);
    message.fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), 600);
    EXPECT_EQ(message.getMessageSize(), 602u);
    EXPECT_GE(message.getCapacity(), 612u);
    // Filling writes at the read position without moving it, so the body can be read at once.
    EXPECT_EQ(message.getReadPos(), 12u);
    EXPECT_EQ(message.getString_v2(600), body);
    EXPECT_TRUE(message.eof());
}

TEST(InputMessageTest, FillBeforeTheEndKeepsTheMessageInsideTheStore)
{
    InputMessage message;
    message.setBuffer(std::string(100, 'a'));
    const std::string more(450, 'b');
    // The fill goes in at position 12 and ends at 462, inside the 512 bytes, but the message size
    // grows by the full 450. The message then ends at 12 + 550 = 562, so the store has to follow
    // the message size and not the end of the fill.
    message.fillBuffer(reinterpret_cast<const uint8_t*>(more.data()), 450);
    EXPECT_EQ(message.getMessageSize(), 550u);
    EXPECT_GE(message.getCapacity(), message.getHeaderPos() + message.getMessageSize());
    message.getU32();
    // After the four bytes read and the 4-byte field, the sum runs over the remaining 542 bytes,
    // up to the end of the message.
    EXPECT_FALSE(message.readChecksum());
}

TEST(InputMessageTest, ZlibFooterFollowsTheMessage)
{
    InputMessage message;
    message.setBuffer("ab");
    message.addZlibFooter();
    EXPECT_EQ(message.getMessageSize(), 6u);
    // The marker 00 00 ff ff that ends a zlib sync flush comes after the last byte and counts in
    // the message size.
    EXPECT_EQ(message.getString_v2(6), bytes({'a', 'b', 0, 0, 0xff, 0xff}));
}

TEST(InputMessageTest, RefusesToGrowBeyondTheCap)
{
    const std::string tooLong = "InputMessage max buffer size reached";
    InputMessage message;
    const uint8_t byte = 0;
    // The 12-byte reserve counts towards the cap: 12 + MaxSize - 11 is one byte over.
    expectThrowsUnchanged(
        message, [&] { message.setBuffer(std::string(MessageBuffer::MaxSize - 11, 'x')); }, tooLong);
    expectThrowsUnchanged(
        message, [&] { message.prepareBuffer(MessageBuffer::MaxSize - 11); }, tooLong);
    expectThrowsUnchanged(
        message, [&] { message.checkWrite(MessageBuffer::MaxSize + 1); }, tooLong);

    // The largest message that fits. With the read position moved to its end, a single further
    // byte must be refused.
    message.setBuffer(std::string(MessageBuffer::MaxSize - 12, 'x'));
    message.skipBytes(MessageBuffer::MaxSize - 12);
    expectThrowsUnchanged(
        message, [&] { message.fillBuffer(&byte, 1); }, tooLong);
    expectThrowsUnchanged(
        message, [&] { message.addZlibFooter(); }, tooLong);

    // A read position near 4 GiB: the end of the fill must not wrap around to a small offset.
    const uint8_t chunk[32] = {};
    message.reset();
    // 12 plus this skip is 0xfffffff0. Adding the 32 bytes of the chunk gives 0x100000010, which
    // in 32 bits is 0x10 and would pass for an end well inside the store.
    message.skipBytes(0xfffffff0u - 12);
    expectThrowsUnchanged(
        message, [&] { message.fillBuffer(chunk, sizeof(chunk)); }, tooLong);
}

TEST(InputMessageTest, MessageSizeStaysInsideTheStore)
{
    InputMessage message;
    message.setBuffer(std::string(20, 'x'));
    message.setMessageSize(8);
    EXPECT_EQ(message.getUnreadSize(), 8);
    // Setting the size does not grow the store: 12 + 501 is one past the 512 bytes, while 500 fits
    // exactly.
    expectThrowsUnchanged(
        message, [&] { message.setMessageSize(501); }, "InputMessage max buffer size reached");
    message.setMessageSize(500);
    EXPECT_EQ(message.getUnreadSize(), 500);
}

TEST(InputMessageTest, SettersKeepTheWholeMessageInTheStore)
{
    // Each sequence once left a message longer than its store, and the checksum then summed bytes past it.
    // The message is a checksum field over the bytes after it, as the setters leave them.
    struct Case {
        const char* name;
        std::string covered; // what the setters leave after the field
        uint32_t given;      // how much of it goes in with setBuffer
        std::function<void(InputMessage&)> setters;
    };
    const Case cases[] = {
        // A large block is given back to the inline area while its message is still unread.
        {"prepare after a large message", std::string(70000, 'x'), 70000, [](InputMessage& m) { m.prepareBuffer(0); }},
        // A shorter header moves the end of a store-filling message 12 bytes on, past the inline area; the
        // store grows, and those 12 bytes are zero.
        {"shorter header after a full store", std::string(496, 'y') + std::string(12, '\0'), 496,
         [](InputMessage& m) {
             // The start moves to 0, the size becomes the whole 512 bytes, then the start returns
             // to 12 and the end lands at 524. Positions 512 to 523 are the 12 zeros expected
             // after the 4-byte field and the 496 y's.
             m.setHeaderSize(12);
             m.setMessageSize(MessageBuffer::InlineSize);
             m.setHeaderSize(0);
         }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Computed over what the setters should leave, not over what setBuffer() is given.
        const uint32_t sum = stdext::adler32(reinterpret_cast<const uint8_t*>(c.covered.data()), c.covered.size());
        InputMessage message;
        message.setBuffer(bytes({static_cast<int>(sum & 0xff), static_cast<int>((sum >> 8) & 0xff),
                                 static_cast<int>((sum >> 16) & 0xff), static_cast<int>(sum >> 24)}) +
                          c.covered.substr(0, c.given));
        c.setters(message);
        // Fatal on failure, so a message longer than its store stops the test before
        // readChecksum() sums past the end.
        ASSERT_LE(message.getHeaderPos() + message.getMessageSize(), message.getCapacity());
        EXPECT_TRUE(message.readChecksum());
        EXPECT_EQ(message.getString_v2(static_cast<uint32_t>(c.covered.size())), c.covered);
        EXPECT_TRUE(message.eof());
    }
}

// The call on a destroyed object is the fault under test: the sanitizer must not report it first.
__attribute__((no_sanitize("vptr"))) void fillDestroyed(InputMessage* message, const uint8_t* data, uint32_t size)
{
    message->fillBuffer(data, size);
}

TEST(InputMessageDeathTest, FillOfADestroyedMessageEndsTheProgram)
{
    // Raw storage outlives the object in it, so after the explicit destructor call the memory is
    // still there for fillBuffer() to examine.
    alignas(InputMessage) unsigned char storage[sizeof(InputMessage)];
    auto* message = new(storage) InputMessage;
    message->~InputMessage();
    const uint8_t data[] = {1, 2, 3};
    // The statement runs in a child process, which must exit with 255. The report shows m_magic as
    // zero, the state the destructor leaves, and then the first 64 bytes of the object as hex
    // pairs.
    EXPECT_EXIT(
        {
            // The report goes to standard output; the death test reads standard error.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            fillDestroyed(message, data, 3);
        },
        testing::ExitedWithCode(255),
        "FATAL ERROR: \\[InputMessage::fillBuffer\\] CORRUPTION DETECTED\\. this=0x[0-9a-f]+ m_magic=0x00000000 "
        "expected=0x[0-9a-f]{8} incomingBuffer=0x[0-9a-f]+ incomingSize=3\nfirst 64 bytes of \\*this: "
        "([0-9a-f]{2} ){64}");
}
