#pragma once

#include <client/world/position.h>

#include <framework/ui/uianchorlayout.h>

class UIMapAnchorLayout;
using UIMapAnchorLayoutPtr = stdext::shared_object_ptr<UIMapAnchorLayout>;

// An anchor whose hooked edge is an edge of the screen square of a map square inside a minimap widget (the
// anchored widget's parent); off the widget's floor, or with nothing to draw into, every edge is at 0.
class UIPositionAnchor : public UIAnchor {
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, std::string(), hookedEdge), m_hookedPosition(hookedPosition)
    {
    }

    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};

// The anchor layout of a minimap widget: children may also hook their edges to map squares, and follow them
// whenever the widget pans or zooms (the widget updates its layout then). Logic thread only.
class UIMapAnchorLayout : public UIAnchorLayout {
public:
    using UIAnchorLayout::UIAnchorLayout;

    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& position,
                           Fw::AnchorEdge hookedEdge);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& position);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& position);
};
