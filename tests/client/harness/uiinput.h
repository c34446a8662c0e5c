#pragma once

#include <framework/platform/inputevent.h>
#include <framework/ui/declarations.h>

#include <string>

// What a user does, given to g_ui as the window would give it.
namespace UiInput {

// A mouse event of the left button at a point.
void mouse(Fw::InputEventType type, const Point& at);
// Press and release at the widget's centre.
void click(const UIWidgetPtr& widget);
// One text event a character.
void type(const std::string& text);
void key(Fw::InputEventType type, Fw::Key key);
void wheel(const Point& at, Fw::MouseWheelDirection direction);

}
