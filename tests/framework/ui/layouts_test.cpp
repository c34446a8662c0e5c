// Geometry of the box, grid and anchor layouts, placed through the widgets' public interface.
#include <framework/ui/uitestenv.h>

#include <framework/core/logcapture.h>
#include <framework/document/krmlnode.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uigridlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uiverticallayout.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <vector>

namespace {

class LayoutTest : public testing::Test {
protected:
    void SetUp() override { startUI(Size(800, 600)); }
    void TearDown() override { stopUI(); }

    // A parent whose padding rectangle spans x 100-199 and y 10-49 (W 100, H 40). It lives under the root, which
    // takes it (and the cycle between it and its layout) down at the end.
    static UIWidgetPtr makeParent()
    {
        const UIWidgetPtr parent = makeWidget(g_ui.getRootWidget(), Rect(Point(90, 0), Point(209, 59)));
        parent->setPadding(10);
        return parent;
    }

    static std::vector<UIWidgetPtr> addChildren(const UIWidgetPtr& parent, const std::vector<Size>& sizes)
    {
        std::vector<UIWidgetPtr> children;
        for(const Size& size : sizes)
            children.push_back(makeWidget(parent, Rect(Point(0, 0), size)));
        return children;
    }

    static std::string xSpans(const std::vector<UIWidgetPtr>& widgets)
    {
        std::string spans;
        for(const UIWidgetPtr& widget : widgets)
            spans += std::to_string(widget->getRect().left()) + "-" + std::to_string(widget->getRect().right()) + " ";
        return spans;
    }
};

TEST_F(LayoutTest, RowPlacesChildrenFromEitherEdge)
{
    struct Case {
        bool alignRight;
        int spacing;
        std::string spans;
    };
    // With right alignment the spacing narrows the gaps: neighbours overlap by it.
    const Case cases[] = {
        {false, 5, "100-109 115-134 140-169 "},
        {true, 5, "149-158 154-173 169-198 "},
        {true, 0, "139-148 149-168 169-198 "},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr parent = makeParent();
        const UIHorizontalLayoutPtr layout(new UIHorizontalLayout(parent));
        parent->setLayout(layout);
        const std::vector<UIWidgetPtr> children = addChildren(parent, {{10, 5}, {20, 5}, {30, 5}});
        layout->setSpacing(c.spacing);
        layout->setAlignRight(c.alignRight);

        EXPECT_EQ(xSpans(children), c.spans) << c.alignRight << " " << c.spacing;
        // Children that do not keep their size fill the row's height.
        EXPECT_EQ(children[0]->getRect().top(), 10);
        EXPECT_EQ(children[0]->getHeight(), 40);
    }
}

TEST_F(LayoutTest, RowFitsItsParentOnALaterPass)
{
    const UIWidgetPtr parent = makeParent();
    const UIHorizontalLayoutPtr layout(new UIHorizontalLayout(parent));
    parent->setLayout(layout);
    addChildren(parent, {{10, 5}, {20, 5}, {30, 5}});
    layout->setSpacing(5);
    layout->setFitChildren(true);

    EXPECT_EQ(parent->getWidth(), 120);
    g_dispatcher.poll();
    // Paddings 20 plus the children and the two gaps between them.
    EXPECT_EQ(edges(parent->getRect()), "90 0 179 59");
}

TEST_F(LayoutTest, RowSkipsHiddenChildrenAndPlacesFixedSizeOnesByTheirAlignment)
{
    const UIWidgetPtr parent = makeParent();
    const UIHorizontalLayoutPtr layout(new UIHorizontalLayout(parent));
    parent->setLayout(layout);
    layout->setSpacing(5);
    // Each child is set up before it joins, as a style would do it.
    const auto child = [&](const Size& size, const std::function<void(UIWidget&)>& setUp) {
        const UIWidgetPtr widget = makeWidget(nullptr, Rect(Point(0, 0), size));
        setUp(*widget);
        parent->addChild(widget);
        return widget;
    };
    child({10, 5}, [](UIWidget&) {});
    const UIWidgetPtr hidden = child({20, 5}, [](UIWidget& w) { w.hide(); });
    const UIWidgetPtr bottom = child({30, 5}, [](UIWidget& w) {
        w.setFixedSize(true);
        w.setTextAlign(Fw::AlignBottom);
        w.setMarginBottom(2);
    });
    const UIWidgetPtr tall = child({10, 100}, [](UIWidget& w) {
        w.setFixedSize(true);
        w.setTextAlign(Fw::AlignBottom);
    });
    const UIWidgetPtr margined = child({10, 5}, [](UIWidget& w) { w.setMarginTop(10); });

    // The hidden child takes no room and keeps its rectangle.
    EXPECT_EQ(edges(hidden->getRect()), "0 0 19 4");
    EXPECT_EQ(edges(bottom->getRect()), "115 42 144 46");
    // Taller than the row: never above its top.
    EXPECT_EQ(edges(tall->getRect()), "150 10 159 109");
    // Stretched, with half the vertical margins above it.
    EXPECT_EQ(edges(margined->getRect()), "165 15 174 44");
}

TEST_F(LayoutTest, ColumnPlacesChildrenFromEitherEdge)
{
    const UIWidgetPtr parent = makeParent();
    const UIVerticalLayoutPtr layout(new UIVerticalLayout(parent));
    parent->setLayout(layout);
    const UIWidgetPtr fixed = makeWidget(nullptr, Rect(0, 0, 20, 20));
    fixed->setFixedSize(true);
    const std::vector<UIWidgetPtr> children = {makeWidget(parent, Rect(0, 0, 10, 10)), fixed};
    parent->addChild(fixed);

    EXPECT_EQ(edges(children[0]->getRect()), "100 10 199 19");
    // A fixed-size child not aligned left is centred.
    EXPECT_EQ(edges(children[1]->getRect()), "140 20 159 39");

    layout->setAlignBottom(true);
    EXPECT_EQ(edges(children[1]->getRect()), "140 29 159 48");
    EXPECT_EQ(edges(children[0]->getRect()), "100 19 199 28");
}

TEST_F(LayoutTest, EmptyColumnFitsItsParentToThePaddingsLessTheSpacing)
{
    const UIWidgetPtr parent = makeParent();
    const UIVerticalLayoutPtr layout(new UIVerticalLayout(parent));
    parent->setLayout(layout);
    makeWidget(parent, Rect(0, 0, 10, 10))->hide();
    layout->setSpacing(5);
    layout->setFitChildren(true);
    g_dispatcher.poll();
    EXPECT_EQ(parent->getHeight(), 15);
}

TEST_F(LayoutTest, GridPlacesVisibleChildrenIntoCells)
{
    struct Case {
        std::string name;
        std::function<void(UIGridLayout&)> setUp;
        int children;
        // The children's rectangles, "x1 y1 x2 y2" each, then the stored columns and lines.
        std::vector<std::string> rects;
        int columns;
        int lines;
    };
    const std::vector<Case> cases = {
        {"one column of 16 x 16 cells at first",
         [](UIGridLayout&) {},
         3,
         {"100 10 115 25", "100 26 115 41", "100 42 115 57"},
         1,
         0},
        {"flow: as many columns as the width holds",
         [](UIGridLayout& grid) {
             grid.setCellSize(Size(30, 10));
             grid.setCellSpacing(5);
             grid.setFlow(true);
         },
         7,
         {"100 10 129 19", "135 10 164 19", "170 10 199 19", "100 25 129 34"},
         3,
         3},
        {"flow with a cell wider than the area keeps the stored columns",
         [](UIGridLayout& grid) {
             grid.setNumColumns(2);
             grid.setCellSize(Size(150, 10));
             grid.setFlow(true);
         },
         2,
         {"100 10 249 19", "100 20 249 29"},
         2,
         0},
        {"flow with a spacing that cancels the cell width: one column",
         [](UIGridLayout& grid) {
             grid.setCellSize(Size(10, 10));
             grid.setCellSpacing(-10);
             grid.setFlow(true);
         },
         3,
         {"100 10 109 19", "100 10 109 19", "100 10 109 19"},
         1,
         0},
        {"lines limit the cells filled",
         [](UIGridLayout& grid) {
             grid.setNumColumns(4);
             grid.setNumLines(2);
         },
         10,
         {"100 10 115 25", "116 10 131 25"},
         4,
         2},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr parent = makeParent();
        const UIGridLayoutPtr grid(new UIGridLayout(parent));
        parent->setLayout(grid);
        c.setUp(*grid);
        std::vector<UIWidgetPtr> children;
        for(int i = 0; i < c.children; ++i)
            children.push_back(makeWidget(parent, Rect(0, 0, 5, 5)));
        for(size_t i = 0; i < c.rects.size(); ++i)
            EXPECT_EQ(edges(children[i]->getRect()), c.rects[i]) << c.name << ", child " << i;
        EXPECT_EQ(grid->getNumColumns(), c.columns) << c.name;
        EXPECT_EQ(grid->getNumLines(), c.lines) << c.name;
        if(c.children == 10) {
            // Past four columns times two lines the children keep their rectangles.
            EXPECT_EQ(edges(children[7]->getRect()), "148 26 163 41");
            EXPECT_EQ(edges(children[8]->getRect()), "0 0 4 4");
        }
    }
}

TEST_F(LayoutTest, GridAutoSpacingMarginsHiddenChildrenAndFit)
{
    const UIWidgetPtr parent = makeParent();
    const UIGridLayoutPtr grid(new UIGridLayout(parent));
    parent->setLayout(grid);
    std::vector<UIWidgetPtr> children;
    for(int i = 0; i < 7; ++i)
        children.push_back(makeWidget(parent, Rect(0, 0, 5, 5)));
    children[1]->hide();
    children[0]->setMargin(2);
    const KRMLNodePtr style = KRMLNode::create("layout");
    for(const auto& [key, value] :
        {std::pair{"cell-size", "30 20"}, {"flow", "true"}, {"auto-spacing", "true"}, {"fit-children", "true"}})
        style->addChild(KRMLNode::create(key, value));
    grid->applyStyle(style);

    // Three columns; the spacing spreads them over the width: (100 - 90) / 2 = 5, rows included.
    EXPECT_EQ(edges(children[0]->getRect()), "102 12 127 27");
    EXPECT_EQ(edges(children[2]->getRect()), "135 10 164 29");
    EXPECT_EQ(edges(children[6]->getRect()), "170 35 199 54");
    // Hidden children take no cell but count toward the lines: 7 children, two rows used.
    EXPECT_EQ(grid->getNumLines(), 3);
    g_dispatcher.poll();
    EXPECT_EQ(parent->getHeight(), 20 + 45);
}

// A layout that fits its widget to the children, in a widget whose two edges along that axis are anchored:
// the anchors keep the extent, the fight is reported once and the queue empties.
TEST_F(LayoutTest, FittingYieldsToAnchorsHoldingBothEdges)
{
    struct Case {
        const char* name;
        std::function<UILayoutPtr(const UIWidgetPtr&)> layout;
        Fw::AnchorEdge low;
        Fw::AnchorEdge high;
        const char* edges;
        const char* report;
    };
    const auto column = [](const UIWidgetPtr& w) {
        const UIVerticalLayoutPtr layout(new UIVerticalLayout(w));
        layout->setFitChildren(true);
        return UILayoutPtr(layout);
    };
    const auto row = [](const UIWidgetPtr& w) {
        const UIHorizontalLayoutPtr layout(new UIHorizontalLayout(w));
        layout->setFitChildren(true);
        return UILayoutPtr(layout);
    };
    const auto grid = [](const UIWidgetPtr& w) {
        const UIGridLayoutPtr layout(new UIGridLayout(w));
        const KRMLNodePtr style = KRMLNode::create("layout");
        style->addChild(KRMLNode::create("fit-children", "true"));
        layout->applyStyle(style);
        return UILayoutPtr(layout);
    };
    for(const Case& c : {Case{"column", column, Fw::AnchorTop, Fw::AnchorBottom, "90 10 209 49", "top and bottom"},
                         Case{"row", row, Fw::AnchorLeft, Fw::AnchorRight, "100 0 199 59", "left and right"},
                         Case{"grid", grid, Fw::AnchorTop, Fw::AnchorBottom, "90 10 209 49", "top and bottom"}}) {
        LogCapture log;
        const UIWidgetPtr outer = makeParent();
        const UIWidgetPtr fitted = makeWidget(outer, Rect(Point(90, 0), Point(209, 59)), "fitted");
        fitted->addAnchor(c.low, "parent", c.low);
        fitted->addAnchor(c.high, "parent", c.high);
        fitted->setLayout(c.layout(fitted));
        addChildren(fitted, {{10, 5}, {20, 5}});
        for(int i = 0; i < 5; ++i)
            g_dispatcher.poll();

        EXPECT_EQ(g_dispatcher.getEventsCount(), 0) << c.name;
        EXPECT_EQ(edges(fitted->getRect()), c.edges) << c.name;
        const std::string report = std::string("widget 'fitted' is anchored at ") + c.report;
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [&](const std::string& line) { return line.find(report) != std::string::npos; }),
                  1)
            << c.name;
        outer->destroy();
    }
}

// The same with a box that stretches the fitted widget across: the box keeps that extent.
TEST_F(LayoutTest, FittingAcrossYieldsToAStretchingBox)
{
    LogCapture log;
    const UIWidgetPtr outer = makeParent();
    outer->setLayout(UIVerticalLayoutPtr(new UIVerticalLayout(outer)));
    const UIWidgetPtr fitted = makeWidget(outer, Rect(0, 0, 50, 30), "fitted");
    const UIHorizontalLayoutPtr row(new UIHorizontalLayout(fitted));
    fitted->setLayout(row);
    row->setFitChildren(true);
    addChildren(fitted, {{10, 5}, {20, 5}});
    for(int i = 0; i < 5; ++i)
        g_dispatcher.poll();

    EXPECT_EQ(g_dispatcher.getEventsCount(), 0);
    EXPECT_EQ(edges(fitted->getRect()), "100 10 199 39");
    EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                            [](const std::string& line) {
                                return line.find("widget 'fitted' is stretched across by its parent's box layout") !=
                                       std::string::npos;
                            }),
              1);
}

class AnchorTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        parent = makeParent();
        // The first child gives the parent its anchor layout.
        first = makeWidget(parent, Rect(0, 0, 11, 8), "first");
        second = makeWidget(parent, Rect(0, 0, 20, 10), "second");
    }

    UIWidgetPtr parent;
    UIWidgetPtr first;
    UIWidgetPtr second;
};

TEST_F(AnchorTest, EdgesMoveThenStretch)
{
    second->setMarginLeft(5);
    second->setMarginRight(5);
    second->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    second->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    EXPECT_EQ(edges(second->getRect()), "105 0 194 9");

    // Only the right edge: the width stays.
    first->setMarginRight(3);
    first->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    EXPECT_EQ(edges(first->getRect()), "186 0 196 7");

    // Nothing before the first child: its vertical position stays.
    first->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
    EXPECT_EQ(first->getRect().top(), 0);
    second->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
    EXPECT_EQ(edges(second->getRect()), "105 7 194 16");
}

TEST_F(AnchorTest, CentresTruncateAndFollowTheScrollOffset)
{
    first->centerIn("parent");
    // Width 11 in 100-199 (centre 149): 149 - 10 / 2.
    EXPECT_EQ(edges(first->getRect()), "144 26 154 33");

    second->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    parent->setVirtualOffset(Point(0, 30));
    EXPECT_EQ(second->getRect().top(), 10 - 30);
    EXPECT_EQ(first->getRect().top(), 26 - 30);
}

TEST_F(AnchorTest, ReplacingAnEdgeKeepsTheOrderOfTheOthers)
{
    second->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    second->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    // Top replaced in place: it still comes first, so it moves and the bottom stretches.
    second->addAnchor(Fw::AnchorTop, "first", Fw::AnchorBottom);
    EXPECT_EQ(edges(second->getRect()), "0 7 19 49");

    second->removeAnchor(Fw::AnchorTop);
    EXPECT_TRUE(second->isAnchored());
    // The bottom alone moves it; the height it had stays.
    EXPECT_EQ(edges(second->getRect()), "0 7 19 49");
}

TEST_F(AnchorTest, HookedSiblingsArePlacedFirstWhateverTheOrder)
{
    // first hangs below second, which is placed afterwards in the child order.
    first->addAnchor(Fw::AnchorTop, "second", Fw::AnchorBottom);
    first->addAnchor(Fw::AnchorLeft, "second", Fw::AnchorRight);
    second->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    second->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    parent->setPadding(20);
    EXPECT_EQ(edges(second->getRect()), "110 20 129 29");
    EXPECT_EQ(edges(first->getRect()), "129 29 139 36");
}

TEST_F(AnchorTest, LoopsAreReportedAndSettle)
{
    LogCapture log;
    first->addAnchor(Fw::AnchorTop, "second", Fw::AnchorBottom);
    second->addAnchor(Fw::AnchorTop, "first", Fw::AnchorBottom);
    g_dispatcher.poll();
    const Rect firstRect = first->getRect();
    const Rect secondRect = second->getRect();
    const size_t before = log.lines().size();

    parent->updateLayout();
    g_dispatcher.poll();

    // One report for the update; the anchor that closes the loop is left out, so nothing moves and no
    // further update follows.
    ASSERT_EQ(log.lines().size(), before + 1);
    EXPECT_NE(log.lines().back().find("' of parent widget '" + parent->getId() +
                                      "' is recursively anchored to itself, please fix this"),
              std::string::npos)
        << log.lines().back();
    EXPECT_EQ(first->getRect(), firstRect);
    EXPECT_EQ(second->getRect(), secondRect);
    // One of the two still hangs below the other.
    EXPECT_TRUE(firstRect.top() == secondRect.bottom() || secondRect.top() == firstRect.bottom());
}

TEST_F(AnchorTest, LongLoopsEndToo)
{
    // A chain that runs into a loop that does not pass through its start.
    const UIWidgetPtr third = makeWidget(parent, Rect(0, 0, 5, 5), "third");
    LogCapture log;
    first->addAnchor(Fw::AnchorTop, "second", Fw::AnchorBottom);
    second->addAnchor(Fw::AnchorTop, "third", Fw::AnchorBottom);
    third->addAnchor(Fw::AnchorTop, "second", Fw::AnchorBottom);
    parent->updateLayout();
    EXPECT_NE(log.lines().back().find("recursively anchored"), std::string::npos);
    const UIAnchorLayoutPtr layout = first->getAnchoredLayout();
    EXPECT_TRUE(layout->isRecursivelyAnchored(first));
}

}
