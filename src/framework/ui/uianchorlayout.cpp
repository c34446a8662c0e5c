#include <framework/ui/uianchorlayout.h>

#include <framework/ui/uiwidget.h>

#include <algorithm>

// Placeholder bodies: the anchors are remembered but not yet placed.
UIAnchorLayout::UIAnchorLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    const auto same = std::find_if(m_anchors.begin(), m_anchors.end(), [&anchor](const UIAnchorPtr& other) {
        return other->getAnchoredEdge() == anchor->getAnchoredEdge();
    });
    if(same != m_anchors.end())
        *same = anchor;
    else
        m_anchors.push_back(anchor);
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if(!anchoredWidget)
        return;
    UIAnchorGroupPtr& group = m_anchorsGroups[anchoredWidget];
    if(!group)
        group = UIAnchorGroupPtr(new UIAnchorGroup);
    group->addAnchor(UIAnchorPtr(new UIAnchor(anchoredEdge, hookedWidgetId, hookedEdge)));
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    m_anchorsGroups.erase(anchoredWidget);
    update();
}

bool UIAnchorLayout::hasAnchors(const UIWidgetPtr& anchoredWidget) const
{
    return m_anchorsGroups.contains(anchoredWidget);
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

void UIAnchorLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIAnchorLayout::removeWidget(const UIWidgetPtr& widget)
{
    removeAnchors(widget);
}

bool UIAnchorLayout::internalUpdate()
{
    return false;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr&, const UIAnchorGroupPtr&, UIWidgetPtr)
{
    return false;
}
