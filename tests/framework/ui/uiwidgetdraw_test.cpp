/*
 * Builds widgets from style text or Lua, draws them and checks single pixels, sizes, texture
 * widths and log lines. The fixture puts small generated images into the test's file system, so
 * that an expected colour can be worked out from an image's column and the widget's rectangle.
 * Several tests draw the same tree at once with drawn(false) and recorded with drawn(true), and
 * want equal bytes. Widgets hang under the root of the shared g_ui, and the log callback fills a
 * list that logged() empties, so a test that checks warnings from setters and from drawing must
 * call it between the two.
 */
#include "uidrawtest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Rgb = UIDrawTest::Rgb;

// Generated images, one pixel function each.
std::string pngOf(int width, int height, const std::function<Rgb(int, int)>& colorAt)
{
    // Rows from top to bottom, four bytes a pixel. The width is widened to size_t first, so the
    // whole product is computed in that type and not in int.
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for(int y = 0; y < height; ++y)
        for(int x = 0; x < width; ++x) {
            const Rgb c = colorAt(x, y);
            // In a 16-pixel-wide image, pixel (2, 1) starts at byte (1 * 16 + 2) * 4 = 72.
            std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(c[0]);
            p[1] = std::uint8_t(c[1]);
            p[2] = std::uint8_t(c[2]);
            // Full alpha, so the drawn colour of an image equals its generated colour unless the
            // widget adds an opacity.
            p[3] = 255;
        }
    return encodePng(width, height, rgba);
}

// None is the colour read back where nothing was drawn. A black widget could not be told from it,
// so the tests draw in other colours.
constexpr Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, Yellow{255, 255, 0}, Cyan{0, 255, 255},
    Magenta{255, 0, 255}, White{255, 255, 255}, Gray{128, 128, 128}, Orange{255, 128, 0}, Purple{128, 0, 255},
    None{0, 0, 0};

// 16 × 16: 4-pixel corners, edges and a centre whose left half is white and right half gray, so tiling shows.
Rgb nineSlicePixel(int x, int y)
{
    // Columns 0 to 3 and 12 to 15 are edges, which leaves a centre of 8 × 8 pixels from 4 to 11:
    // white in columns 4 to 7, gray in 8 to 11.
    const bool edgeX = x < 4 || x >= 12;
    const bool edgeY = y < 4 || y >= 12;
    // Corners are tested first, because a corner pixel also meets each of the two edge conditions
    // below.
    if(edgeX && edgeY)
        return Yellow;
    if(edgeY)
        return Cyan;
    if(edgeX)
        return Magenta;
    return x < 8 ? White : Gray;
}

// A widget tree drawn by the UI manager, at once or recorded and replayed, with generated images in the test's
// file system and warnings logged kept.
class UIWidgetDrawTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the rest of this
        // one has to be stopped by hand.
        if(HasFatalFailure())
            return;
        put("images/nine.png", pngOf(16, 16, nineSlicePixel));
        // Red, green, then blue from column 8 on.
        put("images/stripes.png", pngOf(16, 4, [](int x, int) { return x < 4 ? Red : x < 8 ? Green : Blue; }));
        put("images/icon.png", pngOf(16, 16, [](int, int) { return Orange; }));
        put("images/wide.png", pngOf(32, 16, [](int, int) { return Blue; }));
        // Every column its own red, all of them full green.
        put("images/gradient.png", pngOf(40, 20, [](int x, int) { return Rgb{x * 6, 255, 0}; }));
        // The callback holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is gone.
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level >= Fw::LogWarning)
                m_logged.push_back(message);
        });
    }

    void TearDown() override
    {
        // Removed before the base tears down, so lines logged from then on no longer reach
        // m_logged.
        g_logger.setOnLog(nullptr);
        UIDrawTest::TearDown();
    }

    // Makes a widget under the given parent, or under the root if there is none. The style lines
    // are placed under a node named W and so need their two leading spaces; an empty style leaves
    // a node without keys.
    UIWidgetPtr add(const std::string& style, const UIWidgetPtr& parent = nullptr)
    {
        UIWidgetPtr widget(new UIWidget);
        (parent ? parent : g_ui.getRootWidget())->addChild(widget);
        widget->applyStyle(UITest::styleNode("W\n" + style));
        return widget;
    }

    // Hands out the warnings and errors kept since the last call and empties the list, so each
    // call covers only the steps after the one before.
    std::vector<std::string> logged()
    {
        // Log lines reach the callback through the dispatcher.
        g_dispatcher.poll();
        std::vector<std::string> lines;
        lines.swap(m_logged);
        return lines;
    }

    // Runs Lua code in the shared state. The leading @ is Lua's mark for a chunk named after a
    // file, so messages show test.lua as the source.
    void run(const std::string& code) { g_lua.runBuffer(code, "@test.lua"); }

    std::vector<std::string> m_logged;
};

TEST_F(UIWidgetDrawTest, SampleScreenGivesTheSamePixelsAtOnceAndRecorded)
{
    // A clipping panel with a border and a child reaching past its padding.
    const UIWidgetPtr panel = add("  rect: 4 4 60 40\n  background-color: #ff0000\n  border: 2 #0000ff\n"
                                  "  clipping: true\n  padding: 4\n");
    // The panel covers columns 4 to 63 and its padding of 4 ends the inner area at column 59. The
    // child starts at 50 and is 30 wide, so only columns 50 to 59 of it may show.
    add("  rect: 50 10 30 10\n  background-color: #00ff00\n", panel);
    // Borders of 4 leave a centre of 32 × 16 pixels from (74, 8), filled by the 8 × 8 centre of
    // the image in four by two tiles. Column 82 therefore starts the second tile and is white
    // again.
    add("  rect: 70 4 40 24\n  image-source: /images/nine.png\n  image-border: 4\n");
    // The clip takes the red and green columns only. Eight columns over a width of 24 make three
    // tiles, with red starting at x 4, 12 and 20.
    add("  rect: 4 50 24 4\n  image-source: /images/stripes.png\n  image-clip: 0 0 8 4\n  image-repeated: true\n");
    // A 40 × 20 image in a square of 20 keeps its ratio by losing columns at both sides: columns
    // 10 to 29 remain. Red is the column times 6, so the ends read 60 and 174.
    add("  rect: 40 46 20 20\n  image-source: /images/gradient.png\n  image-fixed-ratio: true\n");
    const UIWidgetPtr shifted = add("  rect: 66 32 40 20\n  image-source: /images/gradient.png\n");
    // The picture starts at column 10, so x 66 shows red 60, x 95 shows column 39 with 234, and x
    // 96 begins again at column 0.
    shifted->setImageRotation(Point(10, 0));
    // The 16 × 16 icon is centred in 100 × 50: its left is (100 - 16) / 2 = 42 and its top 70 +
    // (50 - 16) / 2 = 87, so its last pixel is (57, 102).
    add("  rect: 0 70 100 50\n  icon: /images/icon.png\n");
    // The height of 1 is deliberately too small for a line, so a visible second line proves that
    // the widget grew.
    const UIWidgetPtr text = add("  rect: 112 4 40 1\n  text-align: top-left\n  text-wrap: true\n"
                                 "  text-vertical-auto-resize: true\n  text: ggg ggg\n");
    // The centre of this 30 × 6 bar is (127, 63). After a quarter turn it covers x 124 to 129 and
    // y 48 to 77, so (126, 50) is inside and (114, 62), once covered, is not.
    add("  rect: 112 60 30 6\n  background-color: #8000ff\n  rotation: 90\n");
    // This widget has nothing of its own to draw; it is here only to pass its opacity on to the
    // child with the same rectangle.
    const UIWidgetPtr faded = add("  rect: 112 90 40 20\n  opacity: 0.5\n");
    add("  rect: 112 90 40 20\n  background-color: #ffffff\n  opacity: 0.5\n", faded);
    // Lets queued events run before the first drawing, so that both drawings start from the same
    // tree.
    g_dispatcher.poll();

    // The buffers are compared with == inside EXPECT_TRUE, which keeps raw pixel bytes out of a
    // failure message.
    const std::vector<std::uint8_t> atOnce = drawn(false);
    EXPECT_TRUE(atOnce == drawn(true));

    struct Expected {
        const char* what;
        Point at;
        Rgb color;
    };
    const Expected expected[] = {
        {"panel border", {30, 4}, Blue},
        {"panel background", {30, 20}, Red},
        {"child inside the padding", {58, 12}, Green},
        {"child cut at the padding, panel shows", {60, 12}, Red},
        {"panel's right border", {62, 12}, Blue},
        {"child cut at the panel", {66, 12}, None},
        {"nine-slice top-left corner", {70, 4}, Yellow},
        {"nine-slice bottom-right corner", {109, 27}, Yellow},
        {"nine-slice top edge", {90, 5}, Cyan},
        {"nine-slice bottom edge", {90, 26}, Cyan},
        {"nine-slice left edge", {71, 15}, Magenta},
        {"nine-slice right edge", {108, 15}, Magenta},
        {"centre tile 1, left half", {74, 10}, White},
        {"centre tile 1, right half", {78, 10}, Gray},
        {"centre tile 2 repeats unscaled", {82, 10}, White},
        {"clip tiled: red", {4, 51}, Red},
        {"clip tiled: green", {8, 51}, Green},
        {"clip tiled again", {12, 51}, Red},
        {"last tile", {24, 51}, Green},
        {"fixed ratio: first column used is 10", {40, 50}, {60, 255, 0}},
        {"fixed ratio: last column used is 29", {59, 50}, {174, 255, 0}},
        {"shift: starts at column 10", {66, 40}, {60, 255, 0}},
        {"shift: column 39", {95, 40}, {234, 255, 0}},
        {"shift: wraps to column 0", {96, 40}, {0, 255, 0}},
        {"icon top-left", {42, 87}, Orange},
        {"icon bottom-right", {57, 102}, Orange},
        {"left of the icon", {41, 87}, None},
        {"right of the icon", {58, 102}, None},
        {"first text line", {113, 5}, White},
        {"rotated: now above the centre", {126, 50}, Purple},
        {"rotated: no longer at the left", {114, 62}, None},
    };
    for(const Expected& e : expected)
        EXPECT_EQ(rgb(atOnce, e.at.x, e.at.y), e.color) << e.what;
    for(int x = 4; x < 28; ++x)
        EXPECT_NE(rgb(atOnce, x, 51), Blue) << "the clip ends at column 7, x " << x;

    // The wrapped text made its widget two lines high and drew the second line.
    const int lineHeight = text->getFontObject()->calculateTextRectSize("g").height();
    // The second line is probed one pixel right of and below its start, just as (113, 5) probes
    // the first, which starts at (112, 4).
    EXPECT_EQ(text->getDrawText(), "ggg\nggg");
    EXPECT_EQ(text->getHeight(), 2 * lineHeight);
    EXPECT_EQ(rgb(atOnce, 113, 4 + lineHeight + 1), White);

    // Opacities multiply: 0.5 inside 0.5 leaves a quarter of the white.
    const Rgb quarter = rgb(atOnce, 120, 100);
    // 255 * 0.5 * 0.5 is 63.75; the tolerance of 2 leaves room for rounding in the two blending
    // steps.
    for(int channel : quarter)
        EXPECT_NEAR(channel, 64, 2);
}

TEST_F(UIWidgetDrawTest, RecordedFrameHasConditionsOnlyOverDrawnItems)
{
    // Rotation and clipping would each need a condition, but the widget has nothing to draw yet
    // and its child is hidden, so the first render must leave none behind.
    const UIWidgetPtr turned = add("  rect: 10 10 20 20\n  rotation: 90\n  clipping: true\n");
    add("  rect: 12 12 4 4\n  visible: false\n", turned);
    const DrawQueuePtr queue = std::make_shared<DrawQueue>(64);
    // While g_drawQueue is set, rendering records into that queue. The local pointer keeps it
    // alive for the counts after the global one is reset.
    g_drawQueue = queue;
    g_ui.render(Fw::BothPanes);
    EXPECT_EQ(queue->getConditionCount(), 0u);

    turned->setBackgroundColor(Color::white);
    // Renders into the same queue again. Since the first pass recorded no conditions, the two
    // counted below come from this pass alone.
    g_ui.render(Fw::BothPanes);
    g_drawQueue.reset();
    EXPECT_EQ(queue->getItemCount(), 1u);
    // The clip over the widget's own item and the rotation.
    EXPECT_EQ(queue->getConditionCount(), 2u);
}

TEST_F(UIWidgetDrawTest, ANewImageResizesTheWidgetAsItsFlagsAsk)
{
    struct Case {
        Size before;
        bool autoResize;
        Size after;
    };
    // The image is 32 × 16. Without auto-resize only a side of 0 is filled from it, so 100 × 0
    // becomes 100 × 16; with auto-resize both sides are replaced.
    const Case cases[] = {
        {{0, 0}, false, {32, 16}},     {{100, 0}, false, {100, 16}}, {{100, 0}, true, {32, 16}},
        {{100, 50}, false, {100, 50}}, {{100, 50}, true, {32, 16}},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr widget = add("");
        widget->setRect(Rect(Point(5, 5), c.before));
        widget->setImageAutoResize(c.autoResize);
        widget->setImageSource("/images/wide.png");
        EXPECT_EQ(widget->getSize(), c.after) << c.before.width() << "x" << c.before.height() << " " << c.autoResize;
        EXPECT_EQ(widget->getPosition(), Point(5, 5));
        // An empty source takes the image away but does not undo the size the image gave.
        widget->setImageSource("");
        EXPECT_EQ(widget->getImageTextureWidth(), 0);
        EXPECT_EQ(widget->getSize(), c.after);
    }
}

TEST_F(UIWidgetDrawTest, OutOfRangeImageValuesAreClampedOrRefusedWithALogLine)
{
    run(R"(
        w = UIWidget.create()
        g_ui.getRootWidget():addChild(w)
        w:setRect({x = 0, y = 0, width = 24, height = 4})
        w:setImageSource('/images/missing.png')
        missingWidth = w:getImageTextureWidth()
        w:setImageSource('/images/stripes.png')
        w:setImageBorder(-3)
        w:setImageWidth(-5)
        border = w:getImageBorderTop()
        w:setImageBorder(0)
        w:setImageRect({x = 0, y = 0, width = 24, height = 4})
        w:setImageClip({x = 12, y = 0, width = 20, height = 8})
        i = UIWidget.create()
        g_ui.getRootWidget():addChild(i)
        i:setRect({x = 0, y = 10, width = 40, height = 20})
        i:setIcon('/images/icon.png')
        i:setIconClip({x = 8, y = 0, width = 16, height = 16})
    )");
    // The script keeps its results in Lua globals, since locals would be gone once the buffer has
    // run. Each getGlobal pushes one value and the pop after it takes it off the stack again.
    g_lua.getGlobal("missingWidth");
    EXPECT_EQ(g_lua.popInteger(), 0);
    g_lua.getGlobal("border");
    EXPECT_EQ(g_lua.popInteger(), 0);
    // Taking the setters' warnings here leaves only those of the drawing for the second logged()
    // below.
    const std::vector<std::string> setters = logged();
    EXPECT_GE(setters.size(), 4u);

    // The clip reaching past the 16 × 4 image is cut to its last four (blue) columns, tiled by the empty frame.
    const std::vector<std::uint8_t> pixels = drawn(false);
    // The clip from (12, 0) with size 20 × 8 shrinks to 4 × 4, so six tiles fill the 24 columns
    // and x 24 is already outside.
    for(int x = 0; x < 24; ++x)
        EXPECT_EQ(rgb(pixels, x, 1), Blue) << x;
    EXPECT_EQ(rgb(pixels, 24, 1), None);
    // The icon keeps the 8 columns its clip has inside it, centred.
    EXPECT_EQ(rgb(pixels, 15, 12), None);
    // An 8 × 16 icon in the 40 × 20 widget at y 10 starts at x (40 - 8) / 2 = 16 and y 10 + 2 =
    // 12, and ends at (23, 27).
    EXPECT_EQ(rgb(pixels, 16, 12), Orange);
    EXPECT_EQ(rgb(pixels, 23, 27), Orange);
    EXPECT_EQ(rgb(pixels, 24, 27), None);
    const std::vector<std::string> drawing = logged();
    // Must be fatal, because the next line reads the first element.
    ASSERT_EQ(drawing.size(), 1u);
    EXPECT_NE(drawing[0].find("image clip"), std::string::npos) << drawing[0];
}

TEST_F(UIWidgetDrawTest, ImageCoordinatesAreBuiltOncePerChange)
{
    const UIWidgetPtr widget = add("  rect: 0 0 16 16\n  image-source: /images/nine.png\n");
    drawn(false);
    drawn(false);
    // Two drawings of an unchanged widget share one build. The colour change below asks for
    // exactly one more.
    EXPECT_EQ(widget->getImageBuildCount(), 1);
    widget->setImageColor(Color::red);
    drawn(false);
    EXPECT_EQ(widget->getImageBuildCount(), 2);
}

TEST_F(UIWidgetDrawTest, TextResizesTheWidgetByItsFlags)
{
    const Size textSize = g_fonts.getDefaultFont()->calculateTextRectSize("ggg ggg");
    // An unset rectangle takes the text size and the paddings.
    const UIWidgetPtr label = add("  padding: 1 2 3 4\n  text: ggg ggg\n");
    // The paddings are top 1, right 2, bottom 3 and left 4, which adds 2 + 4 = 6 to the width and
    // 1 + 3 = 4 to the height.
    EXPECT_EQ(label->getSize(), Size(textSize.width() + 6, textSize.height() + 4));

    // Wrapping never widens; with vertical auto-resize the height follows the lines.
    const UIWidgetPtr wrapped = add("  rect: 0 0 40 5\n  text: ggg ggg\n");
    // Wrapping is switched on before auto-resize, so the resize already works on wrapped text and
    // changes the height of 5 but not the width of 40.
    wrapped->setTextWrap(true);
    wrapped->setTextAutoResize(true);
    EXPECT_EQ(wrapped->getWidth(), 40);
    EXPECT_EQ(wrapped->getHeight(), g_fonts.getDefaultFont()->calculateTextRectSize("ggg\nggg").height());

    // A sized widget without auto-resize keeps its size.
    const UIWidgetPtr fixed = add("  rect: 0 0 10 10\n  text: ggg ggg\n");
    EXPECT_EQ(fixed->getSize(), Size(10, 10));
}

TEST_F(UIWidgetDrawTest, DebugBoxesOutlineEveryDrawnChildInGreen)
{
    add("  rect: 10 10 20 20\n");
    g_ui.setDebugBoxesDrawing(true);
    const std::vector<std::uint8_t> atOnce = drawn(false);
    EXPECT_TRUE(atOnce == drawn(true));
    // The switch belongs to g_ui and not to the widget, so it is turned off again once both
    // drawings are done.
    g_ui.setDebugBoxesDrawing(false);
    // The widget covers pixels 10 to 29 both ways. Its first and last pixels carry the outline,
    // while the middle stays empty because it has no background.
    EXPECT_EQ(rgb(atOnce, 10, 10), Green);
    EXPECT_EQ(rgb(atOnce, 29, 29), Green);
    EXPECT_EQ(rgb(atOnce, 20, 20), None);
    EXPECT_EQ(rgb(atOnce, 30, 30), None);
}

TEST_F(UIWidgetDrawTest, ASkinSwapsFileImagesButNotImagesMadeInMemory)
{
    // The replacement differs in size as well as colour, 8 × 4 red against 32 × 16 blue, so both
    // the texture width and the pixels tell which image is in use.
    put("skins/dark/images/wide.png", pngOf(8, 4, [](int, int) { return Red; }));
    const UIWidgetPtr file = add("  rect: 0 0 50 20\n  image-source: /images/wide.png\n");
    const UIWidgetPtr gray = add("  rect: 0 30 50 20\n");
    gray->setImageSourceGrayscale("/images/wide.png");
    ASSERT_TRUE(g_ui.registerSkin("dark", {{"/images/wide.png", "/skins/dark/images/wide.png"}}));
    ASSERT_TRUE(g_ui.setSkin("dark"));
    EXPECT_EQ(file->getImageTextureWidth(), 8);
    // The swapped image is smaller, yet the widget keeps the size its rectangle set.
    EXPECT_EQ(file->getSize(), Size(50, 20));
    EXPECT_EQ(gray->getImageTextureWidth(), 32);

    const std::vector<std::uint8_t> pixels = drawn(false);
    EXPECT_EQ(rgb(pixels, 10, 10), Red);
    // Blue in gray.
    const Rgb grayBlue = rgb(pixels, 10, 40);
    EXPECT_EQ(grayBlue[0], grayBlue[1]);
    EXPECT_EQ(grayBlue[1], grayBlue[2]);
    // Equal channels alone would also hold for an undrawn black pixel, so the gray must be above
    // zero too.
    EXPECT_GT(grayBlue[0], 0);
}

}
