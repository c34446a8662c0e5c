/*
 * Checks FileStream over memory buffers and over real files in the TempVfs fixture's directory.
 * Numbers are stored with the low byte first and strings follow a two-byte length; expected bytes
 * are spelled out so that the stored format itself is fixed, not just a round trip. Errors come as
 * stdext::exception with the file's name in most messages, "memory.bin" for the memory streams.
 * File tests write, flush and close before looking at the disk, and also cover moving a stream
 * into its memory cache and outliving the file system.
 */
#include "tempvfs.h"

#include <framework/core/binarytree.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace std::string_literals;

namespace {

// Compares the whole message, so a different wording fails the test. An exception of another type
// isn't caught here and passes on to the test framework.
void expectError(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch(const stdext::exception& e) {
        EXPECT_EQ(e.what(), text);
    }
}

using FileStreamTest = TempVfs;

TEST(MemoryStream, ReadsNumbersLittleEndianAndKeepsPositionOnShortRead)
{
    // The 15 bytes are read in steps of 1, 2, 4 and 8, so each value starts where the one before
    // it ended.
    FileStreamPtr stream = memoryStream("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"s);
    EXPECT_EQ(stream->getU8(), 0x01);
    EXPECT_EQ(stream->getU16(), 0x0302);
    EXPECT_EQ(stream->getU32(), 0x07060504u);
    EXPECT_EQ(stream->getU64(), 0x0f0e0d0c0b0a0908u);
    EXPECT_TRUE(stream->eof());

    FileStreamPtr three = memoryStream("\xaa\xbb\xcc");
    EXPECT_EQ(three->getU16(), 0xbbaa);
    // One byte is left where two are needed. The failed read takes nothing, so the position stays
    // at 2 and the last byte can still be read.
    expectError([&] { three->getU16(); }, "in file 'memory.bin': read failed");
    EXPECT_EQ(three->tell(), 2u);
    EXPECT_EQ(three->getU8(), 0xcc);
}

TEST(MemoryStream, SeeksUpToItsSizeOnly)
{
    FileStreamPtr stream = memoryStream("abcd");
    // The size itself is a valid position, the end; one past it is refused.
    stream->seek(stream->size());
    EXPECT_TRUE(stream->eof());
    expectError([&] { stream->seek(5); }, "in file 'memory.bin': seek failed");
    stream->seek(1);
    // 1 + 2 = 3 puts the stream on "d". Reading that reaches the end, so skipping even one more
    // byte fails.
    stream->skip(2);
    EXPECT_EQ(stream->getU8(), 'd');
    expectError([&] { stream->skip(1); }, "in file 'memory.bin': seek failed");
}

TEST(MemoryStream, ReadCopiesWholeBlocksOnly)
{
    FileStreamPtr stream = memoryStream("xy0123456789");
    stream->skip(2);
    char buffer[40] = {};
    // Ten bytes are left and blocks are four bytes long, so two blocks are copied and the position
    // moves to 2 + 8 = 10. The remaining "89" makes no whole block and stays unread.
    EXPECT_EQ(stream->read(buffer, 4, 10), 2u);
    EXPECT_EQ(std::string(buffer), "01234567");
    EXPECT_EQ(stream->tell(), 10u);
    EXPECT_EQ(stream->read(buffer, 4, 10), 0u);
    stream->seek(12);
    EXPECT_EQ(stream->read(buffer, 1, 1), 0u);
}

TEST(MemoryStream, ReadsLengthPrefixedStringsWithinBounds)
{
    // The literal is split because the hex escape before "abc" would otherwise take in those
    // letters as digits.
    FileStreamPtr stream = memoryStream("\x00\x00\x03\x00"
                                        "abc\x05\x00xy"s);
    EXPECT_EQ(stream->getString(), "");
    EXPECT_EQ(stream->tell(), 2u);
    EXPECT_EQ(stream->getString(), "abc");
    // The length says 5 but only "xy" follows.
    expectError([&] { stream->getString(); }, "in file 'memory.bin': read failed");

    // The length bytes 00 20 mean 8192. With 9000 bytes behind them the data would be sufficient,
    // so it is the limit on string length that refuses it, after the two length bytes have been
    // read.
    FileStreamPtr huge = memoryStream("\x00\x20"s + std::string(9000, 'a'));
    expectError([&] { huge->getString(); }, "in file 'memory.bin': read failed because string is too big");
    EXPECT_EQ(huge->tell(), 2u);
}

TEST(MemoryStream, RefusesNodeStartOtherThanFE)
{
    expectError([] { memoryStream("\x05")->getBinaryTree(); }, "failed to read node start (getBinaryTree): 5");
    expectError([] { memoryStream("")->getBinaryTree(); }, "in file 'memory.bin': read failed");
}

TEST(MemoryStream, WritesOverwriteAndGrowTheBuffer)
{
    FileStreamPtr stream = memoryStream("");
    stream->addU32(0x01020304);
    stream->seek(0);
    // The lowest byte comes first, so this replaces the 04 and leaves the other three in place.
    stream->addU8(9);
    EXPECT_EQ(cachedBytes(stream), "\x09\x03\x02\x01");
    // Back to the end, so that the following writes extend the buffer instead of overwriting it.
    stream->seek(4);
    stream->addU64(0x1122334455667788);
    stream->addString("hi");
    // Writes the start marker FE and then the type byte as it is, here also FE, without an escape
    // byte in front.
    stream->startNode(0xFE);
    stream->endNode();
    EXPECT_EQ(cachedBytes(stream), "\x09\x03\x02\x01\x88\x77\x66\x55\x44\x33\x22\x11\x02\x00hi\xfe\xfe\xff"s);
}

TEST(MemoryStream, RefusesTooLongStringBeforeWriting)
{
    FileStreamPtr stream = memoryStream("");
    // The length field has two bytes and can't hold 65536. The check comes before the length is
    // written, so a refused string leaves no trace; 65535 fits and takes 65537 bytes with its
    // length.
    expectError([&] { stream->addString(std::string(65536, 'x')); }, "in file 'memory.bin': too long string");
    EXPECT_EQ(stream->size(), 0u);
    stream->addString(std::string(65535, 'x'));
    EXPECT_EQ(stream->size(), 65537u);
}

TEST_F(FileStreamTest, RoundTripsThroughFileModeAndCachesMidway)
{
    FileStreamPtr out = openWrite("numbers.bin");
    out->addU8(0xfe);
    out->addU16(0xfdff);
    out->addU32(0xdeadbeef);
    out->addU64(0x0102030405060708);
    out->addString("text");
    out->write("raw", 3);
    out->flush();
    out->close();
    EXPECT_EQ(diskBytes("numbers.bin"), "\xfe\xff\xfd\xef\xbe\xad\xde\x08\x07\x06\x05\x04\x03\x02\x01\x04\x00textraw"s);

    FileStreamPtr in = openRead("numbers.bin");
    // 1 + 2 + 4 + 8 bytes of numbers, 2 + 4 for the string and 3 raw bytes.
    EXPECT_EQ(in->size(), 24u);
    EXPECT_EQ(in->getU8(), 0xfe);
    EXPECT_EQ(in->getU16(), 0xfdff);
    // Switching to memory in mid-read must keep the position, so the next number is still found at
    // byte 3.
    in->cache();
    EXPECT_EQ(in->tell(), 3u);
    EXPECT_EQ(in->getU32(), 0xdeadbeef);
    EXPECT_EQ(in->getU64(), 0x0102030405060708u);
    EXPECT_EQ(in->getString(), "text");
    char raw[4] = {};
    EXPECT_EQ(in->read(raw, 3, 1), 1u);
    EXPECT_STREQ(raw, "raw");
    EXPECT_TRUE(in->eof());
}

TEST_F(FileStreamTest, FileModeReportsReadsPastTheEnd)
{
    putDiskBytes("short.bin", "\x01\x02\x03");
    FileStreamPtr in = openRead("short.bin");
    EXPECT_EQ(in->getU16(), 0x0201);
    EXPECT_THROW(in->getU16(), stdext::exception);
    // Set explicitly, so the next check doesn't depend on where the failed read left the position.
    in->seek(3);
    EXPECT_TRUE(in->eof());
    try {
        in->getU8();
        ADD_FAILURE() << "read past the end";
    } catch(const stdext::exception& e) {
        // Only the start is compared, as the message may go on with further detail.
        EXPECT_EQ(std::string(e.what()).rfind("in file 'short.bin': read failed", 0), 0u) << e.what();
    }
    char buffer[8];
    in->seek(1);
    // Two bytes are left, which is one block of two out of the four asked for.
    EXPECT_EQ(in->read(buffer, 2, 4), 1u);
}

TEST_F(FileStreamTest, CachedWriterFlushesItsBufferAtTheStart)
{
    FileStreamPtr out = openWrite("map.bin");
    // From here on writes go to memory, which allows going back to overwrite a byte; the file on
    // disk stays empty until flush.
    out->cache();
    out->addU32(0x01020304);
    out->seek(0);
    out->addU8(9);
    EXPECT_EQ(diskBytes("map.bin"), "");
    out->flush();
    out->close();
    EXPECT_EQ(diskBytes("map.bin"), "\x09\x03\x02\x01");
}

TEST_F(FileStreamTest, RefusesToFlushReadOnlyStreams)
{
    putDiskBytes("data.bin", "abc");
    // A memory stream has no file to write to and is refused with the same message as a file
    // opened for reading.
    expectError([&] { openRead("data.bin")->flush(); }, "in file 'data.bin': filestream is not writeable");
    expectError([] { memoryStream("abc")->flush(); }, "in file 'memory.bin': filestream is not writeable");
}

TEST_F(FileStreamTest, OutlivesTheFileSystemWithoutTouchingItsHandle)
{
    putDiskBytes("late.bin", "abc");
    // Two streams, because closing and destroying are separate ways to give up a handle after the
    // file system has gone.
    FileStreamPtr closedLater = openRead("late.bin");
    FileStreamPtr destroyedLater = openRead("late.bin");
    // This ends the file system while both streams are open; from here on their handles must not
    // be used.
    PHYSFS_deinit();
    closedLater->close();
    expectError([&] { closedLater->getU8(); }, "in file 'late.bin': file is closed");
    destroyedLater.reset();
    // Brings the file system back for whatever runs after this test body.
    mount();
}

}
