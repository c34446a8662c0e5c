/*
 * Draws a progress rectangle with a red background and probes single pixels to see which part of
 * it is still covered. The cover shrinks clockwise from the top as the percent grows, from the
 * whole widget at 0 to nothing at 100. One test compares pixels through drawn(), at once and
 * recorded; the other checks the stored percent and renders the map's pane by hand.
 */
#include "framework/ui/uidrawtest.h"

#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uiprogressrect.h>

namespace {

// A progress rectangle of 40 × 40 at (20, 20) whose background is red, on the draw test's black target.
class UIProgressRectTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        if(HasFatalFailure())
            return;
        registerGameWidgetLuaFunctions();
        m_widget = UIProgressRectPtr(new UIProgressRect);
        m_widget->setRect(Rect(20, 20, 40, 40));
        m_widget->setBackgroundColor(Color(255, 0, 0, 255));
        g_ui.getRootWidget()->addChild(m_widget);
    }

    void TearDown() override
    {
        m_widget->destroy();
        m_widget = nullptr;
        UIDrawTest::TearDown();
    }

    UIProgressRectPtr m_widget;
};

TEST_F(UIProgressRectTest, CoversWhatTheSweepHasNotReachedClockwiseFromTheTop)
{
    constexpr Rgb Covered{255, 0, 0};
    constexpr Rgb Open{0, 0, 0};
    // Points just inside each corner and the middle of each edge, clockwise from the top right.
    const Point topRight(57, 21), right(57, 40), bottomRight(58, 56), bottom(40, 57), bottomLeft(22, 57), left(22, 40),
        topLeft(21, 23), topLeftOfMiddle(37, 22);
    struct Case {
        float percent;
        std::vector<Point> covered;
        std::vector<Point> open;
    };
    // 12.5 percent is a sweep of 45 degrees. The top right point lies 17 pixels right of and 19
    // above the centre, at about 42 degrees, so it is just open. Points on or near the sweep's
    // edge, such as the bottom one at 50 percent, are in neither list.
    const std::vector<Case> cases = {
        {0, {topRight, right, bottomRight, bottom, bottomLeft, left, topLeft, topLeftOfMiddle}, {}},
        {12.5f, {right, bottomRight, bottom, bottomLeft, left, topLeft}, {topRight}},
        {50, {bottomLeft, left, topLeft, topLeftOfMiddle}, {topRight, right, bottomRight}},
        {100, {}, {topRight, right, bottomRight, bottom, bottomLeft, left, topLeft, topLeftOfMiddle}},
    };
    for(const Case& c : cases) {
        m_widget->setPercent(c.percent);
        const std::vector<std::uint8_t> straight = drawn(false);
        EXPECT_EQ(drawn(true), straight) << c.percent;
        for(const Point& point : c.covered)
            EXPECT_EQ(rgb(straight, point.x, point.y), Covered) << c.percent << " at " << point.x << "," << point.y;
        for(const Point& point : c.open)
            EXPECT_EQ(rgb(straight, point.x, point.y), Open) << c.percent << " at " << point.x << "," << point.y;
        // Nothing is drawn outside the widget.
        EXPECT_EQ(rgb(straight, 10, 10), Open);
        EXPECT_EQ(rgb(straight, 62, 40), Open);
    }
}

TEST_F(UIProgressRectTest, PercentsAreHeldWithinTheirRangeAndTheMapPaneDrawsNothing)
{
    for(const auto& [given, stored] : {std::pair{150.0f, 100.0f}, {-3.0f, 0.0f}, {37.5f, 37.5f}}) {
        m_widget->setPercent(given);
        EXPECT_EQ(m_widget->getPercent(), stored) << given;
    }
    // A percent from a style is clamped like one from setPercent(): 250 becomes 100.
    m_widget->setStyleFromNode(UITest::styleNode("Progress\n  percent: 250\n"));
    EXPECT_EQ(m_widget->getPercent(), 100.0f);

    // At 0 the widget would be red all over, so a black middle proves that this pane did not draw
    // it; at 100 it would be black anyway.
    m_widget->setPercent(0);
    context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
    g_ui.render(Fw::BackgroundPane);
    EXPECT_EQ(rgb(readBack(m_target), 40, 40), (Rgb{0, 0, 0}));
}

}
