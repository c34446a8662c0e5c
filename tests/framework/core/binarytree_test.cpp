/*
 * Checks the reader and the writer of a marker-based tree format, first apart on literal bytes and
 * then together through a file. In these bytes 0xfe opens a node, 0xff closes it, and 0xfd makes
 * the byte after it plain data. Reader tests turn a string into a memory stream and its root node;
 * writer tests let a callback fill a tree and compare the bytes that reach the sink. Failures are
 * compared by exception text, which tells a read past a node's payload from a stream that ends too
 * early.
 */
#include "tempvfs.h"

#include <framework/core/binarytree.h>
#include <framework/core/outputbinarytree.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

BinaryTreePtr rootOf(const std::string& bytes)
{
    // Truncated bytes raise nothing here, only at the first access to the node, so the node still
    // needs the stream after this function has returned.
    return memoryStream(bytes)->getBinaryTree();
}

// The whole payload, read byte by byte.
std::string payloadOf(const BinaryTreePtr& node)
{
    // The end is found by letting getU8 throw, so a node that fails to load gives an empty string
    // as well.
    std::string payload;
    try {
        while(true)
            payload += static_cast<char>(node->getU8());
    } catch(const stdext::exception&) {
    }
    return payload;
}

// Returns a text even without an exception, so a missing failure shows up as a plain mismatch.
// Exceptions of other types pass through to the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch(const stdext::exception& e) {
        return e.what();
    }
    return "no exception";
}

// What an OutputBinaryTree writes, after the root start it opens with.
std::string written(const std::function<void(OutputBinaryTree&)>& write)
{
    FileStreamPtr sink = memoryStream("");
    // Unbuffered, so the bytes can be read from the sink without a flush.
    OutputBinaryTree tree(sink);
    write(tree);
    return cachedBytes(sink);
}

TEST(BinaryTree, ReadsPayloadWithoutChildrenAndUnescaped)
{
    BinaryTreePtr single = rootOf("\xfe\x07\xff");
    EXPECT_EQ(single->getU8(), 7);
    EXPECT_EQ(errorOf([&] { single->getU8(); }), "BinaryTree: getU8 failed");
    EXPECT_TRUE(single->getChildren().empty());

    // Each 0xfd is dropped and the byte after it kept; only the last 0xff closes the node.
    EXPECT_EQ(payloadOf(rootOf("\xfe\xfd\xfd\xfd\xfe\xfd\xff\xff")), "\xfd\xfe\xff");

    // The parent's payload goes on after the child's end, so 0xcc joins 0x01 0xaa.
    BinaryTreePtr outer = rootOf("\xfe\x01\xaa\xfe\x02\xbb\xff\xcc\xff");
    EXPECT_EQ(payloadOf(outer), "\x01\xaa\xcc");
    const std::vector<BinaryTreePtr> children = outer->getChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(payloadOf(children[0]), "\x02\xbb");
    EXPECT_TRUE(children[0]->getChildren().empty());
}

TEST(BinaryTree, ListsChildrenInFileOrderPastEscapedMarkers)
{
    // The root holds 00, an escaped fe, the first child, another escaped fe and the second child.
    // The first child holds 01, an escaped ff and a nested node with 09. Mistaking an escaped byte
    // for a marker would change the child count or the payloads.
    BinaryTreePtr root = rootOf("\xfe\x00\xfd\xfe\xfe\x01\xfd\xff\xfe\x09\xff\xff\xfd\xfe\xfe\x02\xff\xff"s);
    const std::vector<BinaryTreePtr> children = root->getChildren();
    ASSERT_EQ(children.size(), 2u);
    // Read out of order: each node finds its own bytes.
    EXPECT_EQ(payloadOf(children[1]), "\x02");
    EXPECT_EQ(payloadOf(children[0]), "\x01\xff");
    EXPECT_EQ(payloadOf(root), "\x00\xfe\xfe"s);
    ASSERT_EQ(children[0]->getChildren().size(), 1u);
    EXPECT_EQ(payloadOf(children[0]->getChildren()[0]), "\x09");
}

TEST(BinaryTree, ReadsNumbersStringsAndPointsWithinThePayload)
{
    // Payload offsets: string length at 0, "abc" at 2, the 16-bit number at 5, the 32-bit number
    // at 7, the point at 11 and "xy" at 13. Numbers are stored low byte first.
    BinaryTreePtr node = rootOf("\xfe\x03\x00\x61\x62\x63\x34\x12\x78\x56\x34\x12\x05\x07xy\xff"s);
    EXPECT_EQ(node->getString(), "abc");
    EXPECT_EQ(node->getU16(), 0x1234);
    // The three reads before used 2 + 3 + 2 = 7 bytes, so this seek lands where the reader already
    // stands.
    node->seek(7);
    EXPECT_EQ(node->getU32(), 0x12345678u);
    EXPECT_EQ(node->getPoint(), Point(5, 7));
    EXPECT_EQ(node->getString(2), "xy");
    node->seek(0);
    // Reads the first eight bytes again, 03 00 61 62 63 34 12 78, as one number.
    EXPECT_EQ(node->getU64(), 0x7812346362610003u);
}

TEST(BinaryTree, RefusesReadsPastThePayload)
{
    struct Case {
        std::string payload;
        std::function<void(BinaryTree&)> read;
        std::string error;
    };
    // Where a read is made of smaller ones, the error names the part that failed: a point fails in
    // its second getU8, a string without a full length in getU16. Seeking to the end of the
    // payload is allowed and only the next read fails; one byte further is refused. The literal
    // after \x00 is split because "a", "b" and "c" would otherwise count as hex digits.
    const std::vector<Case> cases = {
        {"\x01", [](BinaryTree& n) { n.getU16(); }, "BinaryTree: getU16 failed"},
        {"\x01\x02\x03", [](BinaryTree& n) { n.getU32(); }, "BinaryTree: getU32 failed"},
        {"1234567", [](BinaryTree& n) { n.getU64(); }, "BinaryTree: getU64 failed"},
        {"\x01", [](BinaryTree& n) { n.getPoint(); }, "BinaryTree: getU8 failed"},
        {"\x01", [](BinaryTree& n) { n.getString(); }, "BinaryTree: getU16 failed"},
        {"\x04\x00"
         "abc"s,
         [](BinaryTree& n) { n.getString(); }, "BinaryTree: getString failed: string length exceeded buffer size."},
        {"ab", [](BinaryTree& n) { n.getString(3); },
         "BinaryTree: getString failed: string length exceeded buffer size."},
        {"\xff\xff", [](BinaryTree& n) { n.getString(); },
         "BinaryTree: getString failed: string length exceeded buffer size."},
        {"ab", [](BinaryTree& n) { n.seek(3); }, "BinaryTree: seek failed"},
        {"ab", [](BinaryTree& n) { n.seek(2), n.getU8(); }, "BinaryTree: getU8 failed"},
    };
    for(const Case& c : cases) {
        std::string escaped;
        for(char byte : c.payload) {
            // The cast matters where char is signed: 0xff would be -1 there and slip through
            // unescaped. Without the escape, the payload of two 0xff bytes would close the node at
            // once.
            if(static_cast<uint8_t>(byte) >= BinaryTree::Escape)
                escaped += '\xfd';
            escaped += byte;
        }
        BinaryTreePtr node = rootOf("\xfe" + escaped + "\xff");
        EXPECT_EQ(errorOf([&] { c.read(*node); }), c.error) << c.error;
    }
}

TEST(BinaryTree, TruncatedInputRaisesTheStreamReadError)
{
    // The inputs end after the root's start, inside its payload, after an escape, and after a
    // child's end with the root still open. In the fifth the 0xff is escaped and closes nothing;
    // the last has four starts but three ends.
    const std::vector<std::string> inputs = {
        "\xfe",
        "\xfe\x01\x02",
        "\xfe\x01\xfd",
        "\xfe\x01\xfe\x02\xff",
        "\xfe\x01\xfe\x02\xfd\xff",
        "\xfe\xfe\xfe\xfe\xff\xff\xff",
    };
    for(const std::string& input : inputs) {
        BinaryTreePtr root = rootOf(input);
        const std::string expected = "in file 'memory.bin': read failed";
        EXPECT_EQ(errorOf([&] { root->getU8(); }), expected);
        EXPECT_EQ(errorOf([&] { root->getChildren(); }), expected);
        // A failed load leaves the node unloaded, so it fails the same way again.
        EXPECT_EQ(errorOf([&] { root->seek(0); }), expected);
    }
}

TEST(BinaryTree, HandlesDeepNestingWithoutRecursion)
{
    // Deep enough that a function call for each level would be likely to exhaust the stack.
    constexpr size_t depth = 1'000'000;
    const std::string opens = std::string(depth, '\xfe');
    // The root has a byte before and after the nested million, so its payload is complete only if
    // every inner end was matched.
    const std::string closed = "\xfe\x2a" + opens + std::string(depth, '\xff') + "\x2b\xff";

    BinaryTreePtr root = rootOf(closed);
    EXPECT_EQ(payloadOf(root), "\x2a\x2b");
    ASSERT_EQ(root->getChildren().size(), 1u);
    EXPECT_EQ(payloadOf(root->getChildren()[0]), "");

    // Here 1,000,001 nodes are opened and none is closed, so the scan runs into the end of the
    // stream.
    BinaryTreePtr unclosed = rootOf("\xfe" + opens);
    EXPECT_EQ(errorOf([&] { unclosed->getChildren(); }), "in file 'memory.bin': read failed");
}

TEST(OutputBinaryTree, EscapesDataBytesButNotMarkers)
{
    EXPECT_EQ(written([](OutputBinaryTree&) {}), "\xfe\x00"s);
    // The low byte 0xff comes first and gets an escape, the high byte 0x00 does not.
    EXPECT_EQ(written([](OutputBinaryTree& t) { t.addU16(0x00ff); }), "\xfe\x00\xfd\xff\x00"s);
    EXPECT_EQ(written([](OutputBinaryTree& t) { t.startNode(0xfe); }), "\xfe\x00\xfe\xfd\xfe"s);
    EXPECT_EQ(written([](OutputBinaryTree& t) { t.addString(""); }), "\xfe\x00\x00\x00"s);
    EXPECT_EQ(written([](OutputBinaryTree& t) { t.addU8(0xfc), t.addU8(0xfd); }), "\xfe\x00\xfc\xfd\xfd"s);
    // A position is written as two 16-bit numbers and a byte. A point keeps one byte for each
    // coordinate, so 0x1fe is stored as 0xfe, here behind an escape.
    EXPECT_EQ(written([](OutputBinaryTree& t) { t.addPos(0x01fd, 2, 0xff), t.addPoint(Point(0x1fe, 3)); }),
              "\xfe\x00\xfd\xfd\x01\x02\x00\xfd\xff\xfd\xfe\x03"s);
    // The second endNode closes the root that the constructor opened.
    EXPECT_EQ(written([](OutputBinaryTree& t) {
                  t.addU32(254);
                  t.startNode(5);
                  t.endNode();
                  t.endNode();
              }),
              "\xfe\x00\xfd\xfe\x00\x00\x00\xfe\x05\xff\xff"s);
    // The length prefix has 16 bits, so 65535 is the longest string it can describe.
    EXPECT_EQ(errorOf([] { written([](OutputBinaryTree& t) { t.addString(std::string(65536, 'x')); }); }),
              "too long string");
}

// A buffered tree hands the stream the same bytes as an unbuffered one, whether a write ends inside its buffer
// or runs past it several times, once it is flushed.
TEST(OutputBinaryTree, BufferedWritesTheSameBytesOnFlush)
{
    // Every byte of this needs an escape, so the 65535 taken from it below become 131070 in the
    // output.
    const std::string marked(70000, '\xfe');
    const std::vector<std::function<void(OutputBinaryTree&)>> writes = {
        [](OutputBinaryTree&) {},
        [](OutputBinaryTree& t) { t.addU16(0x00ff), t.startNode(0xfe), t.addPos(0x01fd, 2, 0xff), t.endNode(); },
        [&](OutputBinaryTree& t) { t.addString(std::string(30000, 'x')), t.addString(marked.substr(0, 65535)); },
        [](OutputBinaryTree& t) {
            // Each node takes at least 7 bytes, which makes 280000 or more in many small writes.
            // The type wraps after 255, so marker values also turn up as types.
            for(uint32_t i = 0; i < 40000; ++i) {
                t.startNode(static_cast<uint8_t>(i));
                t.addU32(i * 0x01010101u);
                t.endNode();
            }
        },
    };
    for(std::size_t i = 0; i < writes.size(); ++i) {
        FileStreamPtr sink = memoryStream("");
        OutputBinaryTree tree(sink, true);
        writes[i](tree);
        // The sink is compared while the tree still exists, so the flush has to deliver
        // everything.
        tree.flush();
        EXPECT_EQ(cachedBytes(sink), written(writes[i])) << "writes " << i;
    }
}

using BinaryTreeFileTest = TempVfs;

TEST_F(BinaryTreeFileTest, RoundTripsATreeThroughAFile)
{
    // Mixes the three marker values with their neighbour 0xfc and a zero byte; the s suffix keeps
    // the text from ending at that zero.
    const std::string marked = "\xfd\xfe\xff plain \x00\xfc"s;
    FileStreamPtr out = openWrite("tree.bin");
    out->cache();
    out->addU32(0xfefefefe); // a plain header before the tree
    {
        OutputBinaryTree tree(out);
        tree.addU32(0xfffefdfc);
        tree.addString(marked);
        for(uint8_t type : {0xfd, 0xfe, 0xff}) {
            tree.startNode(type);
            tree.addPos(0xfeff, 0xfdfe, 0xff);
            tree.startNode(1);
            tree.addPoint(Point(0xff, 0xfe));
            // Raw bytes get no length prefix, so the reader below has to pass the size to
            // getString.
            tree.write(reinterpret_cast<const uint8_t*>(marked.data()), marked.size());
            tree.endNode();
            tree.endNode();
        }
        tree.endNode();
    }
    out->flush();
    out->close();

    for(bool cached : {false, true}) {
        FileStreamPtr in = openRead("tree.bin");
        if(cached)
            in->cache();
        // The header went straight to the stream without escapes and must be read first, as the
        // tree begins at the stream's current position.
        EXPECT_EQ(in->getU32(), 0xfefefefeu);
        BinaryTreePtr root = in->getBinaryTree();
        // Children are fetched before the payload is read, which must not move the node's read
        // position.
        const std::vector<BinaryTreePtr> children = root->getChildren();
        ASSERT_EQ(children.size(), 3u);
        // The type byte 0 that the writer gave the root when it was constructed.
        EXPECT_EQ(root->getU8(), 0);
        EXPECT_EQ(root->getU32(), 0xfffefdfcu);
        EXPECT_EQ(root->getString(), marked);
        for(uint8_t type : {0xfd, 0xfe, 0xff}) {
            // The types run from 0xfd to 0xff in writing order, which gives the indexes 0 to 2.
            const BinaryTreePtr& child = children[type - 0xfd];
            EXPECT_EQ(child->getU8(), type);
            EXPECT_EQ(child->getU16(), 0xfeff);
            EXPECT_EQ(child->getU16(), 0xfdfe);
            EXPECT_EQ(child->getU8(), 0xff);
            const std::vector<BinaryTreePtr> grandchildren = child->getChildren();
            ASSERT_EQ(grandchildren.size(), 1u);
            EXPECT_EQ(grandchildren[0]->getU8(), 1);
            EXPECT_EQ(grandchildren[0]->getPoint(), Point(0xff, 0xfe));
            EXPECT_EQ(grandchildren[0]->getString(static_cast<uint16_t>(marked.size())), marked);
            EXPECT_EQ(errorOf([&] { grandchildren[0]->getU8(); }), "BinaryTree: getU8 failed");
        }
    }
}

}
