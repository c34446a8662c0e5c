#pragma once

#include <framework/const.h>
#include <framework/ui/declarations.h>

#include <string>
#include <vector>

// One tie of an anchored widget's edge to an edge of its parent or a sibling.
class UIAnchor : public stdext::shared_object {
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId))
    {
    }

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
};

// The anchors of one widget, at most one per anchored edge.
class UIAnchorGroup : public stdext::shared_object {
public:
    void addAnchor(const UIAnchorPtr& anchor);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
};
