/*
 * Feeds hand-made SDL events to a window and checks the input events it raises for them. Each test
 * pushes events into SDL's queue, and pollEvents delivers them and returns what was raised during
 * that one poll. Held keys, modifiers and the mouse position live on in the window between polls,
 * so the steps of a test build on each other. Time moves only through setMillis, which makes
 * auto-repeat exact without sleeping. Pushed key events carry their own modifier bits but leave
 * SDL's global modifier state alone, so tests that need that state set it directly.
 */
#include "windowtest.h"

#include <framework/core/logcapture.h>

namespace {

using WindowInput = WindowTest;

// The part of a raised event that key tests compare. The tick count is the time since the key went
// down, and 0 for the first press and for releases.
struct Expected {
    Fw::InputEventType type;
    Fw::Key key;
    int autoRepeatTicks;
};

// Compares the events pairwise in order. The size check comes first because it leaves this helper
// on a mismatch, which keeps the loop from indexing past the shorter list; the calling test still
// goes on. Modifiers are not compared here, so tests that care check them separately.
void expectKeyEvents(const std::vector<InputEvent>& events, const std::vector<Expected>& expected)
{
    ASSERT_EQ(events.size(), expected.size());
    for(std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << "event " << i;
        EXPECT_EQ(int(events[i].keyCode), int(expected[i].key)) << "event " << i;
        EXPECT_EQ(events[i].autoRepeatTicks, expected[i].autoRepeatTicks) << "event " << i;
    }
}

// The key goes down at 0 ms and raises down and press together. Nothing comes at 10 ms, and the
// system's own repeat at 20 ms is dropped. Presses follow at 30 and 60 ms carrying those totals,
// not the time since the previous repeat.
TEST_F(WindowInput, HeldKeyRepeatsEveryThirtyMillisecondsAndIgnoresSystemRepeats)
{
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    expectKeyEvents(pollEvents(), {{Fw::KeyDownInputEvent, Fw::KeyA, 0}, {Fw::KeyPressInputEvent, Fw::KeyA, 0}});
    EXPECT_TRUE(m_window->isKeyPressed(Fw::KeyA));

    setMillis(StartMillis + 10);
    EXPECT_TRUE(pollEvents().empty());
    setMillis(StartMillis + 20);
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1);
    EXPECT_TRUE(pollEvents().empty());
    setMillis(StartMillis + 30);
    expectKeyEvents(pollEvents(), {{Fw::KeyPressInputEvent, Fw::KeyA, 30}});
    // Polls closer together than the repeat pass are skipped altogether.
    setMillis(StartMillis + 35);
    EXPECT_TRUE(pollEvents().empty());
    setMillis(StartMillis + 60);
    expectKeyEvents(pollEvents(), {{Fw::KeyPressInputEvent, Fw::KeyA, 60}});

    pushKey(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    // Only 5 ms have passed since the last repeat, yet the release must arrive: the spacing of
    // repeats does not hold back queued events.
    setMillis(StartMillis + 65);
    expectKeyEvents(pollEvents(), {{Fw::KeyUpInputEvent, Fw::KeyA, 0}});
    EXPECT_FALSE(m_window->isKeyPressed(Fw::KeyA));
    setMillis(StartMillis + 200);
    EXPECT_TRUE(pollEvents().empty());
}

// Z goes down before B, but B repeats first, so the order comes from the key and not from the time
// of pressing. One poll at 40 ms gives one repeat per key, with the full 40 ms as its ticks.
TEST_F(WindowInput, RepeatsHeldKeysInKeyOrder)
{
    pushKey(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z);
    pushKey(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    pollEvents();
    setMillis(StartMillis + 40);
    expectKeyEvents(pollEvents(), {{Fw::KeyPressInputEvent, Fw::KeyB, 40}, {Fw::KeyPressInputEvent, Fw::KeyZ, 40}});
}

// Shift raises an event without a type that only tells the new modifiers, once on press and once
// on release, and it is never recorded as a pressed key.
TEST_F(WindowInput, ModifierKeyAloneSendsOnlyTheModifiers)
{
    pushKey(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    std::vector<InputEvent> events = pollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::NoInputEvent);
    EXPECT_EQ(events[0].keyboardModifiers, Fw::KeyboardShiftModifier);
    EXPECT_FALSE(m_window->isKeyPressed(Fw::KeyShift));

    // Keys pressed meanwhile carry the modifier.
    pushKey(SDL_KEYDOWN, SDLK_1, SDL_SCANCODE_1, KMOD_LSHIFT);
    events = pollEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyboardModifiers, Fw::KeyboardShiftModifier);

    pushKey(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_NONE);
    events = pollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::NoInputEvent);
    EXPECT_EQ(events[0].keyboardModifiers, Fw::KeyboardNoModifier);
}

// A key event brings its modifiers along, while mouse, wheel, text and auto-repeat events have
// none and take SDL's current state at the time they are raised.
TEST_F(WindowInput, EventsWithoutModifiersOfTheirOwnCarryTheModifiersHeldNow)
{
    SDL_Event click{};
    click.button.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_Event wheel{};
    wheel.wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_Event motion{};
    motion.motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;

    // Ctrl went down in the window and came up where the window saw no key event of it.
    pushKey(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    push(click);
    std::vector<InputEvent> events = pollEvents();
    ASSERT_EQ(events.size(), 2u);
    // The key event reports Ctrl from its own field. The click after it reports none, because
    // pushing an event does not change SDL's modifier state; a window remembering the last key's
    // modifiers would wrongly report Ctrl here.
    EXPECT_EQ(events[0].keyboardModifiers, Fw::KeyboardCtrlModifier);
    EXPECT_EQ(events[1].type, Fw::MousePressInputEvent);
    EXPECT_EQ(events[1].keyboardModifiers, Fw::KeyboardNoModifier);

    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RALT));
    push(motion);
    push(wheel);
    click.button.type = SDL_MOUSEBUTTONUP;
    push(click);
    pushText("x");
    events = pollEvents();
    ASSERT_EQ(events.size(), 4u);
    for(const InputEvent& event : events)
        EXPECT_EQ(event.keyboardModifiers, Fw::KeyboardShiftModifier | Fw::KeyboardAltModifier) << event.type;

    // Auto-repeat of a key held meanwhile follows the modifiers too.
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT | KMOD_RALT);
    pollEvents();
    SDL_SetModState(KMOD_LCTRL);
    setMillis(StartMillis + 40);
    events = pollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::KeyPressInputEvent);
    EXPECT_EQ(events[0].keyboardModifiers, Fw::KeyboardCtrlModifier);
    // The modifier state belongs to SDL and not to the window, so it is cleared rather than left
    // for whatever runs next.
    SDL_SetModState(KMOD_NONE);
}

// With Alt held, F4 raises the close callback and no input event. Without Alt it is an ordinary
// key, and the count of close requests stays at 1.
TEST_F(WindowInput, AltF4RequestsCloseInsteadOfAKey)
{
    pushKey(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT);
    EXPECT_TRUE(pollEvents().empty());
    EXPECT_EQ(m_closeRequests, 1);

    pushKey(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4);
    expectKeyEvents(pollEvents(), {{Fw::KeyDownInputEvent, Fw::KeyF4, 0}, {Fw::KeyPressInputEvent, Fw::KeyF4, 0}});
    EXPECT_EQ(m_closeRequests, 1);
}

// With NumLock on, the digit arrives as text, so its down and up must raise nothing or one press
// would count twice. The three pushes then leave a single text event.
TEST_F(WindowInput, NumpadDigitIsAKeyOnlyWithNumLockOff)
{
    pushKey(SDL_KEYDOWN, SDLK_KP_8, SDL_SCANCODE_KP_8);
    pushKey(SDL_KEYUP, SDLK_KP_8, SDL_SCANCODE_KP_8);
    expectKeyEvents(pollEvents(), {{Fw::KeyDownInputEvent, Fw::KeyNumpad8, 0},
                                   {Fw::KeyPressInputEvent, Fw::KeyNumpad8, 0},
                                   {Fw::KeyUpInputEvent, Fw::KeyNumpad8, 0}});

    pushKey(SDL_KEYDOWN, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM);
    pushText("8");
    pushKey(SDL_KEYUP, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM);
    const std::vector<InputEvent> events = pollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Fw::KeyTextInputEvent);
    EXPECT_EQ(events[0].keyText, "8");
}

// Numpad 4 is still held when NumLock comes up. From then on its own release would carry the
// NumLock bit and be ignored as a key, leaving it stuck, so the window releases it itself, ahead
// of NumLock.
TEST_F(WindowInput, ReleasingNumLockReleasesHeldNumpadKeysFirst)
{
    pushKey(SDL_KEYDOWN, SDLK_KP_4, SDL_SCANCODE_KP_4);
    pushKey(SDL_KEYDOWN, SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR);
    pollEvents();
    pushKey(SDL_KEYUP, SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM);
    expectKeyEvents(pollEvents(), {{Fw::KeyUpInputEvent, Fw::KeyNumpad4, 0}, {Fw::KeyUpInputEvent, Fw::KeyNumLock, 0}});
    EXPECT_FALSE(m_window->isKeyPressed(Fw::KeyNumpad4));
}

// Releases that happen in another window are not seen here, so losing focus has to clear all held
// state. The keys come up in key order, D before S although S was pressed first, followed by an
// event without modifiers. The mouse button is cleared without raising a release event.
TEST_F(WindowInput, LosingFocusReleasesEverything)
{
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    pushKey(SDL_KEYDOWN, SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL);
    pushKey(SDL_KEYDOWN, SDLK_d, SDL_SCANCODE_D, KMOD_LCTRL);
    pollEvents();
    EXPECT_TRUE(m_window->hasFocus());
    m_window->setMouseButtonPressed(Fw::MouseLeftButton, true);

    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    const std::vector<InputEvent> events = pollEvents();
    expectKeyEvents(events, {{Fw::KeyUpInputEvent, Fw::KeyD, 0},
                             {Fw::KeyUpInputEvent, Fw::KeyS, 0},
                             {Fw::NoInputEvent, Fw::KeyUnknown, 0}});
    EXPECT_EQ(events.back().keyboardModifiers, Fw::KeyboardNoModifier);
    EXPECT_FALSE(m_window->hasFocus());
    EXPECT_FALSE(m_window->isMouseButtonPressed(Fw::MouseLeftButton));
}

TEST_F(WindowInput, TextEventsCarryOneLatin1CharacterEach)
{
    // "aé€\x01b": the euro sign is outside Latin-1 and the control character is no text.
    pushText("a\xC3\xA9\xE2\x82\xAC\x01"
             "b");
    // Five characters went in and three events come out. The two UTF-8 bytes C3 A9 become the
    // single Latin-1 byte E9. The pushed literal is split before its "b", since the hex escape
    // would otherwise take that letter as another digit.
    const std::vector<InputEvent> events = pollEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].keyText, "a");
    EXPECT_EQ(events[1].keyText, "\xE9");
    EXPECT_EQ(events[2].keyText, "b");
    for(const InputEvent& event : events)
        EXPECT_EQ(event.type, Fw::KeyTextInputEvent);
}

// Positions are limited to 0..600 and 0..480, both ends included, and the movement is the
// difference between clamped positions. From (100, 50), a motion to (-40, 60) is placed at (0, 60)
// and has moved (-100, 10), not (-140, 10). The rows depend on their order, as each starts where
// the last one ended.
TEST_F(WindowInput, MousePositionsAreClampedToTheClientArea)
{
    struct Move {
        int x, y;
        Point position, moved;
    };
    const Move moves[] = {
        {100, 50, {100, 50}, {100, 50}},
        {-40, 60, {0, 60}, {-100, 10}},
        {900, 700, {600, 480}, {600, 420}},
        {300, -1, {300, 0}, {-300, -480}},
    };
    for(const Move& move : moves) {
        SDL_Event event{};
        event.motion.type = SDL_MOUSEMOTION;
        event.motion.x = move.x;
        event.motion.y = move.y;
        push(event);
        const std::vector<InputEvent> events = pollEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Fw::MouseMoveInputEvent);
        EXPECT_EQ(events[0].mousePos, move.position) << move.x << "," << move.y;
        EXPECT_EQ(events[0].mouseMoved, move.moved) << move.x << "," << move.y;
    }
    EXPECT_EQ(m_window->getMousePosition(), Point(300, 0));
}

TEST_F(WindowInput, MouseButtonsOneToFive)
{
    const std::pair<Uint8, Fw::MouseButton> buttons[] = {
        {SDL_BUTTON_LEFT, Fw::MouseLeftButton},  {SDL_BUTTON_RIGHT, Fw::MouseRightButton},
        {SDL_BUTTON_MIDDLE, Fw::MouseMidButton}, {SDL_BUTTON_X1, Fw::MouseXButton1},
        {SDL_BUTTON_X2, Fw::MouseXButton2},
    };
    for(const auto& [sdlButton, button] : buttons) {
        for(const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event{};
            event.button.type = type;
            event.button.button = sdlButton;
            push(event);
        }
        const std::vector<InputEvent> events = pollEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, Fw::MousePressInputEvent);
        EXPECT_EQ(events[1].type, Fw::MouseReleaseInputEvent);
        EXPECT_EQ(events[0].mouseButton, button);
        EXPECT_EQ(events[1].mouseButton, button);
    }

    LogCapture log;
    SDL_Event event{};
    event.button.type = SDL_MOUSEBUTTONDOWN;
    // A button number beyond the five known ones raises no event and leaves one line in the log.
    event.button.button = 6;
    push(event);
    EXPECT_TRUE(pollEvents().empty());
    EXPECT_EQ(log.count("unknown behaviour DOWN"), 1);
}

// Only the sign of the vertical amount counts: -3 raises one event downwards, not three. A flipped
// wheel turns the direction round, so 1 then means down. Purely sideways scrolling has a vertical
// amount of 0 and raises nothing.
TEST_F(WindowInput, WheelReportsItsDirection)
{
    struct Wheel {
        int y;
        Uint32 direction;
        Fw::MouseWheelDirection expected;
    };
    const Wheel wheels[] = {
        {1, SDL_MOUSEWHEEL_NORMAL, Fw::MouseWheelUp},
        {-3, SDL_MOUSEWHEEL_NORMAL, Fw::MouseWheelDown},
        {1, SDL_MOUSEWHEEL_FLIPPED, Fw::MouseWheelDown},
    };
    for(const Wheel& wheel : wheels) {
        SDL_Event event{};
        event.wheel.type = SDL_MOUSEWHEEL;
        event.wheel.y = wheel.y;
        event.wheel.direction = wheel.direction;
        push(event);
        const std::vector<InputEvent> events = pollEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Fw::MouseWheelInputEvent);
        EXPECT_EQ(events[0].mouseButton, Fw::MouseMidButton);
        EXPECT_EQ(events[0].wheelDirection, wheel.expected) << wheel.y;
    }

    SDL_Event sideways{};
    sideways.wheel.type = SDL_MOUSEWHEEL;
    sideways.wheel.x = 2;
    push(sideways);
    EXPECT_TRUE(pollEvents().empty());
}

// Setting the fifth button is silently ignored, so its state reads as not pressed, although its
// events are raised like those of the others.
TEST_F(WindowInput, ScriptVisibleButtonStateCoversButtonsOneToFour)
{
    m_window->setMouseButtonPressed(Fw::MouseXButton1, true);
    m_window->setMouseButtonPressed(Fw::MouseXButton2, true);
    EXPECT_TRUE(m_window->isMouseButtonPressed(Fw::MouseXButton1));
    EXPECT_FALSE(m_window->isMouseButtonPressed(Fw::MouseXButton2));
    m_window->setMouseButtonPressed(Fw::MouseXButton1, false);
    EXPECT_FALSE(m_window->isMouseButtonPressed(Fw::MouseXButton1));
}

}
