#pragma once

#include <framework/const.h>
#include <framework/ui/uianchor.h>
#include <framework/ui/uilayout.h>

#include <string>
#include <unordered_map>

// The default layout of every widget that has children: each child may tie its edges to an edge of the parent
// or of a sibling; an update recomputes the anchored children from the widgets they hook to.
class UIAnchorLayout : public UILayout {
public:
    explicit UIAnchorLayout(UIWidgetPtr parentWidget);

    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    void removeAnchors(const UIWidgetPtr& anchoredWidget);
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const;
    void centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);
    void fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId);

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIAnchorLayout() const override { return true; }

protected:
    bool internalUpdate() override;
    virtual bool updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first);

    std::unordered_map<UIWidgetPtr, UIAnchorGroupPtr> m_anchorsGroups;
};
