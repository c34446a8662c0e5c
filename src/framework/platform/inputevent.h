#pragma once

#include <framework/platform/inputenums.h>
#include <framework/util/point.h>

#include <string>

// One input event as the window hands it to the application. The window keeps a single record and refills
// it for each event; the modifiers and the mouse position persist from one event to the next.
struct InputEvent {
    explicit InputEvent(Fw::InputEventType eventType = Fw::NoInputEvent) { reset(eventType); }

    // Clears everything that belongs to one event only.
    void reset(Fw::InputEventType eventType)
    {
        type = eventType;
        wheelDirection = Fw::MouseNoWheel;
        mouseButton = Fw::MouseNoButton;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        mouseMoved = Point();
        autoRepeatTicks = 0;
    }

    Fw::InputEventType type;
    Fw::MouseWheelDirection wheelDirection;
    Fw::MouseButton mouseButton;
    Fw::Key keyCode;
    std::string keyText; // key-text events: one Latin-1 character
    int keyboardModifiers = Fw::KeyboardNoModifier;
    Point mousePos;      // client pixels
    Point mouseMoved;    // mouse-move events: since the previous move
    int autoRepeatTicks; // key-press events: ms since the key went down
};
