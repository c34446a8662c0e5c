/*
 * Builds input events and hands each straight to g_ui.inputEvent, with no window involved. click
 * is two mouse calls at one point; the other functions send their events independently.
 */
#include "uiinput.h"

#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

namespace UiInput {

void mouse(Fw::InputEventType type, const Point& at)
{
    InputEvent event(type);
    event.mousePos = at;
    event.mouseButton = Fw::MouseLeftButton;
    g_ui.inputEvent(event);
}

void click(const UIWidgetPtr& widget)
{
    const Rect rect = widget->getRect();
    // A widget with left 10 and width 20 is hit at x = 20. The point is taken once, so a widget
    // that moves on the press still gets its release there.
    const Point centre(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
    mouse(Fw::MousePressInputEvent, centre);
    mouse(Fw::MouseReleaseInputEvent, centre);
}

void type(const std::string& text)
{
    // Goes by bytes, so a multi-byte UTF-8 character would be split over several events.
    for(const char character : text) {
        InputEvent event(Fw::KeyTextInputEvent);
        event.keyText = std::string(1, character);
        g_ui.inputEvent(event);
    }
}

void key(Fw::InputEventType type, Fw::Key key)
{
    InputEvent event(type);
    event.keyCode = key;
    g_ui.inputEvent(event);
}

void wheel(const Point& at, Fw::MouseWheelDirection direction)
{
    InputEvent event(Fw::MouseWheelInputEvent);
    event.mousePos = at;
    event.wheelDirection = direction;
    g_ui.inputEvent(event);
}

}
