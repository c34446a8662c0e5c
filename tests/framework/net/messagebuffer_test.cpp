/*
 * Checks where MessageBuffer keeps its bytes and how its capacity starts, grows, stops at a cap
 * and shrinks. The tests write a pattern tied to each offset, call ensure or prepare, then compare
 * the capacity and look at which bytes survived and which are zero. The parameterised cases at the
 * end give the block held, the size requested from prepare and the capacity expected after it.
 */
#include <framework/net/messagebuffer.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The byte at each offset identifies it, so moved contents can be checked.
void fillPattern(MessageBuffer& buffer, uint32_t size)
{
    // Since 7 is odd, the values repeat only after 256 bytes, so contents moved by a smaller
    // distance no longer match. Offset 0 holds 3, and offset 37 holds 262 - 256 = 6.
    for(uint32_t i = 0; i < size; ++i)
        buffer.data()[i] = static_cast<uint8_t>(i * 7 + 3);
}

bool holdsPattern(const MessageBuffer& buffer, uint32_t size)
{
    for(uint32_t i = 0; i < size; ++i)
        if(buffer.data()[i] != static_cast<uint8_t>(i * 7 + 3))
            return false;
    return true;
}

bool isZero(const MessageBuffer& buffer, uint32_t from)
{
    for(uint32_t i = from; i < buffer.capacity(); ++i)
        if(buffer.data()[i] != 0)
            return false;
    return true;
}

}

TEST(MessageBufferTest, StartsInlineAndZeroFilled)
{
    MessageBuffer buffer;
    EXPECT_EQ(buffer.capacity(), MessageBuffer::InlineSize);
    EXPECT_TRUE(isZero(buffer, 0));
    buffer.ensure(512);
    EXPECT_EQ(buffer.capacity(), 512u);
}

TEST(MessageBufferTest, GrowsByDoublingKeepingBytesAndZeroingTheRest)
{
    struct Step {
        uint32_t request;
        uint32_t capacity;
    };
    // Each row starts from the capacity the row before it left. 513 doubles 512 to 1024, and 1024
    // then fits already; 5000 is more than twice 2048, so exactly 5000 is taken.
    const Step steps[] = {{513, 1024}, {1024, 1024}, {1025, 2048}, {5000, 5000}, {5001, 10000}, {10001, 20000}};
    MessageBuffer buffer;
    fillPattern(buffer, buffer.capacity());
    uint32_t filled = buffer.capacity();
    for(const Step& step : steps) {
        buffer.ensure(step.request);
        EXPECT_EQ(buffer.capacity(), step.capacity) << "ensure(" << step.request << ")";
        EXPECT_TRUE(holdsPattern(buffer, filled));
        EXPECT_TRUE(isZero(buffer, filled));
        // Refilling the whole store makes the next step check the newly added bytes too, not just
        // the first 512.
        fillPattern(buffer, buffer.capacity());
        filled = buffer.capacity();
    }
}

TEST(MessageBufferTest, NeverGrowsBeyondTheCap)
{
    MessageBuffer buffer;
    // One byte more than 4 MiB would double the store to 8 MiB; the capacity has to come out as
    // MaxSize instead.
    buffer.ensure(4 << 20);
    buffer.ensure((4 << 20) + 1);
    EXPECT_EQ(buffer.capacity(), MessageBuffer::MaxSize);
    buffer.ensure(MessageBuffer::MaxSize);
    EXPECT_EQ(buffer.capacity(), MessageBuffer::MaxSize);
}

TEST(MessageBufferTest, RefusesBeyondTheCap)
{
    MessageBuffer buffer;
    for(auto grow : {&MessageBuffer::ensure, &MessageBuffer::prepare}) {
        try {
            (buffer.*grow)(MessageBuffer::MaxSize + 1);
            ADD_FAILURE() << "no exception";
        } catch(const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "MessageBuffer max buffer size reached");
        }
        // A refused request leaves the store as it was, so the second round starts from the same
        // state.
        EXPECT_EQ(buffer.capacity(), MessageBuffer::InlineSize);
    }
}

struct PrepareCase {
    uint32_t block;
    uint32_t request;
    uint32_t capacity;
};

class MessageBufferPrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(MessageBufferPrepareTest, GivesBackOnlyFarLargerBlocks)
{
    const PrepareCase& c = GetParam();
    MessageBuffer buffer;
    buffer.ensure(c.block);
    // Every block in the cases is at least twice the inline size, so ensure allocates exactly that
    // many bytes.
    ASSERT_EQ(buffer.capacity(), c.block);
    fillPattern(buffer, c.block);
    buffer.prepare(c.request);
    EXPECT_EQ(buffer.capacity(), c.capacity);
    // Only the shorter of the two sizes can still hold old bytes: 1024 of them when 1024 grows to
    // 3000.
    EXPECT_TRUE(holdsPattern(buffer, std::min(c.capacity, c.block)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageBufferPrepareTest,
                         testing::Values(PrepareCase{1 << 20, 200000, 200000},  // a quarter suffices: trimmed
                                         PrepareCase{1 << 20, 262144, 262144},  // exactly a quarter
                                         PrepareCase{1 << 20, 300000, 1 << 20}, // more than a quarter: kept
                                         PrepareCase{1 << 20, 400, 512},        // back to the inline area
                                         PrepareCase{65536, 100, 65536},        // 64 KiB blocks stay
                                         PrepareCase{1024, 3000, 3000}          // then grows as ensure does
                                         ));
