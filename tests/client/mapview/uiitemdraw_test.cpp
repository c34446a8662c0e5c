/*
 * Draws an item widget into an off-screen target and counts pixels of given colours to tell which
 * texts it showed: the stack count at the bottom right, or a critter's level at the top. The
 * fixture writes a two-item catalogue, loads it and hangs the widget under the root. The tests
 * then change the shared item or the widget's flags and take a new frame with drawn(), at once or
 * recorded. Because the item draws nothing, the coloured pixels come from the widget.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/world/worldluaclasses.h"
#include "framework/ui/uidrawtest.h"

#include <client/appearance/thingtypemanager.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uiitem.h>
#include <client/world/item.h>

#include <fstream>

namespace {

constexpr int Coins = 100; // stackable
constexpr int Plain = 101;

// An item that draws nothing, so that only the widget's texts show.
struct QuietItem : Item {
    explicit QuietItem(int id) { setId(static_cast<std::uint32_t>(id)); }
    void draw(const Point&, float, bool, LightSink*) override {}
};

// An item widget of 40 × 40 at (60, 40) in the test font, over a catalogue of a stackable and a plain item.
class UIItemDrawTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so the failure has to
        // be looked up here before more is built on it.
        if(HasFatalFailure())
            return;
        registerWorldClassesForTests();
        registerGameWidgetLuaFunctions();
        fixtures::DatFile file;
        file.highestItem = Plain;
        fixtures::Entry coins;
        // This attribute is the one difference between the two entries, so it is what makes Coins
        // stackable. Entries are pushed in id order: 100, then 101.
        coins.attributes = fixtures::Bytes().u8(5).data;
        file.entries.push_back(fixtures::classicEntry(coins));
        file.entries.push_back(fixtures::classicEntry(fixtures::Entry()));
        std::ofstream(m_root / "items.dat", std::ios::binary) << fixtures::datFile(file);
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/items.dat"));
        m_item = stdext::shared_object_ptr<QuietItem>(new QuietItem(Coins));
        m_widget = UIItemPtr(new UIItem);
        m_widget->setRect(Rect(60, 40, 40, 40));
        m_widget->setItem(m_item);
        g_ui.getRootWidget()->addChild(m_widget);
    }

    void TearDown() override
    {
        // The widget goes first, while its item and the catalogue still exist.
        m_widget->destroy();
        m_widget = nullptr;
        m_item = nullptr;
        g_things.terminate();
        UIDrawTest::TearDown();
    }

    // Pixels of one colour inside a rectangle of the target.
    static int countOf(const std::vector<std::uint8_t>& pixels, const Rect& area, const Rgb& color)
    {
        int count = 0;
        // Both bounds are inclusive, as right() and bottom() are the last column and row: corner,
        // from 70 to 96, is 27 columns wide.
        for(int y = area.top(); y <= area.bottom(); ++y)
            for(int x = area.left(); x <= area.right(); ++x)
                count += rgb(pixels, x, y) == color ? 1 : 0;
        return count;
    }

    stdext::shared_object_ptr<QuietItem> m_item;
    UIItemPtr m_widget;
};

TEST_F(UIItemDrawTest, CountsAboveOneShowAtTheBottomRightThreePixelsIn)
{
    constexpr Rgb Grey{231, 231, 231};
    // Right of the widget's last three columns, and those columns themselves.
    const Rect corner(Point(70, 60), Point(96, 79));
    const Rect margin(Point(97, 40), Point(99, 79));
    struct Case {
        int count;
        bool showCount;
        bool shown;
    };
    for(const Case& c : {Case{25, true, true}, Case{1, true, false}, Case{25, false, false}}) {
        m_item->setCount(c.count);
        m_widget->setShowCount(c.showCount);
        for(const bool recorded : {false, true}) {
            const std::vector<std::uint8_t> pixels = drawn(recorded);
            EXPECT_EQ(countOf(pixels, corner, Grey) > 0, c.shown) << c.count << " " << c.showCount;
            EXPECT_EQ(countOf(pixels, margin, Grey), 0) << c.count;
        }
    }
    // A plain item shows no count whatever it holds.
    m_item->setId(Plain);
    m_item->setCount(25);
    // The last case above switched the count off; unless it is on again, a missing count would say
    // nothing about the item.
    m_widget->setShowCount(true);
    EXPECT_EQ(countOf(drawn(false), corner, Grey), 0);
}

TEST_F(UIItemDrawTest, ACompanionBallShowsItsCrittersLevelInTheColourOfItsHealth)
{
    const Rect top(Point(60, 40), Point(99, 58));
    const auto greenish = [&](const std::vector<std::uint8_t>& pixels) {
        return countOf(pixels, top, Rgb{Color::lightGreen.r(), Color::lightGreen.g(), Color::lightGreen.b()});
    };
    m_item->setId(Plain);
    Item::Critter critter;
    critter.level = 12;
    critter.hitPoints = 5;
    m_item->setCritter(critter);
    EXPECT_GT(greenish(drawn(false)), 0);
    EXPECT_EQ(drawn(true), drawn(false));

    critter.hitPoints = 0;
    m_item->setCritter(critter);
    const std::vector<std::uint8_t> fainted = drawn(false);
    EXPECT_EQ(greenish(fainted), 0);
    int reddish = 0;
    // Red is tested as a range, not one value. The limit on green keeps white, yellow and light
    // green text from counting.
    for(int y = top.top(); y <= top.bottom(); ++y)
        for(int x = top.left(); x <= top.right(); ++x)
            reddish += rgb(fainted, x, y)[0] > 200 && rgb(fainted, x, y)[1] < 150 ? 1 : 0;
    EXPECT_GT(reddish, 0);

    // A virtual widget draws the ball like any item: no level.
    m_widget->setVirtual(true);
    // All 40 × 19 = 760 pixels of the strip must still be the black of the cleared target.
    EXPECT_EQ(countOf(drawn(false), top, Rgb{0, 0, 0}), top.width() * top.height());
}

}
