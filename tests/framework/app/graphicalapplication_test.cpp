/*
 * Sends input events and window callbacks to the global application and checks what follows:
 * button and modifier state in the window, Lua handlers on widgets, and the end of the process for
 * a call on the wrong thread. The fixture first makes the test thread the main, dispatcher and
 * graphics thread at once, which lets the tests call the application directly. The application and
 * window are globals that outlive a test, so buttons recorded as pressed are released before it
 * ends.
 */
#include <framework/app/graphicalapplication.h>
#include <framework/core/threadvalidation.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/window/sdlwindow.h>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

// Leaves the modifiers at their default of none, which the modifier test uses to see them cleared.
InputEvent mouseEvent(Fw::InputEventType type, Fw::MouseButton button)
{
    InputEvent event(type);
    event.mouseButton = button;
    return event;
}

// The window's button and modifier state follows the events the application delivers, which it does on the
// logic thread without a window of its own.
class GraphicalApplicationInput : public testing::Test {
protected:
    void SetUp() override
    {
        g_mainThreadId = g_dispatcherThreadId = g_graphicsThreadId = std::this_thread::get_id();
        // No box may wait for a user.
        sdlWindow().setMessageBoxHook([](const std::string&, const std::string&, bool) { return 0; });
    }
};

TEST_F(GraphicalApplicationInput, TracksButtonsOneToFourPressedAndReleased)
{
    for(Fw::MouseButton button : {Fw::MouseLeftButton, Fw::MouseRightButton, Fw::MouseMidButton, Fw::MouseXButton1}) {
        g_app.inputEvent(mouseEvent(Fw::MousePressInputEvent, button));
        EXPECT_TRUE(g_window.isMouseButtonPressed(button)) << button;
        g_app.inputEvent(mouseEvent(Fw::MouseReleaseInputEvent, button));
        EXPECT_FALSE(g_window.isMouseButtonPressed(button)) << button;
    }
    // The fifth button is not tracked, so its press leaves no state behind and needs no release.
    g_app.inputEvent(mouseEvent(Fw::MousePressInputEvent, Fw::MouseXButton2));
    EXPECT_FALSE(g_window.isMouseButtonPressed(Fw::MouseXButton2));
    // The input mark lasts only while an event is being delivered.
    EXPECT_FALSE(g_app.isOnInputEvent());
}

TEST_F(GraphicalApplicationInput, EveryEventSetsTheModifiers)
{
    InputEvent event(Fw::NoInputEvent);
    event.keyboardModifiers = Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier;
    g_app.inputEvent(event);
    EXPECT_EQ(sdlWindow().getKeyboardModifiers(), Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier);
    // This press carries no modifiers, so Ctrl and Shift from the event before must not linger.
    event = mouseEvent(Fw::MousePressInputEvent, Fw::MouseLeftButton);
    g_app.inputEvent(event);
    EXPECT_EQ(sdlWindow().getKeyboardModifiers(), Fw::KeyboardNoModifier);
    g_app.inputEvent(mouseEvent(Fw::MouseReleaseInputEvent, Fw::MouseLeftButton));
}

// The UI manager receives every event on the logic thread, while the application marks it as an input event.
TEST_F(GraphicalApplicationInput, DeliversEventsToTheWidgetsAsInputEvents)
{
    // Lua must be up before functions are registered, and the UI before the chunk asks for its
    // root widget. The end of the test takes them down in reverse, UI first.
    g_lua.init();
    registerUIManagerLuaFunctions();
    registerUIWidgetLuaFunctions();
    g_ui.init();
    g_ui.resize(Size(100, 100));
    g_lua.runBuffer(R"(
        button = UIWidget.create()
        g_ui.getRootWidget():addChild(button)
        button:setRect({x = 10, y = 10, width = 20, height = 20})
        function button.onMousePress(self, pos, mouseButton) pressedAt = pos.x .. ',' .. pos.y .. ',' .. mouseButton end
    )",
                    "@test.lua");
    g_app.inputEvent(mouseEvent(Fw::MousePressInputEvent, Fw::MouseLeftButton));
    InputEvent press = mouseEvent(Fw::MousePressInputEvent, Fw::MouseRightButton);
    // The point lies inside the button, which starts at 10,10. The handler gets 15,16 and not 5,6,
    // so positions are not relative to the widget. The left button is still held, yet the right
    // press arrives with its own number, 2.
    press.mousePos = Point(15, 16);
    g_app.inputEvent(press);
    g_lua.getGlobal("pressedAt");
    EXPECT_EQ(g_lua.popString(), "15,16,2");
    g_app.inputEvent(mouseEvent(Fw::MouseReleaseInputEvent, Fw::MouseLeftButton));
    g_app.inputEvent(mouseEvent(Fw::MouseReleaseInputEvent, Fw::MouseRightButton));
    g_ui.terminate();
    g_lua.terminate();
}

using GraphicalApplicationInputDeathTest = GraphicalApplicationInput;

TEST_F(GraphicalApplicationInputDeathTest, CallbacksOnTheWrongThreadEndTheProgram)
{
    // In this style the child process starts the test program anew and runs just this test,
    // instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        void (*call)();
        const char* message;
    };
    const Case cases[] = {
        {[] { g_app.resize(Size(800, 600)); }, "not on the main thread"},
        {[] { g_app.inputEvent(InputEvent(Fw::NoInputEvent)); }, "not on the dispatcher thread"},
        {[] { g_app.close(); }, "not on the dispatcher thread"},
    };
    for(const Case& test : cases)
        EXPECT_EXIT(
            {
                // The logger writes to standard output; the matcher reads standard error.
                dup2(2, 1);
                std::thread(test.call).join();
            },
            testing::ExitedWithCode(255), test.message);
}

}
