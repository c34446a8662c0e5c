/*
 * Turns SDL events into the window's own input events and state. poll repeats held keys, then
 * drains SDL's queue through handleEvent, whose handlers refill the one shared m_inputEvent and
 * pass it to m_onInputEvent by way of fireInputEvent. Key presses are tracked in m_keyStates,
 * which processKeyDown and processKeyUp change and fireKeysPress reads to make the repeats. Window
 * events update position, visibility, focus and size, and applySize reports the size to
 * m_onResize. Modifiers are set before an event is filled in, so m_inputEvent.reset must leave
 * them alone.
 */
#include <framework/window/sdlwindow.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/core/threadvalidation.h>
#include <framework/util/stdext/string.h>
#include <framework/window/keytranslator.h>

#include <algorithm>

namespace {

// Auto-repeat runs at most once per this many ms and repeats a key after more than KeyRepeatMillis.
constexpr int KeyRepeatPassMillis = 10;
constexpr int KeyRepeatMillis = 30;

// Sizes beyond these are clamped before anyone sees them.
constexpr int MinClientSide = 32;
constexpr int MaxClientWidth = 7680;
constexpr int MaxClientHeight = 4320;

struct ButtonRow {
    Uint8 sdlButton;
    Fw::MouseButton button;
};

constexpr ButtonRow buttonTable[] = {
    {SDL_BUTTON_LEFT, Fw::MouseLeftButton},  {SDL_BUTTON_RIGHT, Fw::MouseRightButton},
    {SDL_BUTTON_MIDDLE, Fw::MouseMidButton}, {SDL_BUTTON_X1, Fw::MouseXButton1},
    {SDL_BUTTON_X2, Fw::MouseXButton2},
};

// A button without a row in the table gives MouseNoButton, on which handleMouseButton logs and
// drops the event.
Fw::MouseButton translateButton(Uint8 sdlButton)
{
    for(const ButtonRow& row : buttonTable) {
        if(row.sdlButton == sdlButton)
            return row.button;
    }
    return Fw::MouseNoButton;
}

}

void SdlWindow::poll()
{
    VALIDATE_GRAPHICS_THREAD();
    // Comes before fireKeysPress, which sends its repeats with whatever modifiers m_inputEvent
    // holds.
    refreshModifiers();
    fireKeysPress();

    SDL_Event event;
    while(SDL_PollEvent(&event))
        handleEvent(event);

    // Runs after the queue is drained, so it sees this round's moves and resizes. While the window
    // is maximized or fullscreen the last normal geometry stays as it was.
    if(!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position;
        m_unmaximizedSize = m_size;
    }
}

void SdlWindow::handleEvent(const SDL_Event& event)
{
    switch(event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKeyEvent(event.key);
        break;
    case SDL_TEXTINPUT:
        handleTextEvent(event.text);
        break;
    case SDL_MOUSEMOTION:
        handleMouseMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handleMouseButton(event.button);
        break;
    case SDL_MOUSEWHEEL:
        handleMouseWheel(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window);
        break;
    case SDL_KEYMAPCHANGED:
        m_keyboardLayout = KeyboardLayout::current();
        break;
    default:
        // Closing goes through the window's close event; SDL's quit event only repeats it.
        break;
    }
}

void SdlWindow::handleKeyEvent(const SDL_KeyboardEvent& event)
{
    m_inputEvent.keyboardModifiers = KeyTranslator::modifiers(event.keysym.mod);
    // A modifier key gets no key-down or key-up event and no entry in m_keyStates; listeners learn
    // of it from an event that carries only the new modifiers.
    if(KeyTranslator::isModifier(event.keysym)) {
        sendModifiersOnly();
        return;
    }

    const bool down = event.type == SDL_KEYDOWN;
    // Without a window manager nobody else turns Alt + F4 into a close request.
    if(down && event.keysym.sym == SDLK_F4 && (m_inputEvent.keyboardModifiers & Fw::KeyboardAltModifier)) {
        if(m_onClose)
            m_onClose();
        // Returns before processKeyDown, so this press is not recorded and sends no key events.
        return;
    }

    const Fw::Key key = KeyTranslator::translate(event.keysym, isKeyPressed(Fw::KeyNumLock), m_keyboardLayout);
    if(down)
        processKeyDown(key);
    else
        processKeyUp(key);
}

void SdlWindow::handleTextEvent(const SDL_TextInputEvent& event)
{
    refreshModifiers();
    // One event per character; characters outside Latin-1 and control characters are dropped.
    for(const char16_t unit : stdext::utf8_to_utf16(event.text)) {
        // The UTF-8 bytes C3 A9 become the unit 0xE9 and are sent as that single byte, while the
        // euro sign, 0x20AC, is skipped. A character beyond 0xFFFF arrives as two surrogates, both
        // above 0xFF, and is skipped whole.
        if(unit < 0x20 || unit > 0xFF)
            continue;
        m_inputEvent.reset(Fw::KeyTextInputEvent);
        m_inputEvent.keyText = std::string(1, static_cast<char>(unit));
        fireInputEvent();
    }
}

void SdlWindow::handleMouseMotion(const SDL_MouseMotionEvent& event)
{
    refreshModifiers();
    // While the mouse is captured it can leave the window: positions stay on the client area's edges.
    const Point position(std::clamp(event.x, 0, m_size.width()), std::clamp(event.y, 0, m_size.height()));
    m_inputEvent.reset(Fw::MouseMoveInputEvent);
    // Needs the previous mousePos, so it must come before the next line and reset must not clear
    // that position. With a width of 800, a move from x 790 to x 900 is clamped to 800 and
    // reported as 10.
    m_inputEvent.mouseMoved = position - m_inputEvent.mousePos;
    m_inputEvent.mousePos = position;
    fireInputEvent();
}

void SdlWindow::handleMouseButton(const SDL_MouseButtonEvent& event)
{
    refreshModifiers();
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const Fw::MouseButton button = translateButton(event.button);
    if(button == Fw::MouseNoButton) {
        g_logger.info(down ? "unknown behaviour DOWN" : "unknown behaviour UP");
        return;
    }
    // Keeps the moves of a drag coming when it leaves the window.
    SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
    m_inputEvent.reset(down ? Fw::MousePressInputEvent : Fw::MouseReleaseInputEvent);
    m_inputEvent.mouseButton = button;
    fireInputEvent();
}

void SdlWindow::handleMouseWheel(const SDL_MouseWheelEvent& event)
{
    refreshModifiers();
    // A flipped wheel reports its values with the opposite sign; negating them makes positive mean
    // up in both cases.
    const int delta = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
    // Horizontal scrolling has no meaning here.
    if(delta == 0)
        return;
    m_inputEvent.reset(Fw::MouseWheelInputEvent);
    m_inputEvent.mouseButton = Fw::MouseMidButton;
    m_inputEvent.wheelDirection = delta > 0 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
    fireInputEvent();
}

void SdlWindow::handleWindowEvent(const SDL_WindowEvent& event)
{
    // The maximized, restored and shown events carry no size, so the current one is asked of SDL,
    // with m_size as the fallback when there is no window.
    int width = m_size.width();
    int height = m_size.height();
    if(m_window)
        SDL_GetWindowSize(m_window, &width, &height);

    switch(event.event) {
    case SDL_WINDOWEVENT_MOVED:
        m_position = Point(event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Compared after clamping, so that a size which clamps to the present one causes no resize
        // callback: at 32x32, a change to 10x20 clamps to 32x32 again and is ignored.
        const Size clamped(std::clamp(event.data1, MinClientSide, MaxClientWidth),
                           std::clamp(event.data2, MinClientSide, MaxClientHeight));
        if(m_visible && clamped != m_size)
            applySize(event.data1, event.data2);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        // Size changes are ignored from here until the window is maximized, restored or shown,
        // each of which applies the current size anew.
        m_visible = false;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        m_maximized = true;
        m_visible = true;
        applySize(width, height);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        m_maximized = false;
        m_visible = true;
        applySize(width, height);
        break;
    case SDL_WINDOWEVENT_SHOWN:
        m_visible = true;
        applySize(width, height);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        m_focused = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        // The key-up of a key held during a focus change may go to another window; without this
        // the key would count as held and go on repeating. The event sent afterwards tells
        // listeners that the modifiers are gone.
        releaseAllKeys();
        sendModifiersOnly();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The window stays; the application decides what closing means.
        if(m_onClose)
            m_onClose();
        break;
    default:
        break;
    }
}

void SdlWindow::applySize(int width, int height)
{
    // Calls m_onResize even when the size is unchanged; callers that want only real changes
    // compare first, as the size-changed case does.
    m_size = Size(std::clamp(width, MinClientSide, MaxClientWidth), std::clamp(height, MinClientSide, MaxClientHeight));
    if(m_onResize)
        m_onResize(m_size);
}

void SdlWindow::refreshModifiers()
{
    // A key event's own modifiers are exact; the others ask SDL, which also sees modifiers released while
    // another window had the focus.
    m_inputEvent.keyboardModifiers = KeyTranslator::modifiers(SDL_GetModState());
}

void SdlWindow::sendModifiersOnly()
{
    m_inputEvent.reset(Fw::NoInputEvent);
    fireInputEvent();
}

void SdlWindow::fireInputEvent()
{
    if(m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void SdlWindow::processKeyDown(Fw::Key key)
{
    // The system's own repetition of a held key is ignored: auto-repeat is ours.
    if(key == Fw::KeyUnknown || isKeyPressed(key))
        return;
    m_keyStates[key] = true;
    // -1 stands for no press sent yet; the time is filled in below once there is a listener.
    m_lastKeysPress[key] = -1;

    if(!m_onInputEvent)
        return;
    m_inputEvent.reset(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = key;
    fireInputEvent();

    // The event is filled in anew, since the key-down listener was given the shared m_inputEvent.
    // The press time is set before firing, so the first repeat is measured from this press.
    m_inputEvent.reset(Fw::KeyPressInputEvent);
    m_inputEvent.keyCode = key;
    m_lastKeysPress[key] = m_firstKeysPress[key] = g_clock.millis();
    fireInputEvent();
}

void SdlWindow::processKeyUp(Fw::Key key)
{
    if(key == Fw::KeyUnknown)
        return;
    // Numpad keys held while NumLock goes would otherwise never see their key-up.
    if(key == Fw::KeyNumLock) {
        // Relies on the ten numpad digits being consecutive in Fw::Key. The recursion is one level
        // deep, as none of them is NumLock, and digits that aren't held return without an event.
        for(int numpad = Fw::KeyNumpad0; numpad <= Fw::KeyNumpad9; ++numpad)
            processKeyUp(static_cast<Fw::Key>(numpad));
    }
    if(!isKeyPressed(key))
        return;
    // Cleared before the event goes out, so a listener that asks for the key's state already finds
    // it up.
    m_keyStates[key] = false;
    if(!m_onInputEvent)
        return;
    m_inputEvent.reset(Fw::KeyUpInputEvent);
    m_inputEvent.keyCode = key;
    fireInputEvent();
}

void SdlWindow::fireKeysPress()
{
    if(m_keyPressTimer.ticksElapsed() < KeyRepeatPassMillis)
        return;
    m_keyPressTimer.restart();

    for(const auto& [key, pressed] : m_keyStates) {
        if(!pressed)
            continue;
        const int64_t now = g_clock.millis();
        // After 29 ms the key is skipped, after 30 ms it is repeated. Passes are at least 10 ms
        // apart, so the real gap may be longer.
        if(now - m_lastKeysPress[key] < KeyRepeatMillis)
            continue;
        if(m_onInputEvent) {
            m_inputEvent.reset(Fw::KeyPressInputEvent);
            m_inputEvent.keyCode = key;
            // Counts from the first press, not from the last repeat, so listeners can apply a
            // starting delay of their own.
            m_inputEvent.autoRepeatTicks = static_cast<int>(now - m_firstKeysPress[key]);
            fireInputEvent();
        }
        m_lastKeysPress[key] = now;
    }
}

void SdlWindow::releaseAllKeys()
{
    // processKeyUp only overwrites the entry of a key that is pressed and adds none, so
    // m_keyStates can be walked meanwhile.
    for(const auto& [key, pressed] : m_keyStates) {
        if(pressed)
            processKeyUp(key);
    }
    // Cleared after the loop, so the key-up events above still carry the modifiers that were in
    // force.
    m_inputEvent.keyboardModifiers = Fw::KeyboardNoModifier;
    for(std::atomic<bool>& state : m_mouseButtonStates)
        state = false;
}
