/*
 * Checks the KRML node tree in memory: adding, finding, replacing, merging and copying children,
 * and converting raw text to typed values. Two views of the children matter throughout: size and
 * getIndex count null nodes, while get, at, children and hasChildren pass over them. Adding a
 * child may replace one with the same tag, depending on the unique flag, so the helpers plain and
 * nullNode set that flag explicitly. childrenOf prints the resulting order as one string, and
 * errorOf turns a KRMLException into its message.
 */
#include <framework/document/krmldocument.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>
#include <framework/util/size.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A child that is neither unique nor null, so several with one tag can stand side by side.
KRMLNodePtr plain(const std::string& tag, const std::string& value = std::string())
{
    // The flag is given here because create with a tag and a value would make the node unique, and
    // adding it would then remove its namesakes.
    const KRMLNodePtr node = KRMLNode::create(tag, false);
    node->setValue(value);
    return node;
}

// Builds a unique node marked null. It stays in the tree and takes up an index, but lookups by tag
// treat it as absent.
KRMLNodePtr nullNode(const std::string& tag)
{
    const KRMLNodePtr node = KRMLNode::create(tag, true);
    node->setNull(true);
    return node;
}

// "tag=value;" for every child, null children included.
std::string childrenOf(const KRMLNodePtr& node)
{
    std::string text;
    // Walks by index because children() would leave the null nodes out.
    for(int i = 0; i < node->size(); ++i)
        text += node->getIndex(i)->tag() + "=" + node->getIndex(i)->rawValue() + ";";
    return text;
}

// Runs the action and returns the text of its KRMLException, or "no error" when it finishes. Other
// exceptions are not caught and fail the test.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch(const KRMLException& e) {
        return e.what();
    }
    return "no error";
}

}

TEST(KRMLNode, CreateWithValueMakesUniqueNode)
{
    const KRMLNodePtr node = KRMLNode::create("id", "main");
    EXPECT_EQ(node->rawValue(), "main");
    EXPECT_TRUE(node->isUnique());
    EXPECT_FALSE(node->isNull());
    EXPECT_FALSE(KRMLNode::create("id")->isUnique());
}

TEST(KRMLNode, LookupsSkipNullChildren)
{
    const KRMLNodePtr parent = KRMLNode::create();
    const KRMLNodePtr visible = plain("a", "2");
    parent->addChild(plain("a"));
    // The flag is set on the stored child before the second a is added; as both are plain, neither
    // replaces the other and get has to step over the first.
    parent->getIndex(0)->setNull(true);
    parent->addChild(visible);
    EXPECT_EQ(parent->get("a"), visible);
    EXPECT_EQ(parent->children(), KRMLNodeList{visible});

    const KRMLNodePtr onlyNull = KRMLNode::create();
    onlyNull->setSource("ui.krml:12");
    onlyNull->addChild(nullNode("a"));
    EXPECT_FALSE(onlyNull->get("a"));
    EXPECT_FALSE(onlyNull->hasChildren());
    // The null child still counts for size although hasChildren reports none.
    EXPECT_EQ(onlyNull->size(), 1);
    EXPECT_EQ(errorOf([&] { onlyNull->at("a"); }), "KRML error in 'ui.krml:12': child node with tag 'a' not found");
}

TEST(KRMLNode, AliasesWorkBothWaysAfterDirectMatch)
{
    // The alias is registered on the class and not on a node, so both parents below resolve it
    // without further set-up.
    KRMLNode::addAlias("aliasOld", "aliasNew");
    const KRMLNodePtr parent = KRMLNode::create();
    parent->addChild(KRMLNode::create("aliasOld", "1"));
    EXPECT_EQ(parent->get("aliasNew"), parent->getIndex(0));

    const KRMLNodePtr other = KRMLNode::create();
    other->addChild(KRMLNode::create("aliasNew", "2"));
    EXPECT_EQ(other->at("aliasOld")->rawValue(), "2");

    // The unique node aliasOld does not push out aliasNew: replacement compares the tag itself,
    // not its alias. With both present, each name finds its own node first.
    other->addChild(KRMLNode::create("aliasOld", "3"));
    EXPECT_EQ(other->get("aliasOld")->rawValue(), "3");
    EXPECT_EQ(other->get("aliasNew")->rawValue(), "2");
}

TEST(KRMLNode, UniqueChildTakesFirstPlaceAndRemovesOthers)
{
    const KRMLNodePtr parent = KRMLNode::create();
    parent->addChild(plain("a"));
    parent->addChild(plain("b", "1"));
    parent->addChild(plain("c"));
    parent->addChild(plain("b", "2"));
    parent->addChild(plain("", "item"));
    parent->addChild(plain("", "item"));
    EXPECT_EQ(childrenOf(parent), "a=;b=1;c=;b=2;=item;=item;");

    // The new b takes index 1, where the first b stood, and the second b at index 3 is removed, so
    // a and c keep their order. Equal items without a tag are left alone.
    parent->addChild(KRMLNode::create("b", "3"));
    EXPECT_EQ(childrenOf(parent), "a=;b=3;c=;=item;=item;");

    // A plain node over a unique one replaces it too, and becomes unique itself.
    const KRMLNodePtr late = plain("b", "4");
    parent->addChild(late);
    EXPECT_EQ(childrenOf(parent), "a=;b=4;c=;=item;=item;");
    EXPECT_TRUE(late->isUnique());
}

TEST(KRMLNode, ReplacingSubtreeMergesChildrenOnlyWhenBothHaveSome)
{
    // Returns a fresh parent each time, because adding x changes the tree: its old node has the
    // value old and the children p=1 and q=1.
    const auto makeOld = [] {
        const KRMLNodePtr parent = KRMLNode::create();
        const KRMLNodePtr old = KRMLNode::create("x", "old");
        old->addChild(KRMLNode::create("p", "1"));
        old->addChild(KRMLNode::create("q", "1"));
        parent->addChild(old);
        return parent;
    };

    const KRMLNodePtr replaced = makeOld();
    // The incoming node has no children, so nothing is merged: the old value, p and q all go.
    replaced->addChild(KRMLNode::create("x", "new"));
    EXPECT_EQ(childrenOf(replaced), "x=new;");
    EXPECT_EQ(replaced->getIndex(0)->size(), 0);

    // Both nodes have children here, so they are merged. The incoming object takes the place in
    // the parent and keeps its own source, but takes over the value of the old node. Old children
    // come first: p=1 survives, q=2 replaces q=1 in place, and r=2 is appended.
    const KRMLNodePtr merged = makeOld();
    const KRMLNodePtr incoming = KRMLNode::create("x", "new");
    incoming->setSource("b.krml:4");
    incoming->addChild(KRMLNode::create("q", "2"));
    incoming->addChild(KRMLNode::create("r", "2"));
    merged->addChild(incoming);
    ASSERT_EQ(merged->getIndex(0), incoming);
    EXPECT_EQ(incoming->rawValue(), "old");
    EXPECT_EQ(incoming->source(), "b.krml:4");
    EXPECT_EQ(childrenOf(incoming), "p=1;q=2;r=2;");
}

TEST(KRMLNode, CloneIsDeepAndCopyAndMergeTakeOverFields)
{
    const KRMLNodePtr original = KRMLNode::create("w", "v");
    original->setSource("a.krml:1");
    original->addChild(nullNode("n"));
    original->addChild(KRMLNode::create("c", "1"));

    const KRMLNodePtr clone = original->clone();
    // Changing a child of the clone must not reach the original, which would happen if the two
    // shared child nodes.
    clone->getIndex(1)->setValue("changed");
    EXPECT_EQ(clone->tag(), "w");
    EXPECT_EQ(clone->source(), "a.krml:1");
    EXPECT_TRUE(clone->isUnique());
    EXPECT_TRUE(clone->getIndex(0)->isNull());
    EXPECT_EQ(original->getIndex(1)->rawValue(), "1");

    const KRMLNodePtr target = KRMLNode::create("t", false);
    target->addChild(KRMLNode::create("gone", "1"));
    // Copying discards what the target held, its own child included, and takes over tag, value and
    // children. The children are new objects, as the inequality below checks.
    target->copy(original);
    EXPECT_EQ(target->tag(), "w");
    EXPECT_EQ(target->rawValue(), "v");
    EXPECT_EQ(childrenOf(target), "n=;c=1;");
    EXPECT_NE(target->getIndex(1), original->getIndex(1));

    const KRMLNodePtr base = KRMLNode::create("base", "keep");
    base->addChild(KRMLNode::create("c", "0"));
    base->addChild(KRMLNode::create("d", "0"));
    // Merging takes over tag and source but leaves the value keep. For the children, c=0 becomes
    // c=1 at its old index, d stays, and the null child n is added at the end.
    base->merge(original);
    EXPECT_EQ(base->tag(), "w");
    EXPECT_EQ(base->source(), "a.krml:1");
    EXPECT_EQ(base->rawValue(), "keep");
    EXPECT_EQ(childrenOf(base), "c=1;d=0;n=;");
}

TEST(KRMLNode, RemoveAndReplaceCompareIdentity)
{
    const KRMLNodePtr parent = KRMLNode::create();
    const KRMLNodePtr child = KRMLNode::create("a", "1");
    parent->addChild(child);
    // Tag and value match the stored child, but it is a different object, so nothing is removed.
    EXPECT_FALSE(parent->removeChild(KRMLNode::create("a", "1")));
    EXPECT_FALSE(parent->replaceChild(KRMLNode::create("a", "1"), child));
    // The old child is exchanged for b, so a later attempt to remove the old child finds nothing.
    EXPECT_TRUE(parent->replaceChild(child, KRMLNode::create("b", "2")));
    EXPECT_FALSE(parent->removeChild(child));
    EXPECT_TRUE(parent->removeChild(parent->getIndex(0)));
    EXPECT_EQ(parent->size(), 0);
}

TEST(KRMLNode, IndexLookupsStayInRange)
{
    const KRMLNodePtr parent = KRMLNode::create();
    parent->setSource("ui.krml:3");
    parent->addChild(nullNode("a"));
    // Indexes below 0 or at size and beyond give a null pointer from getIndex, while atIndex
    // throws an error with the node's source.
    EXPECT_FALSE(parent->getIndex(-1));
    EXPECT_TRUE(parent->getIndex(0)->isNull());
    EXPECT_FALSE(parent->getIndex(1));
    EXPECT_EQ(errorOf([&] { parent->atIndex(1); }), "KRML error in 'ui.krml:3': child node with index '1' not found");
}

TEST(KRMLNode, WriteInAppendsTaglessItems)
{
    // Writing the same text twice leaves two items, since nodes made by writeIn have no tag and
    // are not unique.
    const KRMLNodePtr parent = KRMLNode::create();
    parent->writeIn("x");
    parent->writeIn("x");
    EXPECT_EQ(childrenOf(parent), "=x;=x;");
    EXPECT_FALSE(parent->getIndex(0)->isUnique());
}

TEST(KRMLNode, ConvertsValues)
{
    const auto node = [](const std::string& value) { return KRMLNode::create("v", value); };
    EXPECT_EQ(node("12")->value<int>(), 12);
    EXPECT_EQ(node("-7")->value<int>(), -7);
    // An empty value converts to zero for numbers instead of being an error.
    EXPECT_EQ(node("")->value<int>(), 0);
    EXPECT_FLOAT_EQ(node("-0.5")->value<float>(), -0.5f);
    EXPECT_FLOAT_EQ(node("")->value<float>(), 0.0f);
    EXPECT_TRUE(node("true")->value<bool>());
    EXPECT_FALSE(node("false")->value<bool>());
    // The last two hex digits are alpha: 80 is 128.
    EXPECT_EQ(node("#ff000080")->value<Color>(), Color(255, 0, 0, 128));
    EXPECT_EQ(node("1 2")->value<Point>(), Point(1, 2));
    EXPECT_EQ(node("3 4")->value<Size>(), Size(3, 4));
    EXPECT_EQ(node("1 2 3 4")->value<Rect>(), Rect(1, 2, 3, 4));
}

// A style or module author reads these errors: they say what the value should be, in words, never a native type.
TEST(KRMLNode, BadValueNamesValueKeyAndWhatIsExpected)
{
    struct Case {
        std::string value;
        // Each read asks for one target type and drops the result; what counts is the error it
        // raises.
        std::function<void(const KRMLNodePtr&)> read;
        std::string expected;
    };
    // Conversion takes the whole text strictly: a plus sign, a trailing space, a leading dot, a
    // capital letter in a bool or a missing coordinate all make it fail.
    const Case cases[] = {
        {"1-2", [](const KRMLNodePtr& n) { n->value<int>(); }, "a whole number"},
        {"+3", [](const KRMLNodePtr& n) { n->value<int>(); }, "a whole number"},
        {"3 ", [](const KRMLNodePtr& n) { n->value<int>(); }, "a whole number"},
        {"-3", [](const KRMLNodePtr& n) { n->value<unsigned>(); }, "a whole number, 0 or more"},
        {"1.2.3", [](const KRMLNodePtr& n) { n->value<float>(); }, "a number"},
        {".5", [](const KRMLNodePtr& n) { n->value<float>(); }, "a number"},
        {"True", [](const KRMLNodePtr& n) { n->value<bool>(); }, "true or false"},
        {"#12", [](const KRMLNodePtr& n) { n->value<Color>(); },
         "a colour as #rrggbb, #rrggbbaa or a colour name such as white"},
        {"1 2 ", [](const KRMLNodePtr& n) { n->value<Point>(); }, "a point as two whole numbers: x y"},
        {"1", [](const KRMLNodePtr& n) { n->value<Size>(); }, "a size as two whole numbers: width height"},
        {"1 2 3", [](const KRMLNodePtr& n) { n->value<Rect>(); },
         "a rectangle as four whole numbers: x y width height"},
    };
    for(const Case& c : cases) {
        const KRMLNodePtr node = KRMLNode::create("v", c.value);
        node->setSource("s.krml:7");
        // The message joins source, raw value, key and expectation, so the first case reads:
        // failed to cast node value '1-2' of key 'v': expected a whole number.
        EXPECT_EQ(errorOf([&] { c.read(node); }), "KRML error in 's.krml:7': failed to cast node value '" + c.value +
                                                      "' of key 'v': expected " + c.expected);
    }
}

TEST(KRMLNode, ReadsQuotedTextInOnePass)
{
    struct Case {
        std::string raw;
        std::string text;
    };
    // Escapes count only inside quotes: a\tb without them stays as it is. In "\\n" the first two
    // characters give one backslash and the n stays a letter; a second pass would turn the pair
    // into a newline. Unknown escapes, and a backslash right before the closing quote, are kept as
    // written.
    const Case cases[] = {
        {R"("a\tb")", "a\tb"}, {R"(a\tb)", R"(a\tb)"},   {R"(")", ""},           {R"("")", ""},
        {R"("\\n")", R"(\n)"}, {R"("\"\'\n")", "\"'\n"}, {R"("\q\")", R"(\q\)"}, {R"(" x ")", " x "},
    };
    for(const Case& c : cases)
        EXPECT_EQ(KRMLNode::create("v", c.raw)->value<std::string>(), c.text) << c.raw;
}

TEST(KRMLNode, ValueAtUsesDefaultOnlyForMissingChild)
{
    const KRMLNodePtr parent = KRMLNode::create();
    parent->addChild(KRMLNode::create("n", "x"));
    parent->addChild(nullNode("gone"));
    EXPECT_EQ(parent->valueAt<int>("missing", 5), 5);
    // A null child counts as missing, so the default is used.
    EXPECT_EQ(parent->valueAt<int>("gone", 5), 5);
    // The child exists but x is not a number. The default does not hide a bad value; the
    // conversion error is thrown.
    EXPECT_THROW(parent->valueAt<int>("n", 5), KRMLException);
    EXPECT_EQ(parent->valueAt("n"), "x");
    EXPECT_THROW(parent->valueAt("missing"), KRMLException);
}
