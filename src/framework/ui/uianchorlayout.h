#pragma once

#include <framework/const.h>
#include <framework/ui/uianchor.h>
#include <framework/ui/uilayout.h>

#include <string>
#include <unordered_map>
#include <vector>

// Places each anchored child from the current rectangles of the widgets its edges hook to, placing those
// first. The default layout of every widget with children.
class UIAnchorLayout : public UILayout {
public:
    explicit UIAnchorLayout(UIWidgetPtr parentWidget);

    void addWidget(const UIWidgetPtr&) override { update(); }
    void removeWidget(const UIWidgetPtr& widget) override { removeAnchors(widget); }
    bool isUIAnchorLayout() const override { return true; }

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    // Adds an anchor of any kind to the widget's group, replacing the one of the same anchored edge, and places
    // the widgets.
    void addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor);
    // The widget keeps the rectangle it has.
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);

    // For loaders that check a tree they built. The first enabled anchor of the widget that names a sibling
    // id no child has, or null ("prev" and "next" without a neighbour are allowed: they just hook nothing).
    UIAnchorPtr findMissingHook(const UIWidgetPtr& anchoredWidget);
    // Whether enabled anchors hold both edges of the widget along one axis (top and bottom when vertical, left
    // and right otherwise), each hooked to a widget that exists.
    bool holdsBothEdges(const UIWidgetPtr& anchoredWidget, bool vertical);
    // Whether following the widget's anchors from sibling to sibling runs into a loop.
    bool isRecursivelyAnchored(const UIWidgetPtr& anchoredWidget);

protected:
    bool internalUpdate() override;
    // first: the widget that started the current chain of placements; null from internalUpdate.
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first);

private:
    bool isBeingPlaced(const UIWidgetPtr& widget) const;
    void reportLoop(const UIWidgetPtr& widget) const;

    std::unordered_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorGroups;
    // The widgets whose placement is under way, outermost first: a widget met again is anchored in a loop.
    std::vector<UIWidget*> m_placing;
};
