/*
 * Feeds mouse, wheel and key events to the UI manager and compares the order in which the widgets'
 * Lua handlers hear of them. The fixture builds a small screen whose handlers write notes; a test
 * sends events, reads the notes as one string and checks the manager's pressed, hovered and
 * dragged widgets. Reading the notes also clears them, so each comparison covers what happened
 * since the last read. The "answers" table steers the flow: a true answer consumes an event and
 * keeps it from going further.
 */
#include "uitest.h"

namespace {

// A screen of three widgets under the root: a panel at (0, 0, 200, 200) holding a button at (10, 10, 50, 20),
// and a free box at (300, 300, 50, 50). Every handler notes its widget, its event and its arguments and returns
// what the table "answers" says for that widget and event (nil: not consumed).
const char* const Screen = R"(
    answers = {}
    local function make(id, parent, x, y, w, h)
        local widget = UIWidget.create()
        widget:setId(id)
        parent:addChild(widget)
        widget:setRect({x = x, y = y, width = w, height = h})
        _G[id] = widget
        local function handler(event, describe)
            widget[event] = function(self, ...)
                note(id .. '.' .. event .. (describe and (' ' .. describe(...)) or ''))
                return answers[id .. '.' .. event]
            end
        end
        local function pos(p) return p.x .. ',' .. p.y end
        handler('onMousePress', function(p, button) return pos(p) .. ' ' .. button end)
        handler('onMouseRelease', function(p, button) return pos(p) .. ' ' .. button end)
        handler('onClick', pos)
        handler('onDoubleClick', pos)
        handler('onMouseWheel', function(p, direction) return pos(p) .. ' ' .. direction end)
        handler('onHoverChange', tostring)
        handler('onFocusChange', function(focused, reason) return tostring(focused) .. ' ' .. reason end)
        handler('onDragEnter', pos)
        handler('onDragLeave', function(target, p) return (target and target:getId() or 'nil') .. ' ' .. pos(p) end)
        handler('onDrop', function(dragged, p) return dragged:getId() .. ' ' .. pos(p) end)
        handler('onKeyPress', function(key, mods, ticks) return key .. ' ' .. ticks end)
        handler('onKeyText', tostring)
        return widget
    end
    make('panel', root, 0, 0, 200, 200)
    make('button', panel, 10, 10, 50, 20)
    make('box', root, 300, 300, 50, 50)
)";

class UIManagerTest : public UITest {
protected:
    // The base comes first, as the script needs root and note(). The poll and the discarded
    // events() keep notes caused by building the screen out of the tests.
    void SetUp() override
    {
        UITest::SetUp();
        run(Screen);
        poll();
        events();
    }

    // The manager gets both the new position and the distance moved, and a drag works out its
    // starting point from the two. Pass the position of the previous event as "from", or
    // onDragEnter reports another point.
    static void move(const Point& from, const Point& to)
    {
        InputEvent event(Fw::MouseMoveInputEvent);
        event.mousePos = to;
        event.mouseMoved = to - from;
        g_ui.inputEvent(event);
    }

    static void key(Fw::InputEventType type, Fw::Key keyCode, int autoRepeatTicks = 0)
    {
        InputEvent event(type);
        event.keyCode = keyCode;
        event.autoRepeatTicks = autoRepeatTicks;
        g_ui.inputEvent(event);
    }

    // The clock counts in microseconds. The product is computed as int, so a step must stay below
    // about 2147 seconds.
    static void advanceClock(int millis) { g_clock.set(g_clock.micros() + millis * 1000); }
};

TEST_F(UIManagerTest, ALeftClickFocusesPressesReleasesAndClicksInOrder)
{
    // The button gains focus before its panel, and both do so before the press, which then bubbles
    // from the button to the panel. The trailing 1 is the left button; the 0 in the focus notes is
    // the mouse reason.
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(g_ui.getPressedWidget(), global("button"));
    EXPECT_TRUE(global("button")->isPressed());
    EXPECT_EQ(events(), "button.onFocusChange true 0 panel.onFocusChange true 0 button.onMousePress 20,15 1 "
                        "panel.onMousePress 20,15 1");
    // The release is one pixel off but still on the button, so it clicks, at the point of the
    // release and not of the press. Unlike the release, the click does not go on to the panel in
    // this run.
    input(Fw::MouseReleaseInputEvent, Point(21, 16));
    EXPECT_EQ(events(), "button.onMouseRelease 21,16 1 panel.onMouseRelease 21,16 1 button.onClick 21,16");
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(global("button")->isPressed());
    EXPECT_EQ(global("button")->getLastFocusReason(), Fw::MouseFocusReason);
}

TEST_F(UIManagerTest, AConsumedPressStopsAtTheWidgetThatConsumedIt)
{
    // With this answer the press ends at the button, so the expected text has no
    // panel.onMousePress, although the panel still gets its focus note.
    run("answers['button.onMousePress'] = true");
    input(Fw::MousePressInputEvent, Point(20, 15), Fw::MouseRightButton);
    // A right press leaves the pressed widget alone but focuses and presses as a left one does.
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(events(), "button.onFocusChange true 0 panel.onFocusChange true 0 button.onMousePress 20,15 2");
}

TEST_F(UIManagerTest, ReleasingElsewhereReachesThePressedWidgetFirstWithoutAClick)
{
    input(Fw::MousePressInputEvent, Point(20, 15));
    events();
    // The point lies on the box, so the pressed button hears the release first and then the widget
    // under the mouse. At (700, 500) further down there is only the root, which has no handler
    // here, and the button alone is noted.
    input(Fw::MouseReleaseInputEvent, Point(320, 320));
    EXPECT_EQ(events(), "button.onMouseRelease 320,320 1 box.onMouseRelease 320,320 1");
    input(Fw::MousePressInputEvent, Point(20, 15));
    events();
    input(Fw::MouseReleaseInputEvent, Point(700, 500));
    EXPECT_EQ(events(), "button.onMouseRelease 700,500 1");
}

TEST_F(UIManagerTest, PhantomWidgetsLetPressesThroughAndOthersShieldWhatLiesBelow)
{
    // The cover is added to the panel after the button and so lies above it, hiding its whole
    // area.
    run(R"(
        cover = UIWidget.create(); cover:setId('cover'); panel:addChild(cover)
        cover:setRect({x = 0, y = 0, width = 100, height = 100})
        function cover.onMousePress() note('cover.onMousePress') end
    )");
    global("cover")->setPhantom(true);
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(g_ui.getPressedWidget(), global("button"));
    const std::string pressed = events();
    // A phantom cover hears the press first, but the button below still hears it and becomes the
    // pressed widget.
    EXPECT_LT(pressed.find("cover.onMousePress"), pressed.find("button.onMousePress")) << pressed;
    input(Fw::MouseReleaseInputEvent, Point(20, 15));
    events();

    // The release above has ended the first press, so the same point can be pressed again with the
    // cover now solid.
    global("cover")->setPhantom(false);
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(g_ui.getPressedWidget(), global("cover"));
    EXPECT_EQ(events().find("button.onMousePress"), std::string::npos);
}

TEST_F(UIManagerTest, APressOnADisabledWidgetClicksNothingButStillPresses)
{
    // The disabled button is passed over for focus and press, which go to the panel, yet the panel
    // does not become the pressed widget in its place. Without a pressed widget a release has
    // nothing to click.
    global("button")->disable();
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(events(), "panel.onFocusChange true 0 panel.onMousePress 20,15 1");
}

TEST_F(UIManagerTest, TwoLeftPressesWithin200MillisecondsMakeADoubleClick)
{
    struct Case {
        int gap;
        bool consumed;
        const char* second;
    };
    // A double click that is not consumed is followed by an ordinary press; 250 ms is past the
    // limit of 200 and gives the press alone.
    for(const Case& c : {Case{150, true, "box.onDoubleClick 310,310"},
                         Case{150, false, "box.onDoubleClick 310,310 box.onMousePress 310,310 1"},
                         Case{250, true, "box.onMousePress 310,310 1"}}) {
        run(std::string("answers['box.onDoubleClick'] = ") + (c.consumed ? "true" : "nil"));
        // A full second parts this case from the last press of the one before, which would
        // otherwise count as the first half of a double click.
        advanceClock(1000);
        input(Fw::MousePressInputEvent, Point(310, 310));
        input(Fw::MouseReleaseInputEvent, Point(310, 310));
        events();
        advanceClock(c.gap);
        input(Fw::MousePressInputEvent, Point(310, 310));
        // The first press has already focused the box, so these notes begin with the double click
        // or the press. Only as many characters as expected are compared; notes after them are
        // ignored.
        EXPECT_EQ(events().substr(0, std::string(c.second).size()), c.second) << c.gap << c.consumed;
        input(Fw::MouseReleaseInputEvent, Point(310, 310));
        events();
    }
}

TEST_F(UIManagerTest, HoverFollowsTheMouseAndSkipsDisabledWidgets)
{
    move(Point(0, 0), Point(20, 15));
    EXPECT_EQ(g_ui.getHoveredWidget(), global("button"));
    EXPECT_TRUE(global("button")->isHovered());
    EXPECT_EQ(events(), "button.onHoverChange true");
    // The old widget must lose the hover before the new one gains it. The panel under the button
    // got no note above, since only the topmost widget counts as hovered.
    move(Point(20, 15), Point(320, 320));
    EXPECT_EQ(events(), "button.onHoverChange false box.onHoverChange true");
    global("box")->disable();
    // With the box disabled the mouse is over the root alone, and the root is not reported as
    // hovered, hence the null.
    move(Point(320, 320), Point(321, 320));
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_EQ(events(), "box.onHoverChange false");

    // Destroying the hovered widget queues one update.
    move(Point(321, 320), Point(20, 15));
    events();
    // Until the queue runs, the manager still names the destroyed button. The poll then looks
    // again at the unmoved mouse, (20, 15), and finds the panel.
    global("button")->destroy();
    EXPECT_EQ(g_ui.getHoveredWidget(), global("button"));
    poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), global("panel"));
}

TEST_F(UIManagerTest, DraggingStartsFourPixelsAwayAndADropMaySwallowTheRelease)
{
    struct Case {
        bool dropAccepted;
        const char* release;
    };
    // The box hears of the drop first, then the button learns who took it, or nil. Only when both
    // answer nothing does the release go on, to the pressed button and then to the box under the
    // mouse.
    for(const Case& c : {Case{true, "box.onDrop button 320,320 button.onDragLeave box 320,320"},
                         Case{false, "box.onDrop button 320,320 button.onDragLeave nil 320,320 "
                                     "button.onMouseRelease 320,320 1 box.onMouseRelease 320,320 1"}}) {
        run(std::string("answers = {['button.onDragEnter'] = true, ['box.onDrop'] = ") +
            (c.dropAccepted ? "true" : "nil") + ", ['button.onDragLeave'] = " + (c.dropAccepted ? "true" : "nil") +
            "}");
        global("button")->setDraggable(true);
        input(Fw::MousePressInputEvent, Point(20, 15));
        // (23, 15) is 3 pixels from the press, too near for a drag. The next move to (23, 18) is
        // about 4.2 pixels from it in a straight line, which is enough.
        move(Point(20, 15), Point(23, 15));
        EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
        events();
        move(Point(23, 15), Point(23, 18));
        EXPECT_EQ(g_ui.getDraggingWidget(), global("button"));
        EXPECT_TRUE(global("button")->isDragging());
        // onDragEnter is told where the move started. The expected text has 24 characters and up
        // to 30 are taken, so any further note would fail the comparison.
        EXPECT_EQ(events().substr(0, 30), "button.onDragEnter 23,15");
        input(Fw::MouseReleaseInputEvent, Point(320, 320));
        const std::string released = events();
        EXPECT_EQ(released.substr(0, std::string(c.release).size()), c.release);
        // A drag must not end in a click, whether or not the drop was accepted.
        EXPECT_EQ(released.find("onClick"), std::string::npos) << released;
        EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
        EXPECT_FALSE(global("button")->isDragging());
    }
}

TEST_F(UIManagerTest, ARefusedDragEnterIsTriedAgainOnEveryMove)
{
    global("button")->setDraggable(true);
    input(Fw::MousePressInputEvent, Point(20, 15));
    events();
    // No answer is set, so onDragEnter refuses. Both moves end more than 4 pixels from the press,
    // and each one asks again with its own starting point: 20,15 and then 23,18.
    move(Point(20, 15), Point(23, 18));
    move(Point(23, 18), Point(26, 21));
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    const std::string noted = events();
    EXPECT_NE(noted.find("button.onDragEnter 20,15"), std::string::npos) << noted;
    EXPECT_NE(noted.find("button.onDragEnter 23,18"), std::string::npos) << noted;
}

TEST_F(UIManagerTest, WheelEventsReachWidgetsUnderTheMouseEvenWhileTheMouseIsGrabbed)
{
    // The grab sends the later press to the box although the mouse is over the button, while the
    // wheel still goes by position and bubbles from the button to the panel.
    global("box")->grabMouse();
    InputEvent event(Fw::MouseWheelInputEvent);
    event.mousePos = Point(20, 15);
    event.wheelDirection = Fw::MouseWheelDown;
    g_ui.inputEvent(event);
    EXPECT_EQ(events(), "button.onMouseWheel 20,15 2 panel.onMouseWheel 20,15 2");
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(events(), "box.onFocusChange true 0 box.onMousePress 20,15 1");
    global("box")->ungrabMouse();
    EXPECT_FALSE(g_ui.isMouseGrabbed());
}

TEST_F(UIManagerTest, KeysTravelDownTheFocusChainAndBubbleBackUp)
{
    // Focuses the button together with its parents, so that keys sent to the root find their way
    // down to it.
    global("button")->recursiveFocus(Fw::KeyboardFocusReason);
    events();
    run(R"(
        function root.onKeyPress(self, key, mods, ticks) note('root.onKeyPress ' .. key .. ' ' .. ticks) end
        panel:setAutoRepeatDelay(500)
    )");
    // Zero ticks mean a first press, not a repeat, so the panel's delay of 500 does not hold it
    // back.
    key(Fw::KeyPressInputEvent, Fw::KeyA, 0);
    EXPECT_EQ(events(), "button.onKeyPress 65 0 panel.onKeyPress 65 0 root.onKeyPress 65 0");
    // An auto-repeat below a widget's delay skips that widget's own handler only.
    global("button")->setAutoRepeatDelay(100);
    // 300 ticks reach the button's delay of 100 but not the panel's 500. The root keeps its
    // default delay and stays silent too.
    key(Fw::KeyPressInputEvent, Fw::KeyA, 300);
    EXPECT_EQ(events(), "button.onKeyPress 65 300");
    run("answers['button.onKeyText'] = true");
    InputEvent text(Fw::KeyTextInputEvent);
    text.keyText = "x";
    g_ui.inputEvent(text);
    EXPECT_EQ(events(), "button.onKeyText x");

    // Destroying the keyboard receiver gives the keyboard back to the root.
    global("box")->grabKeyboard();
    // The grab bypasses the focus chain: the box alone hears the key, and the root's handler is
    // not called.
    key(Fw::KeyPressInputEvent, Fw::KeyA, 0);
    EXPECT_EQ(events(), "box.onKeyPress 65 0");
    global("box")->destroy();
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());
}

TEST_F(UIManagerTest, ALuaHandlerReturningSeveralValuesLeavesTheStackAsItWas)
{
    // Replaces the noting handler, so the press on the button itself leaves no note. If only the
    // first value, false, were read, the press would bubble and the panel would note it.
    run("function button.onMousePress() return false, true end");
    const int top = g_lua.getTop();
    input(Fw::MousePressInputEvent, Point(20, 15));
    EXPECT_EQ(g_lua.getTop(), top);
    // The last value decides.
    EXPECT_EQ(events().find("panel.onMousePress"), std::string::npos);
}

}
