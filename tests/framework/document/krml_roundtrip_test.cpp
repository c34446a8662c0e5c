// Property: any tree of the shapes a parse produces is written as text that reads back to the same tree, and
// writing that tree again gives the same text.
#include <framework/document/krmldocument.h>
#include <framework/document/krmlemitter.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {

class TreeGenerator {
public:
    explicit TreeGenerator(unsigned seed) : m_random(seed) {}

    KRMLDocumentPtr document()
    {
        const KRMLDocumentPtr doc = KRMLDocument::create();
        fill(doc, 0);
        return doc;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Children are added before their own children, as the parser does, so addChild replaces duplicates
    // exactly as it will when the text is read back.
    void fill(const KRMLNodePtr& parent, int depth)
    {
        const int count = pick(0, depth == 0 ? 6 : 4);
        for(int i = 0; i < count; ++i) {
            const KRMLNodePtr child = makeNode();
            parent->addChild(child);
            if(depth < 4 && chance(35))
                fill(child, depth + 1);
            // A list item is unique when its line holds a colon, which depends on how its value is written.
            if(!child->hasTag()) {
                const std::string written = KRMLEmitter::emitNode(child, 0);
                child->setUnique(written.substr(0, written.find('\n')).find(':') != std::string::npos);
            }
        }
    }

    KRMLNodePtr makeNode()
    {
        switch(pick(0, 5)) {
        case 0: {
            const KRMLNodePtr item = KRMLNode::create();
            item->setValue(value());
            return item;
        }
        case 1:
            return nullNode("");
        case 2:
            return KRMLNode::create(tag(), value());
        case 3:
            return nullNode(tag());
        case 4:
            return KRMLNode::create(tag(), true);
        default:
            return KRMLNode::create(tag(), false);
        }
    }

    static KRMLNodePtr nullNode(const std::string& tag)
    {
        const KRMLNodePtr node = KRMLNode::create(tag, !tag.empty());
        node->setNull(true);
        return node;
    }

    // Letters, digits, '_' and '.', with spaces only inside; a small pool makes siblings share tags.
    std::string tag()
    {
        static const char* const pool[] = {"a", "b", "a b", "x.1", "_"};
        if(chance(50))
            return pool[pick(0, 4)];
        static const std::string alphabet = "abcXYZ019_. ";
        std::string text(1, 'a' + pick(0, 25));
        for(int n = pick(0, 5); n > 0; --n)
            text += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        while(text.back() == ' ')
            text.pop_back();
        return text;
    }

    std::string value()
    {
        // Whole values that read as something else unless written with care; the last two are texts that
        // begin and end with a quote or a bracket and span two lines.
        static const char* const specials[] = {
            "~", "[a, b]", "|", "|-", "|+", "-", "\"\"", "\"q\"", "\"a\\nb\"", "\"\\\"a\nb\\\"\"", "[a\nb]"};
        if(chance(15))
            return specials[pick(0, 10)];
        static const char* const pieces[] = {" ", "\t", "\r", "\n", "\n\n", "\"", "\\", "\\n", "~", "[",
                                             "]", "|",  ":",  "-",  "//",   "a",  "b",  "x",   "yz"};
        std::string text;
        for(int n = pick(0, 10); n > 0; --n)
            text += pieces[pick(0, 18)];
        return text;
    }

    std::mt19937 m_random;
};

void expectSameTree(const KRMLNodePtr& expected, const KRMLNodePtr& actual, bool root)
{
    if(!root) {
        EXPECT_EQ(actual->tag(), expected->tag());
        EXPECT_EQ(actual->isNull(), expected->isNull()) << expected->tag();
        EXPECT_EQ(actual->value<std::string>(), expected->value<std::string>()) << expected->tag();
        EXPECT_EQ(actual->isUnique(), expected->isUnique()) << expected->tag();
    }
    ASSERT_EQ(actual->size(), expected->size()) << expected->tag();
    for(int i = 0; i < expected->size(); ++i)
        expectSameTree(expected->getIndex(i), actual->getIndex(i), false);
}

}

TEST(KRMLRoundTrip, WrittenTreesReadBackUnchanged)
{
    for(unsigned seed = 1; seed <= 400; ++seed) {
        const KRMLDocumentPtr doc = TreeGenerator(seed).document();
        const std::string text = doc->emit();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", text:\n" + text);

        std::istringstream in(text);
        const KRMLDocumentPtr reread = KRMLDocument::parse(in, "roundtrip.krml");
        expectSameTree(doc, reread, true);
        EXPECT_EQ(reread->emit(), text);
        if(HasFailure())
            return;
    }
}
