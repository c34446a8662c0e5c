/*
 * Checks how KRML nodes are turned back into text, and that the text parses to the same values.
 * Trees are built by hand, written with emit or KRMLEmitter::emitNode, and compared with exact
 * strings; the round-trip test feeds the result to parseText and compares values as well as a
 * second emit. The last test covers how KRMLException puts source and line into its message.
 */
#include <framework/document/krmldocument.h>
#include <framework/document/krmlemitter.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

KRMLDocumentPtr parseText(const std::string& text)
{
    std::istringstream in(text);
    return KRMLDocument::parse(in, "emit.krml");
}

}

TEST(KRMLEmitter, WritesWindowExample)
{
    const KRMLDocumentPtr doc = KRMLDocument::create();
    const KRMLNodePtr window = KRMLNode::create("Window");
    window->addChild(KRMLNode::create("id", "main"));
    const KRMLNodePtr icon = KRMLNode::create("icon", true);
    icon->setNull(true);
    window->addChild(icon);
    // Adds an item without a tag, which is written with a leading dash.
    window->writeIn("first");
    window->addChild(KRMLNode::create("text", "Hello\n\nworld\n"));
    doc->addChild(window);

    EXPECT_EQ(doc->emit(), "Window\n"
                           "  id: main\n"
                           "  icon: ~\n"
                           "  - first\n"
                           "  text: |\n"
                           "    Hello\n"
                           "    \n"
                           "    world\n");
    // A document ends its text with one newline that a node alone leaves out, so the last
    // character is cut before comparing.
    EXPECT_EQ(window->emit(), doc->emit().substr(0, doc->emit().size() - 1));
    // The second argument is the depth: 2 levels of two spaces give the four spaces here.
    EXPECT_EQ(KRMLEmitter::emitNode(icon, 2), "    icon: ~");
}

TEST(KRMLEmitter, WritesOneNode)
{
    struct Case {
        KRMLNodePtr node;
        std::string text;
    };
    // The null flag is set after the value, so a node can hold both; the case with value x and the
    // flag set shows that null wins and ~ is written.
    const auto make = [](const std::string& tag, const std::string& value, bool unique = true, bool null = false) {
        const KRMLNodePtr node = KRMLNode::create(tag, unique);
        node->setValue(value);
        node->setNull(null);
        return node;
    };
    // The block mark records the newlines at the end of the value: |- for none, | for one, |+ for
    // more. The last newline itself is not part of a single node's text, so "a\n\n" gives |+, the
    // line a and one indented empty line.
    const Case cases[] = {
        {make("tag", "", false), "tag"},
        {make("tag", ""), "tag:"},
        {make("", "", false, true), "- ~"},
        {make("tag", "x", true, true), "tag: ~"},
        {make("tag", "a b: c // d"), "tag: a b: c // d"},
        {make("", "a"), "- a"},
        {make("tag", "a\nb"), "tag: |-\n  a\n  b"},
        {make("tag", "a\n"), "tag: |\n  a"},
        {make("tag", "a\n\n"), "tag: |+\n  a\n  "},
        {make("tag", "\n  x\r\n"), "tag: |\n  \n    x\r"},
        // A value in quotes is written as the text it stands for.
        {make("tag", "\"plain\""), "tag: plain"},
        {make("tag", "\"\""), "tag:"},
        // Text that would not read back as written goes in quotes.
        {make("tag", "  a"), "tag: \"  a\""},
        {make("tag", "a\t"), "tag: \"a\\t\""},
        {make("tag", "\"~\""), "tag: \"~\""},
        {make("tag", "\"[a, b]\""), "tag: \"[a, b]\""},
        {make("tag", "\"|\""), "tag: \"|\""},
        {make("tag", "a\\b"), "tag: \"a\\\\b\""},
        {make("tag", "say \\\"hi\\\""), "tag: \"say \\\\\\\"hi\\\\\\\"\""},
        {make("tag", "\"[a\\nb]\""), "tag: \"[a\\nb]\""},
        {make("tag", "\"\\\"a\\nb\\\"\""), "tag: \"\\\"a\\nb\\\"\""},
    };
    for(const Case& c : cases)
        EXPECT_EQ(KRMLEmitter::emitNode(c.node, 0), c.text) << c.node->rawValue();
}

TEST(KRMLEmitter, MultilineValueAboveChildrenStaysOnOneLine)
{
    // A node with children cannot use a block, as the indented lines below it are its children, so
    // the newline is written as an escape in quotes.
    const KRMLNodePtr node = KRMLNode::create("tag", "a\nb");
    node->addChild(KRMLNode::create("c", "1"));
    EXPECT_EQ(node->emit(), "tag: \"a\\nb\"\n  c: 1");
}

TEST(KRMLEmitter, EmptyDocumentIsOneNewline)
{
    EXPECT_EQ(KRMLDocument::create()->emit(), "\n");
    EXPECT_EQ(parseText("// nothing\n")->emit(), "\n");
}

TEST(KRMLEmitter, WrittenValuesReadBackUnchanged)
{
    // These values collide with the syntax if written carelessly: line ends, backslashes, quotes,
    // outer blanks, the null mark, list brackets, block marks, dashes, comments and colons.
    const std::string values[] = {
        "a\nb", "a\n\n", "\n", "\n\n", "a\r\n", "\\n", "x\\",  "\"x", "a \"b\"", "  lead", "trail ",
        "\ta",  "\r",    "~",  "[x]",  "|+",    "|",   "a\tb", "- x", "// x",    ": x",
    };
    for(const std::string& value : values) {
        // First, list item and last in the document: a block at the very end reads the document's final newline.
        const KRMLDocumentPtr doc = KRMLDocument::create();
        doc->addChild(KRMLNode::create("first", value));
        doc->writeIn(value);
        doc->addChild(KRMLNode::create("last", value));
        const std::string text = doc->emit();
        const KRMLDocumentPtr reread = parseText(text);
        ASSERT_EQ(reread->size(), 3) << text;
        // Compares the converted text and not the raw value, since a value that needed quotes
        // still has them in its raw form after parsing.
        for(int i = 0; i < 3; ++i)
            EXPECT_EQ(reread->getIndex(i)->value<std::string>(), value) << text;
        EXPECT_EQ(reread->emit(), text);
    }
}

TEST(KRMLException, NamesSourceAndLineWhenKnown)
{
    const KRMLDocumentPtr named = KRMLDocument::create();
    named->setSource("a.krml");
    const KRMLNodePtr node = KRMLNode::create("size", "1");
    // Without a source name the line is left out too, even though 4 was given; a null document
    // pointer behaves the same.
    EXPECT_STREQ(KRMLException(KRMLDocument::create(), "x", 4).what(), "KRML error: x");
    EXPECT_STREQ(KRMLException(KRMLDocumentPtr(), "x", 4).what(), "KRML error: x");
    EXPECT_STREQ(KRMLException(named, "x").what(), "KRML error in 'a.krml': x");
    EXPECT_STREQ(KRMLException(named, "x", 0).what(), "KRML error in 'a.krml' at line 0: x");
    EXPECT_STREQ(KRMLException(node, "x").what(), "KRML error: x");
    // A node's source already carries its line after the colon, so the message adds no separate
    // line part.
    node->setSource("ui.krml:12");
    EXPECT_STREQ(KRMLException(node, "x").what(), "KRML error in 'ui.krml:12': x");
}
