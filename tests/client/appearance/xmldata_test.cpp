#include <client/appearance/xmldata.h>

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

namespace {

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for(int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Levels are counted as the parser nests elements: markup it reads as text, values or references opens none,
// and markup it reads as elements is counted wherever something else would hide it.
TEST(XmlDataTest, NestingIsCountedAsTheParserNests)
{
    struct Case {
        const char* what;
        std::string document;
        bool accepted;
    };
    const std::string deep = repeat("<a>", 100);
    const Case cases[] = {
        {"'>' in values", "<items>" + repeat("<item id=\"1\" note='a>b' desc=\"->\"/>\n", 100) + "</items>", true},
        {"tags in a comment", "<items><!--" + deep + "--><!---->" + deep.substr(0, 3) + "</a></items>", true},
        {"tags in character data", "<items><![CDATA[" + deep + "]]></items>", true},
        {"'>' in the declaration's version", "<?xml version=\"a>" + deep + "\"?><items/>", true},
        {"references in text", "<items>" + repeat("<a>&#x41;&#65;&amp;</a>", 100) + "</items>", true},
        {"64 levels", repeat("<a>", 64) + repeat("</a>", 64), true},
        {"65 levels", repeat("<a>", 65) + repeat("</a>", 65), false},
        {"closing tags in a comment", "<r>" + repeat("<a><!--</a>-->", 100), false},
        {"closing tags in a value", "<r>" + repeat("<a b=\"</a>\">", 100), false},
        // The parser takes a numeric reference up to the next ';' when only digits stand before it.
        {"closing tags in a reference", "<r>" + repeat("<a>&#x</a>x;", 100), false},
        {"a quote in a reference", "<r>" + repeat("<a b=\"&#x\" c='x;\"><a>'>", 50), false},
        {"'>' in another word of the declaration", "<?xml x=\"a>" + deep + "\"?>", false},
        {"after a byte-order mark", "\xEF\xBB\xBF" + deep, false},
    };
    for(const Case& c : cases) {
        TiXmlDocument document;
        std::string error;
        int line = 0;
        const bool parsed = xmldata::parse(document, c.document, error, line);
        EXPECT_EQ(error != "elements nested too deeply", c.accepted) << c.what << ": " << error;
        if(c.accepted) {
            EXPECT_TRUE(parsed) << c.what << ": " << error;
        }
    }
}

}
