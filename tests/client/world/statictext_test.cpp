/*
 * Checks how spoken and plain texts live on the map: how long a message stays, which messages join
 * one text, how the text reads, and where it is drawn. Some tests work on a text alone, others add
 * it to the global map and ask that map for its texts. Time stands still until a test calls
 * advance(), and the dispatcher then runs what has come due, so expiry is checked to the
 * millisecond. Texts share the global map and dispatcher within a test, which makes the order of
 * adding, advancing and polling part of what is tested.
 */
#include "worldtest.h"

#include <client/world/statictext.h>

#include <string>
#include <vector>

namespace {

using StaticTextTest = WorldTest;

// The mode is a plain number so that tests can use values without naming the enumerator. The
// result of addMessage() is dropped, since a new text has no speaker or mode to clash with.
StaticTextPtr text(const std::string& name, int mode, const std::string& message)
{
    StaticTextPtr t(new StaticText);
    t->addMessage(name, static_cast<Krc::MessageMode>(mode), message);
    return t;
}

TEST_F(StaticTextTest, DurationsGrowWithLengthAndDoubleForLoudModes)
{
    // The time is 60 ms a byte with a minimum of 3000 ms, so 50 bytes sit on the limit and 51 give
    // 3060. Loud modes double after the minimum is applied: 10 bytes give 600, raised to 3000,
    // doubled to 6000.
    const struct {
        std::size_t length;
        int mode;
        std::int64_t millis;
    } cases[] = {{10, 1, 3000}, {50, 1, 3000},  {51, 1, 3060},  {100, 1, 6000},
                 {10, 3, 6000}, {10, 35, 6000}, {10, 42, 6000}, {100, 3, 12000}};
    for(const auto& c : cases)
        EXPECT_EQ(StaticText::messageDuration(c.length, static_cast<Krc::MessageMode>(c.mode)), c.millis)
            << c.length << " bytes, mode " << c.mode;
}

TEST_F(StaticTextTest, OneSpeakerOneModeOneText)
{
    const StaticTextPtr t = text("Ann", 1, "hello");
    // A text refuses a message of another mode or from another name, and names differ by case.
    // Refused messages must leave no trace, so the final text shows one header and the two
    // accepted lines.
    EXPECT_FALSE(t->addMessage("Ann", Krc::MessageYell, "HEY"));
    EXPECT_FALSE(t->addMessage("ann", Krc::MessageSay, "hey"));
    EXPECT_TRUE(t->addMessage("Ann", Krc::MessageSay, "again"));
    EXPECT_EQ(t->getText(), "Ann says:\nhello\nagain");
}

TEST_F(StaticTextTest, TwelveMessagesKeepTheNewestEleven)
{
    StaticTextPtr t(new StaticText);
    // No time passes in the loop, so m1 leaves because of the limit of eleven and not because it
    // expired.
    for(int i = 1; i <= 12; ++i)
        t->addMessage("Bo", Krc::MessageSay, "m" + std::to_string(i));
    EXPECT_EQ(t->getMessagesCount(), 11u);
    EXPECT_EQ(t->getFirstMessage(), "m2");
    EXPECT_EQ(t->getLastMessage(), "m12");
}

TEST_F(StaticTextTest, HeadersAndColoursByMode)
{
    const StaticTextPtr says = text("Cy", 1, "x");
    EXPECT_EQ(says->getText(), "Cy says:\nx");
    EXPECT_EQ(says->getColor(), Color(239, 239, 0));
    // This mode shows the words without a header, so the speaker's name must not appear in the
    // text.
    const StaticTextPtr monster = text("Rat", 9, "squeak");
    EXPECT_EQ(monster->getText(), "squeak");
    EXPECT_EQ(monster->getColor(), Color(254, 101, 0));
    EXPECT_EQ(text("Cy", 2, "x")->getText(), "Cy whispers:\nx");
    EXPECT_EQ(text("Cy", 3, "x")->getText(), "Cy yells:\nx");
    EXPECT_EQ(text("Cy", 10, "x")->getColor(), Color(95, 247, 247));
    EXPECT_EQ(text("Cy", 44, "x")->getText(), "Cy says:\nx");

    // Mode 59 brings a header but no colour of its own: the colour set beforehand has to survive
    // addMessage().
    StaticTextPtr own(new StaticText);
    own->setColor(Color(1, 2, 3));
    own->addMessage("Cy", static_cast<Krc::MessageMode>(59), "x");
    EXPECT_EQ(own->getText(), "Cy says:\nx");
    EXPECT_EQ(own->getColor(), Color(1, 2, 3));
}

TEST_F(StaticTextTest, LinesLeaveInArrivalOrderThenTheTextLeavesItsMap)
{
    const Position pos(50, 50, 7);
    const StaticTextPtr t(new StaticText);
    t->addMessage("Di", Krc::MessageSay, std::string(100, 'a'));
    g_map.addThing(t, pos);
    advance(1000);
    t->addMessage("Di", Krc::MessageSay, "bbbbb");
    // b is due at 4000 ms but waits for a, due at 6000 ms.
    advance(3000);
    // The clock now reads 5999 ms, one short of the 100 bytes times 60 ms that the first line
    // stays.
    advance(1999);
    EXPECT_EQ(t->getMessagesCount(), 2u);
    advance(1);
    EXPECT_EQ(t->getMessagesCount(), 1u);
    EXPECT_EQ(t->getText(), "Di says:\nbbbbb");
    // b's own time has passed: it goes on the next poll, and the text removes itself.
    g_dispatcher.poll();
    g_dispatcher.poll();
    EXPECT_EQ(t->getMessagesCount(), 0u);
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

TEST_F(StaticTextTest, TheMapMergesASpeakersNewTextIntoTheStandingOne)
{
    const Position pos(50, 50, 7);
    g_map.addThing(text("Ed", 1, "first"), pos);
    g_map.addThing(text("Ed", 1, "second"), pos);
    g_map.addThing(text("Flo", 1, "other"), pos);
    g_map.addThing(text("Ed", 1, "elsewhere"), {51, 50, 7});
    // Four texts were added but three stand: the second one gave its line to the first, as name,
    // mode and square all match. Another name or another square keeps a text separate.
    ASSERT_EQ(g_map.getStaticTexts().size(), 3u);
    EXPECT_EQ(g_map.getStaticTexts()[0]->getText(), "Ed says:\nfirst\nsecond");
    EXPECT_EQ(g_map.getStaticTexts()[1]->getName(), "Flo");
    EXPECT_EQ(g_map.getStaticTexts()[1]->getPosition(), pos);
}

// The map finds, merges and cleans texts square by square, and keeps them in arrival order through every
// removal: a cleaned square loses only its plain texts, an expired text leaves on its own, and the centre
// moving away drops the plain texts it no longer sees.
TEST_F(StaticTextTest, TheMapKeepsTextsBySquareInArrivalOrder)
{
    const Position a(50, 50, 7);
    const Position b(51, 50, 7);
    const Position above(50, 50, 6);
    // A plain text gets its words from setText() and has no messages, which is what sets it apart
    // from speech when squares are cleaned.
    const auto sign = [](const std::string& words) {
        StaticTextPtr t(new StaticText);
        t->setText(words);
        return t;
    };
    g_map.setCentralPosition({50, 50, 7});
    const StaticTextPtr said = text("Ed", 1, "hi");
    const StaticTextPtr signB = sign("b");
    const StaticTextPtr signA = sign("a");
    const StaticTextPtr signAbove = sign("above");
    g_map.addThing(said, a);
    g_map.addThing(signB, b);
    g_map.addThing(signA, a);
    g_map.addThing(text("Ed", 1, "again"), a);
    g_map.addThing(signAbove, above);
    using Texts = std::vector<StaticTextPtr>;
    // The order is that of arrival over all squares and floors, not grouped by square. Ed's second
    // line went into the first text and adds no entry.
    EXPECT_EQ(g_map.getStaticTexts(), (Texts{said, signB, signA, signAbove}));
    EXPECT_EQ(said->getMessagesCount(), 2u);
    // Two texts stand on this square, and the lookup gives the older one.
    EXPECT_EQ(g_map.getStaticText(a), said);
    EXPECT_EQ(g_map.getStaticText(above), signAbove);
    EXPECT_EQ(g_map.getStaticText({52, 50, 7}), nullptr);

    // The spoken text on the same square stays, and so does the sign one floor up, although its x
    // and y are the same.
    g_map.cleanTile(a);
    EXPECT_EQ(g_map.getStaticTexts(), (Texts{said, signB, signAbove}));
    EXPECT_TRUE(g_map.removeThing(signB));
    EXPECT_FALSE(g_map.removeThing(signB));
    // Added again, a text goes to the end, behind the older text on its square.
    g_map.addThing(signB, a);
    EXPECT_EQ(g_map.getStaticTexts(), (Texts{said, signAbove, signB}));
    EXPECT_EQ(g_map.getStaticText(a), said);

    // Both lines are due at once: one poll each, then the removal.
    advance(3000);
    g_dispatcher.poll();
    g_dispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), (Texts{signAbove, signB}));
    EXPECT_EQ(g_map.getStaticText(a), signB);

    // Moving the centre far away drops both signs but leaves speech standing, even though it is
    // out of sight too. cleanTexts() makes no such difference and must also empty the lookup by
    // square.
    const StaticTextPtr yelled = text("Flo", 3, "far");
    g_map.addThing(yelled, {60, 60, 7});
    g_map.setCentralPosition({300, 300, 7});
    EXPECT_EQ(g_map.getStaticTexts(), Texts{yelled});
    g_map.cleanTexts();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_EQ(g_map.getStaticText({60, 60, 7}), nullptr);
}

TEST_F(StaticTextTest, ATextOutlivingItsSessionMapTouchesNothing)
{
    auto map = std::make_shared<Map>();
    const StaticTextPtr t = text("Gus", 1, "bye");
    map->addThing(t, {10, 10, 7});
    // The text is still held by the test and its message is still due, so the expiry runs with the
    // map gone. The count of zero below proves that it ran.
    map.reset();
    advance(3000);
    g_dispatcher.poll();
    EXPECT_EQ(t->getMessagesCount(), 0u);
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

// Hundreds of texts come and go, so the order is rebuilt from reclaimed slots; a text stands on one map only, and
// a map moved into another takes its texts along.
TEST_F(StaticTextTest, ArrivalOrderHoldsAcrossManyRemovalsMapsAndMoves)
{
    g_map.setCentralPosition({100, 100, 7});
    std::vector<StaticTextPtr> texts;
    for(int i = 0; i < 300; ++i) {
        texts.push_back(text("Ed" + std::to_string(i), 1, "hi"));
        // The texts fill 20 columns and 15 rows, one to a square, so neither the name nor the
        // place lets two of them merge.
        g_map.addThing(texts.back(), {static_cast<uint16_t>(90 + i % 20), static_cast<uint16_t>(90 + i / 20), 7});
    }
    std::vector<StaticTextPtr> kept;
    for(int i = 0; i < 300; ++i) {
        if(i % 3 == 0)
            kept.push_back(texts[i]);
        else
            EXPECT_TRUE(g_map.removeThing(texts[i]));
    }
    EXPECT_EQ(g_map.getStaticTexts(), kept);
    const StaticTextPtr late = text("Late", 1, "last");
    // This is the square of text 22, which was removed above as 22 is not a multiple of 3. The
    // newcomer is therefore alone there and still has to come last in the order.
    g_map.addThing(late, {92, 91, 7});
    kept.push_back(late);
    EXPECT_EQ(g_map.getStaticTexts(), kept);

    Map other;
    // Adding the text to a second map takes it off the first, from the ordered list as well as
    // from the lookup by square.
    other.addThing(late, {10, 10, 7});
    kept.pop_back();
    EXPECT_EQ(g_map.getStaticTexts(), kept);
    EXPECT_EQ(g_map.getStaticText({92, 91, 7}), nullptr);
    EXPECT_EQ(other.getStaticTexts(), std::vector<StaticTextPtr>{late});

    Map moved;
    moved = std::move(other);
    // After the move the source must list nothing, while lookup and removal both have to work
    // through the new map.
    EXPECT_TRUE(other.getStaticTexts().empty());
    EXPECT_EQ(moved.getStaticText({10, 10, 7}), late);
    EXPECT_TRUE(moved.removeThing(late));
    EXPECT_TRUE(moved.getStaticTexts().empty());
    EXPECT_FALSE(g_map.removeThing(late));
}

TEST_F(StaticTextTest, TheTextRectSitsOverThePointInsideTheParent)
{
    const Rect screen(0, 0, 800, 600);
    // The wanted corner is x - width / 2 + 20 and y - height + 5, with whole-number division: 100
    // by 20 at (500, 300) gives (470, 285), and so does width 101. The result is then pushed
    // inside the parent, whose right edge is inclusive: with 520 as the last column, x becomes 520
    // - 100 + 1 = 421. A text too large for the parent is pinned to its top left corner, and an
    // empty one is not moved at all.
    const struct {
        const char* name;
        Size text;
        Point dest;
        Rect parent;
        Rect expected;
    } cases[] = {
        {"moved left", {100, 20}, {500, 300}, Rect(Point(0, 0), Point(520, 600)), Rect(421, 285, 100, 20)},
        {"no parent", {100, 20}, {500, 300}, Rect(), Rect(470, 285, 100, 20)},
        {"odd width", {101, 20}, {500, 300}, screen, Rect(470, 285, 101, 20)},
        {"empty text", {0, 0}, {1000, 1000}, screen, Rect(1020, 1005, 0, 0)},
        {"moved up", {40, 30}, {100, 700}, screen, Rect(100, 570, 40, 30)},
        {"moved right and down", {100, 40}, {0, 0}, screen, Rect(0, 0, 100, 40)},
        {"larger than the parent", {300, 100}, {100, 50}, Rect(10, 10, 200, 50), Rect(10, 10, 300, 100)},
    };
    for(const auto& c : cases)
        EXPECT_EQ(StaticText::textRect(c.text, c.dest, c.parent), c.expected) << c.name;
}

}
