/*
 * Sets up item and creature widgets, through their setters or through style text, and reads back
 * what they hold and how they draw. Drawing is checked without looking at pixels: an item that
 * keeps a list of its draw calls is put into the widget, and a creature widget's phase is read
 * after each draw. The fixture brings Lua up on top of the world catalogue, and each draw gets a
 * queue of its own. The phase tests move the clock themselves before drawing, so every step falls
 * at a known millisecond.
 */
#include "client/world/worldluaclasses.h"
#include "client/world/worldtest.h"
#include "framework/ui/uitest.h"

#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uicreature.h>
#include <client/mapview/uiitem.h>

#include <framework/graphics/drawqueue.h>

#include <memory>
#include <vector>

namespace {

// An item that notes where and how large it was asked to draw itself.
struct NotingItem : Item {
    explicit NotingItem(int id) { setId(static_cast<std::uint32_t>(id)); }
    // Renders nothing; it keeps the destination and scale of each call, in call order, and leaves
    // the other two arguments aside.
    void draw(const Point& dest, float scale, bool, LightSink*) override { draws.push_back({dest, scale}); }
    struct Draw {
        Point dest;
        float scale;
    };
    std::vector<Draw> draws;
};

// The world catalogue; widgets draw into a recorded queue, as the render worker records them.
class GameWidgetTest : public WorldTest {
protected:
    // Styles reach the widgets' Lua side.
    void SetUp() override
    {
        WorldTest::SetUp();
        // Lua has to be up before the three register calls below can add their functions to it.
        g_lua.init();
        registerUIWidgetLuaFunctions();
        registerWorldClassesForTests();
        registerGameWidgetLuaFunctions();
    }

    void TearDown() override
    {
        // Geometry changes of the widgets reach Lua on the next poll.
        g_dispatcher.poll();
        // Comes after the poll, because the events still queued call into Lua.
        g_lua.terminate();
        WorldTest::TearDown();
    }

    // Sets a fresh queue for the length of one drawSelf and drops it afterwards, so nothing
    // recorded by one draw carries over into the next.
    void draw(UIWidget& widget)
    {
        g_drawQueue = std::make_shared<DrawQueue>(64);
        widget.drawSelf(Fw::ForegroundPane);
        g_drawQueue.reset();
    }
};

TEST_F(GameWidgetTest, ANewItemWidgetIsDraggableVisibleAndHoldsNoItem)
{
    const UIItemPtr widget(new UIItem);
    EXPECT_TRUE(widget->isDraggable());
    EXPECT_TRUE(widget->isItemVisible());
    EXPECT_FALSE(widget->isVirtual());
    EXPECT_EQ(widget->getItemId(), 0);
    EXPECT_EQ(widget->getItemCount(), 0);
    EXPECT_EQ(widget->getItemSubType(), 0);
    EXPECT_EQ(widget->getColorOrder(), 0);
    // On an empty widget neither a count nor the id 0 brings an item into being.
    widget->setItemCount(5);
    widget->setItemId(0);
    EXPECT_FALSE(widget->getItem());
}

TEST_F(GameWidgetTest, ItemIdsMakeChangeAndDropThePrivateItem)
{
    const UIItemPtr widget(new UIItem);
    widget->setItemId(Stackable);
    // Kept so that the checks below can tell a changed item from a replaced one.
    const ItemPtr made = widget->getItem();
    ASSERT_TRUE(made);
    widget->setItemSubType(3);
    // For a stackable item the sub type is its count, so 3 set as one reads back as the other.
    EXPECT_EQ(widget->getItemCount(), 3);
    widget->setItemId(Common);
    // The new id goes into the same object, and the count of 3 does not survive the change: it
    // reads 1 again.
    EXPECT_EQ(widget->getItem(), made);
    EXPECT_EQ(widget->getItemId(), Common);
    EXPECT_EQ(widget->getItemCount(), 1);
    widget->setColorOrder(7);
    EXPECT_EQ(made->getColorOrder(), 7);
    widget->xPatternForceSet(2);
    EXPECT_EQ(made->getForcedXPattern(), 2);
    widget->clearItem();
    EXPECT_FALSE(widget->getItem());
}

TEST_F(GameWidgetTest, ItemStyleKeysActInTheirOrder)
{
    struct Case {
        const char* style;
        int count;
    };
    // Keys apply from top to bottom. A count that comes before the id finds no item to go to and
    // is lost, so the item made for 119 counts 1; after the id, 25 sticks.
    for(const Case& c :
        {Case{"Item\n  item-count: 25\n  item-id: 119\n", 1}, Case{"Item\n  item-id: 119\n  item-count: 25\n", 25}}) {
        const UIItemPtr widget(new UIItem);
        widget->applyStyle(UITest::styleNode(c.style));
        EXPECT_EQ(widget->getItemCount(), c.count) << c.style;
    }
    const UIItemPtr widget(new UIItem);
    widget->applyStyle(UITest::styleNode("Item\n  item-visible: false\n  virtual: true\n"));
    EXPECT_FALSE(widget->isItemVisible());
    EXPECT_TRUE(widget->isVirtual());
}

TEST_F(GameWidgetTest, ItemsAreFittedIntoThePaddingRectangleAndCompanionBallsDrawnSmaller)
{
    const UIItemPtr widget(new UIItem);
    widget->setRect(Rect(10, 20, 34, 34));
    const auto item = stdext::shared_object_ptr<NotingItem>(new NotingItem(Common));
    widget->setItem(item);
    draw(*widget);
    ASSERT_EQ(item->draws.size(), 1u);
    EXPECT_FLOAT_EQ(item->draws[0].scale, 34.0f / 32.0f);
    // The rectangle ends at 10 + 34 = 44 and 20 + 34 = 54, and the item, 32 pixels scaled to 34,
    // ends there too, so it starts at (10, 20).
    EXPECT_EQ(item->draws[0].dest, Point(44 - 34, 54 - 34));

    // A ball held outside the map: smaller and shifted; a virtual widget draws it like any item.
    item->setCritter(Item::Critter{});
    item->draws.clear();
    draw(*widget);
    ASSERT_EQ(item->draws.size(), 1u);
    // 34 / 32 is 1.0625, and 0.7 of that is about 0.744; the ball also moves 13 right and 10 down
    // from the corner.
    EXPECT_FLOAT_EQ(item->draws[0].scale, 34.0f / 32.0f * 0.7f);
    EXPECT_EQ(item->draws[0].dest, Point(10 + 13, 20 + 10));
    widget->setVirtual(true);
    item->draws.clear();
    draw(*widget);
    EXPECT_EQ(item->draws[0].dest, Point(10, 20));

    widget->setItemVisible(false);
    // Emptied first, so that an empty list proves the hidden item got no draw call.
    item->draws.clear();
    draw(*widget);
    EXPECT_TRUE(item->draws.empty());
}

TEST_F(GameWidgetTest, CreatureWidgetsFaceWhereTheirOutfitIsTurned)
{
    struct Case {
        int direction;
        Krc::Direction facing;
    };
    Outfit outfit;
    outfit.setId(1);
    // Only 1, 2 and 4 turn the creature here; the other values tried, 0 and -1 among them, fall
    // back to south.
    for(const Case& c : {Case{1, Krc::North}, Case{2, Krc::East}, Case{4, Krc::West}, Case{0, Krc::South},
                         Case{3, Krc::South}, Case{8, Krc::South}, Case{-1, Krc::South}}) {
        const UICreaturePtr widget(new UICreature);
        widget->setOutfit(outfit, c.direction);
        ASSERT_TRUE(widget->getCreature());
        EXPECT_EQ(widget->getCreature()->getDirection(), c.facing) << c.direction;
    }

    const UICreaturePtr styled(new UICreature);
    styled->applyStyle(UITest::styleNode("Creature\n  outfit-id: 1\n  outfit-head: 5\n  fixed-creature-size: true\n"));
    ASSERT_TRUE(styled->getCreature());
    EXPECT_EQ(styled->getCreature()->getOutfit().getId(), 1);
    EXPECT_EQ(styled->getCreature()->getOutfit().getHead(), 5);
    EXPECT_EQ(styled->getCreature()->getOutfit().getHeadColor(), Outfit::getColor(5));
    // The style names no direction, and the creature then faces east, not south.
    EXPECT_EQ(styled->getCreature()->getDirection(), Krc::East);
    EXPECT_TRUE(styled->isFixedCreatureSize());
}

TEST_F(GameWidgetTest, CreatureWidgetPhasesStepOnTheFrameClock)
{
    // Look 1 has three phases.
    Outfit outfit;
    outfit.setId(1);
    const UICreaturePtr widget(new UICreature);
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setOutfit(outfit, 2);

    // Under Lua's control: a step every 120 ms, wrapping at the phase count; a disabled animation holds.
    widget->setAnimationPhase(-1);
    widget->setAnimationEnabled(true);
    std::vector<int> phases;
    // 119 ms is one short of a step; 1 more reaches 120 and phase 1, the next 120 gives 2, another
    // wraps to 0, and 50 is too little to leave it.
    for(const int millis : {119, 1, 120, 120, 50}) {
        advance(millis);
        draw(*widget);
        phases.push_back(widget->getCurrentPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 0, 0}));
    widget->setAnimationEnabled(false);
    advance(1000);
    draw(*widget);
    EXPECT_EQ(widget->getCurrentPhase(), 0);
    // A chosen phase stays.
    widget->setAnimationPhase(4);
    advance(1000);
    draw(*widget);
    // 4 lies past the last phase, 2, yet it is neither wrapped nor clamped.
    EXPECT_EQ(widget->getCurrentPhase(), 4);

    // Walking shown without Lua's control steps every 350 ms and wraps at the last phase.
    const UICreaturePtr walker(new UICreature);
    walker->setOutfit(outfit, 2);
    walker->setAnimatedWalk(true);
    phases.clear();
    // The same check for the 350 ms step: 349 holds phase 0, 350 gives 1, 700 gives 2, 1050 wraps
    // to 0 and 1400 gives 1.
    for(const int millis : {349, 1, 350, 350, 350}) {
        advance(millis);
        draw(*walker);
        phases.push_back(walker->getCurrentPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 0, 1}));
}

}
