#pragma once

#include <framework/core/eventdispatcher.h>
#include <framework/ui/uiwidget.h>

#include <optional>

// A layout that fits its parent to the children resizes the parent on a later dispatcher pass: resizing it
// updates the parent's own parent layout, which must not run inside the update in progress. An extent left
// empty keeps its value of that later moment; the top-left corner stays where it is then.
inline void resizeParentLater(const UIWidgetPtr& parent, std::optional<int> width, std::optional<int> height)
{
    g_dispatcher.addEvent([parent, width, height] {
        const Rect rect = parent->getRect();
        const int x2 = width ? rect.left() + *width - 1 : rect.right();
        const int y2 = height ? rect.top() + *height - 1 : rect.bottom();
        parent->setRect(Rect(rect.topLeft(), Point(x2, y2)));
    });
}
