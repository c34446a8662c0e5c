/*
 * Draws text edits and sparklines and checks the result pixel by pixel. Each test builds a widget
 * from a few style lines with add(), changes it through its methods, key calls or mouse input, and
 * compares pixels, scroll offsets or selection bounds with figures worked out from the style's
 * rectangle. Blinking follows the shared clock, which the tests set by hand.
 */
#include "uidrawtest.h"

#include <framework/ui/uisparkline.h>
#include <framework/ui/uitextedit.h>

#include <gtest/gtest.h>

namespace {

using Rgb = UIDrawTest::Rgb;
constexpr Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, None{0, 0, 0};

// Text edits and sparklines in the UI manager's tree, drawn at once or recorded and replayed; the test font draws
// "g" as a solid 8 × 14 block in a 16-high cell. The clock starts well past zero.
class UITextEditDrawTest : public UIDrawTest {
protected:
    // The clock is set before the base class prepares the manager, so anything that reads the time
    // during set-up sees this start. It is in microseconds, so millis() begins at 10,000.
    void SetUp() override
    {
        g_clock.set(10'000'000);
        UIDrawTest::SetUp();
    }

    // The widget joins the root before it is styled, and the poll then runs what these steps
    // queued. The style lines become children of the node W, so callers must indent them by two
    // spaces.
    template <typename W> stdext::shared_object_ptr<W> add(const std::string& style)
    {
        stdext::shared_object_ptr<W> widget(new W);
        g_ui.getRootWidget()->addChild(widget);
        widget->applyStyle(UITest::styleNode("W\n" + style));
        g_dispatcher.poll();
        return widget;
    }

    // The colours met along a row from x0 to x1, each run of one colour counted once.
    static std::vector<Rgb> runs(const std::vector<std::uint8_t>& pixels, int y, int x0, int x1)
    {
        // Both ends are included. Black, black, green, black gives three entries: the order of
        // colours is kept, their widths are not.
        std::vector<Rgb> colors;
        for(int x = x0; x <= x1; ++x)
            if(colors.empty() || colors.back() != rgb(pixels, x, y))
                colors.push_back(rgb(pixels, x, y));
        return colors;
    }

    static void input(Fw::InputEventType type, const Point& pos)
    {
        InputEvent event(type);
        event.mousePos = pos;
        event.mouseButton = Fw::MouseLeftButton;
        g_ui.inputEvent(event);
    }
};

// The text is four glyphs, since \xC8 ends at the next g, which is no hexadecimal digit. The first
// g fills x 10 to 17, the inkless glyph the next CellWidth columns, then come two more of g. The
// selection's end is exclusive: 1 to 3 covers the second and third glyph, and the last g is green
// again.
TEST_F(UITextEditDrawTest, SelectedGlyphsGetTheSelectionColoursAtOnceAndRecorded)
{
    const auto edit = add<UITextEdit>("  rect: 10 10 100 20\n  color: #00ff00\n  selection-color: #ff0000\n"
                                      "  selection-background-color: #0000ff\n");
    // An inkless glyph shows the selection's background; the cursor after it stands in its last column.
    edit->setText("g\xC8gg");
    edit->focus();
    g_dispatcher.poll();
    edit->setCursorPos(2);
    edit->setSelection(1, 3);
    // Restarting the blink puts the drawings at the start of a phase, where the cursor is shown.
    edit->blinkCursor();
    for(const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "at once");
        const std::vector<std::uint8_t> pixels = drawn(recorded);
        EXPECT_EQ(runs(pixels, 12, 0, 159), (std::vector<Rgb>{None, Green, Blue, Red, Green, None}));
        EXPECT_EQ(rgb(pixels, 10 + 7, 12), Green);
        EXPECT_EQ(rgb(pixels, 10 + 8, 12), Blue);
        EXPECT_EQ(rgb(pixels, 10 + 8 + CellWidth - 2, 12), Blue);
        EXPECT_EQ(rgb(pixels, 10 + 8 + CellWidth - 1, 12), Red) << "the cursor, in the selection colour";
        EXPECT_EQ(rgb(pixels, 10 + 8 + CellWidth + 8, 12), Green);
    }
}

// With no text there is nothing to align, so bottomright still leaves the cursor at the top left
// of the padded area, 10 + 3 = 13 on both axes. It is one column wide, hence the empty pixel at x
// 14.
TEST_F(UITextEditDrawTest, CursorBlinksAtThePaddedCornerOfAnEmptyFocusedEdit)
{
    const auto edit = add<UITextEdit>("  rect: 10 10 60 20\n  padding: 3\n  text-align: bottomright\n"
                                      "  color: #00ff00\n");
    edit->focus();
    g_dispatcher.poll();
    edit->blinkCursor();
    struct Frame {
        int64_t after;
        bool shown;
    };
    // Shown for the first 333 ms of a phase; a frame past 665 ms starts the next phase without drawing.
    const Frame frames[] = {{0, true}, {333, true}, {334, false}, {665, false}, {666, false}, {666, true}};
    const int64_t start = g_clock.millis();
    // The frames must stay in this order, as drawing changes the blink state. 666 stands twice
    // because the first drawing at that time only begins a new phase; the second is then 0 ms into
    // it and shows the cursor.
    for(const Frame& frame : frames) {
        g_clock.set((start + frame.after) * 1000);
        SCOPED_TRACE(frame.after);
        const std::vector<std::uint8_t> pixels = drawn(false);
        EXPECT_EQ(rgb(pixels, 13, 13), frame.shown ? Green : None);
        EXPECT_EQ(rgb(pixels, 13, 13 + GlyphHeight - 1), frame.shown ? Green : None);
        EXPECT_EQ(rgb(pixels, 14, 13), None);
    }
}

// The edit is 40 pixels wide and a g takes 8: four letters need 32 and fit, ten need 80 and must
// scroll.
TEST_F(UITextEditDrawTest, TypingPastTheRightEdgeScrollsAndHomeScrollsBack)
{
    const auto edit = add<UITextEdit>("  rect: 10 10 40 20\n");
    g_lua.pushObject(edit);
    g_lua.setGlobal("edit");
    g_lua.runBuffer("areas = 0; edit.onTextAreaUpdate = function() areas = areas + 1 end", "@test.lua");
    const auto areaUpdates = [] {
        g_lua.getGlobal("areas");
        return g_lua.popInteger();
    };
    edit->focus();
    const BitmapFontPtr font = edit->getFontObject();
    for(int i = 0; i < 4; ++i)
        edit->propagateOnKeyText("g");
    EXPECT_EQ(areaUpdates(), 0) << "the text still fits";
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));

    for(int i = 0; i < 6; ++i)
        edit->propagateOnKeyText("g");
    // Columns offset.x to offset.x + 39 are visible. The tenth letter ends at column 79, so the
    // offset has to be at least 40.
    const int lastRight = font->calculateTextRectSize(edit->getText()).width() - 1;
    const Point offset = edit->getTextVirtualOffset();
    EXPECT_GT(offset.x, 0);
    EXPECT_LE(lastRight, offset.x + 40 - 1) << "the last glyph is inside the visible range";
    EXPECT_GT(areaUpdates(), 0);
    EXPECT_GE(edit->getTextTotalSize().width(), edit->getTextVirtualSize().width());
    EXPECT_GE(edit->getTextTotalSize().height(), edit->getTextVirtualSize().height());
    EXPECT_EQ(edit->getTextTotalSize().width(), lastRight + 1);

    // The last glyph is drawn, cut at the right edge of the edit.
    const std::vector<std::uint8_t> pixels = drawn(false);
    EXPECT_EQ(rgb(pixels, 48, 12), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgb(pixels, 50, 12), None);

    EXPECT_TRUE(edit->propagateOnKeyPress(Fw::KeyHome, Fw::KeyboardNoModifier, 0));
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
}

// Positions count the characters: g 0, g 1, newline 2, g 3, g 4, and 5 for the end. Points beside
// the text, even outside the edit, give a nearby valid position rather than an error.
TEST_F(UITextEditDrawTest, PointsMapToTextPositionsAndDraggingSelects)
{
    const auto edit = add<UITextEdit>("  rect: 10 10 100 60\n  multiline: true\n  text: gg\n");
    edit->appendText("\ngg");
    ASSERT_EQ(edit->getText(), "gg\ngg");
    const int lineHeight = edit->getFontObject()->getGlyphsSize()['g'].height();
    struct Case {
        const char* what;
        Point at;
        int pos;
    };
    const Case cases[] = {
        {"in the first glyph", {11, 12}, 0},
        {"in the second glyph", {20, 12}, 1},
        {"right of the first line", {90, 12}, 2},
        // A newline is a one-pixel glyph that opens the next line.
        {"left of the second line", {5, 10 + lineHeight + 2}, 2},
        {"in the second line's first letter", {12, 10 + lineHeight + 2}, 3},
        {"right of the second line", {90, 10 + lineHeight + 2}, 5},
        {"below the text", {30, 60}, 5},
        {"above the first line", {30, 5}, 0},
    };
    for(const Case& c : cases)
        EXPECT_EQ(edit->getTextPos(c.at), c.pos) << c.what;

    // The press fixes one end at 2, and the move carries the other end and the cursor to 5, across
    // the newline.
    input(Fw::MousePressInputEvent, Point(90, 12));
    input(Fw::MouseMoveInputEvent, Point(90, 10 + lineHeight + 2));
    input(Fw::MouseReleaseInputEvent, Point(90, 10 + lineHeight + 2));
    EXPECT_EQ(edit->getSelectionStart(), 2);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    EXPECT_EQ(edit->getCursorPos(), 5);
}

// In the fixed range 0 lies at y 50, 10 at y 10 and 5 at y 30. The step to 10 runs along y 10 from
// x 10 to 60 and is joined at x 60 to the old height, 50; the step to 5 runs along y 30 and is
// joined at x 110 to y 10. The first sample has no step of its own, so (10, 50) stays black.
TEST_F(UITextEditDrawTest, SparklineDrawsSamplesAsASteppedLineAtOnceAndRecorded)
{
    struct Case {
        const char* what;
        std::vector<float> samples;
        const char* range;
        std::vector<Point> red;
        std::vector<Point> clear;
    };
    // The padding rectangle is 10..110 × 10..50: three samples sit at x 10, 60 and 110.
    const std::vector<Case> cases = {
        {"fixed range",
         {0, 10, 5},
         "  min-value: 0\n  max-value: 10\n",
         {{60, 10}, {60, 50}, {35, 10}, {110, 10}, {110, 30}, {61, 30}, {85, 30}},
         {{10, 50}, {35, 50}, {85, 10}}},
        {"outside the range sticks to the edges",
         {20, -5, 20},
         "  min-value: 0\n  max-value: 10\n",
         {{60, 50}, {60, 10}, {35, 50}, {85, 10}},
         {{35, 30}, {85, 30}}},
        // Each step is drawn at the new sample's height, from the previous sample's x.
        {"equal samples lie in the middle", {3, 3, 3}, "", {{11, 30}, {60, 30}, {110, 30}}, {{60, 29}, {60, 31}}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one rectangle, so a sparkline left over from an earlier case would
        // colour points that must stay clear.
        g_ui.getRootWidget()->destroyChildren();
        const auto spark = add<UISparkline>("  rect: 10 10 101 41\n  line-color: #ff0000\n" + std::string(c.range));
        for(const float sample : c.samples)
            spark->pushSample(sample);
        for(const bool recorded : {false, true}) {
            const std::vector<std::uint8_t> pixels = drawn(recorded);
            for(const Point& p : c.red)
                EXPECT_EQ(rgb(pixels, p.x, p.y), Red) << p.x << "," << p.y << (recorded ? " recorded" : "");
            for(const Point& p : c.clear)
                EXPECT_EQ(rgb(pixels, p.x, p.y), None) << p.x << "," << p.y << (recorded ? " recorded" : "");
        }
    }
}

}

namespace {

// Each case checks a corner pixel of the glyph and one just beyond the glyph. At the top left the
// g fills rows 12 to 25, so row 26 is empty; at the bottom right it starts at (60, 34), so (59,
// 33) is empty.
TEST_F(UITextEditDrawTest, AlignmentPlacesTheTextBoxInThePaddedArea)
{
    struct Case {
        const char* align;
        Point inside;
        Point outside;
    };
    // A 60 × 40 edit at (10, 10) with padding 2: the area is 56 × 36 from (12, 12); "g" is 8 × 14.
    const Case cases[] = {
        {"topleft", {12, 12}, {12, 26}},
        {"bottomright", {12 + 56 - 8, 12 + 36 - 14}, {12 + 56 - 9, 12 + 36 - 15}},
        // Half the free space, rounded toward zero: (56 - 8) / 2 = 24 and (36 - 14) / 2 = 11.
        {"center", {12 + 24, 12 + 11}, {12 + 23, 12 + 10}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.align);
        g_ui.getRootWidget()->destroyChildren();
        add<UITextEdit>("  rect: 10 10 60 40\n  padding: 2\n  text: g\n  cursor-visible: false\n  text-align: " +
                        std::string(c.align) + "\n");
        const std::vector<std::uint8_t> pixels = drawn(false);
        EXPECT_EQ(rgb(pixels, c.inside.x, c.inside.y), (Rgb{255, 255, 255}));
        EXPECT_EQ(rgb(pixels, c.outside.x, c.outside.y), None);
    }
}

}
