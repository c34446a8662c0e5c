#pragma once

#include <framework/const.h>
#include <framework/ui/declarations.h>

#include <string>
#include <vector>

// One tie of an anchored widget's edge to an edge of its parent or a sibling. A hooked edge of none disables
// the tie. Derived anchors of the game layer override the two lookups.
class UIAnchor : public stdext::shared_object {
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId))
    {
    }
    ~UIAnchor() override = default;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

    // "parent", "next", "prev" or a sibling's id; null when there is no such widget.
    virtual UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget);
    // The coordinate of the hooked edge: on the parent's padding rectangle, less the parent's scroll offset,
    // or on the sibling's rectangle.
    virtual int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget);

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
};

// The anchors of one widget, at most one per anchored edge, in the order their edges were first anchored.
class UIAnchorGroup : public stdext::shared_object {
public:
    // An anchor for an edge that already has one replaces it in place.
    void addAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    // Whether the widget was placed in the layout's current update.
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
};
