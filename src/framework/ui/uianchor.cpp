/*
 * Resolves one anchor in two steps: first the widget that its id names, then the coordinate of the
 * hooked edge on that widget. The second step dereferences both widgets unchecked, so a null from
 * the first has to be filtered out in between, as the anchor layout does.
 */
#include <framework/ui/uianchor.h>

#include <framework/ui/uiwidget.h>

#include <algorithm>

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if(!parentWidget)
        return nullptr;
    if(m_hookedWidgetId == "parent")
        return parentWidget;
    if(m_hookedWidgetId == "next")
        return parentWidget->getChildAfter(widget);
    if(m_hookedWidgetId == "prev")
        return parentWidget->getChildBefore(widget);
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    const bool onParent = hookedWidget == parentWidget;
    const Rect rect = onParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();
    // A sibling placed from the parent's edge already carries the scroll offset, so it is taken
    // off here for the parent alone.
    const Point offset = onParent ? parentWidget->getVirtualOffset() : Point();
    switch(m_hookedEdge) {
    case Fw::AnchorTop:
        return rect.top() - offset.y;
    case Fw::AnchorBottom:
        return rect.bottom() - offset.y;
    case Fw::AnchorVerticalCenter:
        // A top of 10 and a bottom of 29 give 10 + 19 / 2 = 19.
        return rect.top() + (rect.bottom() - rect.top()) / 2 - offset.y;
    case Fw::AnchorLeft:
        return rect.left() - offset.x;
    case Fw::AnchorRight:
        return rect.right() - offset.x;
    case Fw::AnchorHorizontalCenter:
        return rect.left() + (rect.right() - rect.left()) / 2 - offset.x;
    case Fw::AnchorNone:
        break;
    }
    return 0;
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    const auto same = std::find_if(m_anchors.begin(), m_anchors.end(), [&anchor](const UIAnchorPtr& other) {
        return other->getAnchoredEdge() == anchor->getAnchoredEdge();
    });
    // Replacing in place keeps the order, which decides which anchor moves the widget and which
    // one stretches it.
    if(same != m_anchors.end())
        *same = anchor;
    else
        m_anchors.push_back(anchor);
}
