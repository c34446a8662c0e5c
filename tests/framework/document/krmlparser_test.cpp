/*
 * Checks how KRML text becomes a tree of nodes, from single lines through nesting to block values
 * and inline lists. The tests pass strings to parseText and inspect tags, raw values, flags and
 * sources of the resulting nodes; parseError does the same for input that must be refused and
 * returns the message. Raw values are compared, so quotes and escapes of an ordinary value appear
 * as they were typed.
 */
#include <framework/document/krmldocument.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

KRMLDocumentPtr parseText(const std::string& text, const std::string& source = "ui.krml")
{
    std::istringstream in(text);
    return KRMLDocument::parse(in, source);
}

// Returns the error message of a failed parse, or "no error" if the text is accepted, so a case
// that wrongly parses fails its comparison.
std::string parseError(const std::string& text, const std::string& source = "ui.krml")
{
    try {
        parseText(text, source);
    } catch(const KRMLException& e) {
        return e.what();
    }
    return "no error";
}

}

TEST(KRMLParser, ReadsWindowExample)
{
    const KRMLDocumentPtr doc = parseText("Window\n"
                                          "  id: main\n"
                                          "  // a comment\n"
                                          "  size: 200 100\n"
                                          "  items: [one, two]\n"
                                          "  text: |\n"
                                          "    Hello\n"
                                          "\n"
                                          "    world\n"
                                          "  icon: ~\n"
                                          "  - first\n");
    EXPECT_TRUE(doc->tag().empty());
    EXPECT_EQ(doc->source(), "ui.krml");
    ASSERT_EQ(doc->size(), 1);

    const KRMLNodePtr window = doc->at("Window");
    // A tag without a colon makes a node that is not unique, so several of the same name can stand
    // side by side.
    EXPECT_FALSE(window->isUnique());
    EXPECT_EQ(window->source(), "ui.krml:1");
    // Eleven lines give six children: the comment makes no node, and the block's lines belong to
    // text.
    ASSERT_EQ(window->size(), 6);

    const KRMLNodePtr id = window->getIndex(0);
    EXPECT_EQ(id->tag(), "id");
    EXPECT_EQ(id->rawValue(), "main");
    EXPECT_TRUE(id->isUnique());
    EXPECT_EQ(id->source(), "ui.krml:2");

    EXPECT_EQ(window->getIndex(1)->tag(), "size");
    EXPECT_EQ(window->valueAt("size"), "200 100");
    EXPECT_EQ(window->getIndex(1)->source(), "ui.krml:4");

    const KRMLNodePtr items = window->getIndex(2);
    EXPECT_EQ(items->tag(), "items");
    EXPECT_TRUE(items->isUnique());
    // An inline list leaves the node without a value of its own; its items become children without
    // tags.
    EXPECT_FALSE(items->hasValue());
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->getIndex(0)->tag(), "");
    EXPECT_EQ(items->getIndex(0)->rawValue(), "one");
    EXPECT_EQ(items->getIndex(1)->rawValue(), "two");

    const KRMLNodePtr text = window->getIndex(3);
    EXPECT_EQ(text->tag(), "text");
    // The four spaces of the block's indentation are removed, and the empty line inside it is
    // kept.
    EXPECT_EQ(text->rawValue(), "Hello\n\nworld\n");
    EXPECT_TRUE(text->isUnique());

    const KRMLNodePtr icon = window->getIndex(4);
    EXPECT_EQ(icon->tag(), "icon");
    EXPECT_TRUE(icon->isNull());
    // The node is there by index, but lookup by tag passes over it because it is null.
    EXPECT_FALSE(window->get("icon"));
    EXPECT_EQ(icon->source(), "ui.krml:10");

    const KRMLNodePtr first = window->getIndex(5);
    EXPECT_EQ(first->tag(), "");
    EXPECT_EQ(first->rawValue(), "first");
    EXPECT_FALSE(first->isUnique());
    EXPECT_EQ(first->source(), "ui.krml:11");
}

TEST(KRMLParser, RejectsBadInputWithLine)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Indentation is checked before the line's content, so a line of three spaces and an oddly
    // indented comment both fail. A line may go one level deeper than the node above: c sits at
    // depth 3 under b at depth 1 and is refused. A comment makes no node, so nothing can nest
    // under it.
    const Case cases[] = {
        {"", "KRML error in 'ui.krml': cannot read from input stream"},
        {"a\n   \nb\n", "KRML error in 'ui.krml' at line 2: must indent every 2 spaces"},
        {"a\n\t\n", "KRML error in 'ui.krml' at line 2: indentation with tabs are not allowed"},
        {"a\n  \tb\n", "KRML error in 'ui.krml' at line 2: indentation with tabs are not allowed"},
        {"a\n   // odd comment\n", "KRML error in 'ui.krml' at line 2: must indent every 2 spaces"},
        {"a\n  b\n      c\n",
         "KRML error in 'ui.krml' at line 3: invalid indentation depth, are you indenting correctly?"},
        {"// top\n  a\n", "KRML error in 'ui.krml' at line 2: indented line with no node to nest under"},
        {"a: |\n  x\n b\n", "KRML error in 'ui.krml' at line 3: must indent every 2 spaces"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << c.text;
    EXPECT_EQ(parseError("a\n   \n", ""), "KRML error: must indent every 2 spaces");
}

TEST(KRMLParser, RejectsBrokenInlineListAsDocumentError)
{
    // Inside a list, an unknown escape such as \q or a backslash with no character left to escape
    // is an error, whereas quoted text keeps both. Only the start of the message is compared,
    // which holds the document's name and line.
    for(const std::string text : {"a\nb: [x\\q]\n", "a\nb: [x\\]\n"}) {
        const std::string error = parseError(text);
        EXPECT_TRUE(error.starts_with("KRML error in 'ui.krml' at line 2: invalid inline list: ")) << error;
    }
}

TEST(KRMLParser, DedentReturnsToRightParent)
{
    // The step from d to e goes back two levels at once, from depth 3 to depth 1, so e must become
    // a child of a and not of b or c.
    const KRMLDocumentPtr doc = parseText("a\n  b\n    c\n      d\n  e\nf\n");
    const KRMLNodePtr a = doc->at("a");
    ASSERT_EQ(a->size(), 2);
    EXPECT_EQ(a->getIndex(1)->tag(), "e");
    EXPECT_EQ(a->at("b")->at("c")->at("d")->size(), 0);
    EXPECT_EQ(doc->getIndex(1)->tag(), "f");
}

TEST(KRMLParser, LaterUniqueNodeReplacesEarlierInPlace)
{
    const KRMLDocumentPtr doc = parseText("x\na: 1\n  child\ny\na: 2\nButton\nButton\n");
    // Seven lines leave five nodes: the second a replaces the first at index 1, and child goes
    // with the old one. The two Button lines have no colon and both stay.
    ASSERT_EQ(doc->size(), 5);
    EXPECT_EQ(doc->getIndex(1)->rawValue(), "2");
    EXPECT_EQ(doc->getIndex(1)->size(), 0);
    EXPECT_EQ(doc->getIndex(3)->tag(), "Button");
    EXPECT_EQ(doc->getIndex(4)->tag(), "Button");
}

TEST(KRMLParser, SplitsTagAndValue)
{
    struct Case {
        std::string line;
        std::string tag;
        std::string value;
        bool unique;
    };
    // The first colon splits tag from value, and spaces around it are dropped, so key: x:y keeps
    // x:y. A leading dash makes an item without a tag whose remaining text is not split, yet a
    // colon in it still makes the node unique. Comment marks after a value belong to that value.
    const Case cases[] = {
        {"a:b", "a", "b", true},
        {"a : b", "a", "b", true},
        {"key: x:y", "key", "x:y", true},
        {"two words: v", "two words", "v", true},
        {"text:", "text", "", true},
        {"Button", "Button", "", false},
        {"-5", "", "5", false},
        {"- a: b", "", "a: b", true},
        {"size: 10 // px", "size", "10 // px", true},
        {"q: \"a\\tb\"", "q", "\"a\\tb\"", true},
    };
    for(const Case& c : cases) {
        const KRMLNodePtr node = parseText(c.line + "\n")->getIndex(0);
        EXPECT_EQ(node->tag(), c.tag) << c.line;
        EXPECT_EQ(node->rawValue(), c.value) << c.line;
        EXPECT_EQ(node->isUnique(), c.unique) << c.line;
    }
}

TEST(KRMLParser, ReadsBlockValues)
{
    struct Case {
        std::string text;
        std::string value;
    };
    // The mark decides which newlines at the end survive: | keeps one, |- none and |+ all. Only
    // the block's own indentation is removed, so deeper lines keep their extra spaces and a tab
    // may follow the indentation. Carriage returns stay in the value.
    const Case cases[] = {
        {"t: |\n  x\n  y\nnext\n", "x\ny\n"},
        {"t: |-\n  x\n  y\nnext\n", "x\ny"},
        {"t: |+\n  x\n  y\n\n\nnext\n", "x\ny\n\n\n"},
        {"t: |\n\n\nnext\n", "\n"},
        {"t: |-\nnext\n", ""},
        {"t: |\n  a\n    deeper\n  \tb\n", "a\n  deeper\n\tb\n"},
        // The document's own final newline adds nothing to a block at its end.
        {"t: |+\n  x\n\n", "x\n\n"},
        {"t: |+\n  x", "x\n"},
        {"t: |\r\n  x\r\n  y\r\n", "x\r\ny\r\n"},
    };
    for(const Case& c : cases) {
        const KRMLDocumentPtr doc = parseText(c.text);
        EXPECT_EQ(doc->getIndex(0)->rawValue(), c.value) << c.text;
        // The node after the block must still be read as its own node, so a block that takes in
        // too many lines is noticed.
        if(c.text.find("next") != std::string::npos) {
            EXPECT_EQ(doc->getIndex(1)->tag(), "next") << c.text;
        }
    }
}

TEST(KRMLParser, BlockTextCanBeNullOrInlineList)
{
    // |- leaves no final newline, so the block text is exactly ~ or [a, b] and is then read like a
    // value on the same line.
    const KRMLDocumentPtr doc = parseText("n: |-\n  ~\nl: |-\n  [a, b]\n");
    EXPECT_TRUE(doc->getIndex(0)->isNull());
    ASSERT_EQ(doc->getIndex(1)->size(), 2);
    EXPECT_EQ(doc->getIndex(1)->getIndex(1)->rawValue(), "b");
}

TEST(KRMLParser, SplitsInlineLists)
{
    struct Case {
        std::string value;
        std::vector<std::string> items;
    };
    // An empty pair of brackets gives no items, but a comma at the end adds an empty one. Items
    // lose their outer spaces unless quoted, and quotes also protect commas. Escapes are resolved
    // even in items without quotes.
    const Case cases[] = {
        {"[]", {}},
        {"[a,]", {"a", ""}},
        {"[ a , b ]", {"a", "b"}},
        {"[\" a \", \"b,c\"]", {"a", "b,c"}},
        {"[x\\ny, \\\\, \\\"]", {"x\ny", "\\", "\""}},
    };
    for(const Case& c : cases) {
        const KRMLNodePtr node = parseText("l: " + c.value + "\n")->getIndex(0);
        EXPECT_FALSE(node->hasValue());
        // The sizes have to agree before the loop, which uses one index for both the children and
        // the expected items.
        ASSERT_EQ(node->size(), static_cast<int>(c.items.size())) << c.value;
        for(int i = 0; i < node->size(); ++i) {
            EXPECT_EQ(node->getIndex(i)->rawValue(), c.items[i]) << c.value;
            EXPECT_FALSE(node->getIndex(i)->hasTag());
            EXPECT_FALSE(node->getIndex(i)->isUnique());
        }
    }
}

TEST(KRMLParser, CrlfLinesReadLikeLf)
{
    // The third line holds nothing but a carriage return and must count as empty. On ordinary
    // lines the carriage return is not part of the value, unlike in a block.
    const KRMLDocumentPtr crlf = parseText("a: 1\r\n  b\r\n\r\nc\r\n");
    const KRMLDocumentPtr lf = parseText("a: 1\n  b\n\nc\n");
    EXPECT_EQ(crlf->emit(), lf->emit());
    EXPECT_EQ(crlf->at("a")->rawValue(), "1");
    EXPECT_TRUE(crlf->at("a")->get("b"));
}
