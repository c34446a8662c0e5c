#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/ui/profilecard.h>
#include <framework/ui/uiwidget.h>

void EventDispatcher::addHeavyEvent(const UIWidgetPtr& widget, int kind, const std::string& text)
{
    // The document is read on the worker so that a large one does not stall the frame; the widgets belong to the
    // logic thread, so the card is shown there. The worker hands its reference to the window on with the card:
    // the widget is never released, let alone destroyed, on the worker.
    g_asyncDispatcher.post([window = widget, kind, text]() mutable {
        ProfileCard card = ProfileCard::read(kind, text);
        g_dispatcher.addEvent([window = std::move(window), card = std::move(card)] { card.show(window); });
    });
}
