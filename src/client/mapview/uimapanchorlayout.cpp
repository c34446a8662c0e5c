/*
 * Hooks widget edges to map squares shown by a minimap. The layout's methods only record position
 * anchors. An anchor's screen coordinate is worked out when it is asked for its hooked point: it
 * names the parent as the hooked widget, and that minimap turns the stored map position into a
 * rectangle under its current camera and zoom.
 */
#include <client/mapview/uimapanchorlayout.h>
#include <client/mapview/uiminimap.h>

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget)
{
    return parentWidget;
}

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr&)
{
    // A parent that is not a minimap has no map squares, so the edge falls back to 0.
    const auto* minimap = dynamic_cast<const UIMinimap*>(hookedWidget.get());
    if(!minimap)
        return 0;
    const Rect square = minimap->getTileRect(m_hookedPosition);
    if(!square.isValid())
        return 0;
    switch(m_hookedEdge) {
    case Fw::AnchorTop:
        return square.top();
    case Fw::AnchorBottom:
        return square.bottom();
    case Fw::AnchorLeft:
        return square.left();
    case Fw::AnchorRight:
        return square.right();
    case Fw::AnchorVerticalCenter:
        // Halving the distance rounds towards the top: a square from 10 to 17 has its centre at 10
        // + 7 / 2 = 13.
        return square.top() + (square.bottom() - square.top()) / 2;
    case Fw::AnchorHorizontalCenter:
        return square.left() + (square.right() - square.left()) / 2;
    case Fw::AnchorNone:
        break;
    }
    return 0;
}

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& position, Fw::AnchorEdge hookedEdge)
{
    if(!anchoredWidget)
        return;
    addAnchor(anchoredWidget, UIAnchorPtr(new UIPositionAnchor(anchoredEdge, position, hookedEdge)));
}

void UIMapAnchorLayout::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& position)
{
    // Two anchors fix the centre only, so the widget keeps its own size; fillPosition hooks all
    // four sides instead.
    addPositionAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, position, Fw::AnchorHorizontalCenter);
    addPositionAnchor(anchoredWidget, Fw::AnchorVerticalCenter, position, Fw::AnchorVerticalCenter);
}

void UIMapAnchorLayout::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& position)
{
    addPositionAnchor(anchoredWidget, Fw::AnchorLeft, position, Fw::AnchorLeft);
    addPositionAnchor(anchoredWidget, Fw::AnchorRight, position, Fw::AnchorRight);
    addPositionAnchor(anchoredWidget, Fw::AnchorTop, position, Fw::AnchorTop);
    addPositionAnchor(anchoredWidget, Fw::AnchorBottom, position, Fw::AnchorBottom);
}
