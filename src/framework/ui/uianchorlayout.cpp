/*
 * Keeps a group of anchors per child and turns them into rectangles. A change to the anchors calls
 * update(), which reaches internalUpdate() unless updates are disabled or one is already running.
 * That pass marks each group stale and then places them one by one; updateWidget() first recurses
 * into a stale sibling that an anchor hooks to, so coordinates are read after the sibling has
 * moved. m_placing holds the chain of that recursion and is how a loop is noticed. The map has no
 * useful order, so the result relies on this recursion.
 */
#include <framework/ui/uianchorlayout.h>

#include <framework/core/logger.h>
#include <framework/ui/uianchor.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <unordered_set>

namespace {

// One axis of the rectangle being placed: its two inclusive edges, and whether an anchor set it already.
struct Span {
    int low;
    int high;
    bool set = false;

    // The first anchor on an axis moves the span; a second one stretches it.
    void setLow(int point)
    {
        // The shift needs the old low, so it comes before the assignment. A span of 10 to 29 given
        // a low of 50 becomes 50 to 69; a later high of 99 then stretches it to 50 to 99.
        if(!set)
            high += point - low;
        low = point;
        set = true;
    }
    void setHigh(int point)
    {
        // Mirrors setLow: the old high is needed to carry the low edge along and keep the size.
        if(!set)
            low += point - high;
        high = point;
        set = true;
    }
    void centreOn(int point)
    {
        // The extent is one less than the size, as both edges are inclusive. A span of 0 to 19
        // centred on 50 has extent 19 and becomes 41 to 60, still 20 long. An edge anchor that
        // follows stretches this span, because it counts as set.
        const int extent = high - low;
        low = point - extent / 2;
        high = low + extent;
        set = true;
    }
};

}

UIAnchorLayout::UIAnchorLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    addAnchor(anchoredWidget, UIAnchorPtr(new UIAnchor(anchoredEdge, hookedWidgetId, hookedEdge)));
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if(!anchoredWidget)
        return;
    // The lookup inserts an empty entry for a widget without anchors, so the group has to be
    // created before anything iterates the map.
    UIAnchorGroupPtr& group = m_anchorGroups[anchoredWidget];
    if(!group)
        group = UIAnchorGroupPtr(new UIAnchorGroup);
    group->addAnchor(anchor);
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    // During an update the group stays alive through the copy that internalUpdate() holds.
    m_anchorGroups.erase(anchoredWidget);
    update();
}

bool UIAnchorLayout::hasAnchors(const UIWidgetPtr& anchoredWidget) const
{
    return m_anchorGroups.contains(anchoredWidget);
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    // Left moves the widget and right then stretches it to the hooked width; top and bottom do the
    // same for the height. Each call asks for its own update, so the widget passes through
    // intermediate rectangles unless updates are disabled.
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

UIAnchorPtr UIAnchorLayout::findMissingHook(const UIWidgetPtr& anchoredWidget)
{
    const auto it = m_anchorGroups.find(anchoredWidget);
    const UIWidgetPtr parent = getParentWidget();
    if(it == m_anchorGroups.end() || !parent)
        return nullptr;
    for(const UIAnchorPtr& anchor : it->second->getAnchors()) {
        const std::string& id = anchor->getHookedWidgetId();
        if(anchor->getHookedEdge() != Fw::AnchorNone && id != "prev" && id != "next" &&
           !anchor->getHookedWidget(anchoredWidget, parent))
            return anchor;
    }
    return nullptr;
}

bool UIAnchorLayout::holdsBothEdges(const UIWidgetPtr& anchoredWidget, bool vertical)
{
    const auto it = m_anchorGroups.find(anchoredWidget);
    const UIWidgetPtr parent = getParentWidget();
    if(it == m_anchorGroups.end() || !parent)
        return false;
    const Fw::AnchorEdge low = vertical ? Fw::AnchorTop : Fw::AnchorLeft;
    const Fw::AnchorEdge high = vertical ? Fw::AnchorBottom : Fw::AnchorRight;
    bool lowHeld = false;
    bool highHeld = false;
    for(const UIAnchorPtr& anchor : it->second->getAnchors()) {
        // A disabled or unresolved anchor does not hold its edge, matching what updateWidget()
        // skips. Centre anchors resolve but match neither edge, so they never count.
        if(anchor->getHookedEdge() == Fw::AnchorNone || !anchor->getHookedWidget(anchoredWidget, parent))
            continue;
        lowHeld |= anchor->getAnchoredEdge() == low;
        highHeld |= anchor->getAnchoredEdge() == high;
    }
    return lowHeld && highHeld;
}

bool UIAnchorLayout::isRecursivelyAnchored(const UIWidgetPtr& anchoredWidget)
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;
    // Depth-first over the hooks: a widget met again while still on the path closes a loop.
    std::unordered_set<UIWidget*> done;
    std::vector<UIWidget*> path;
    const auto visit = [&](const auto& self, const UIWidgetPtr& widget) -> bool {
        // Any loop reached from the starting widget counts, even one that does not include it: A
        // to B to C to B is found when B is met again.
        if(std::find(path.begin(), path.end(), widget.get()) != path.end())
            return true;
        if(done.contains(widget.get()))
            return false;
        const auto it = m_anchorGroups.find(widget);
        if(it == m_anchorGroups.end())
            return false;
        path.push_back(widget.get());
        for(const UIAnchorPtr& anchor : it->second->getAnchors()) {
            if(anchor->getHookedEdge() == Fw::AnchorNone)
                continue;
            const UIWidgetPtr hooked = anchor->getHookedWidget(widget, parent);
            // The parent ends a chain, since its own placement does not depend on this layout's
            // anchors.
            if(hooked && hooked != parent && self(self, hooked))
                return true;
        }
        path.pop_back();
        // Finished widgets are remembered so that a sibling hooked by several others is walked
        // once and not mistaken for a loop.
        done.insert(widget.get());
        return false;
    };
    return visit(visit, anchoredWidget);
}

bool UIAnchorLayout::isBeingPlaced(const UIWidgetPtr& widget) const
{
    return std::find(m_placing.begin(), m_placing.end(), widget.get()) != m_placing.end();
}

// Needs a parent widget; updateWidget() checks for one before it calls this.
void UIAnchorLayout::reportLoop(const UIWidgetPtr& widget) const
{
    g_logger.error(stdext::format("child '%s' of parent widget '%s' is recursively anchored to itself, please fix this",
                                  widget->getId(), getParentWidget()->getId()));
}

bool UIAnchorLayout::internalUpdate()
{
    if(m_anchorGroups.empty())
        return false;
    // A copy: a derived layout's placement may add or drop anchors.
    const std::vector<std::pair<UIWidgetPtr, UIAnchorGroupPtr>> groups(m_anchorGroups.begin(), m_anchorGroups.end());
    // All flags are cleared before the first placement. Clearing them one at a time would let a
    // widget read a sibling that still looks current from the previous update.
    for(const auto& entry : groups)
        entry.second->setUpdated(false);
    bool changed = false;
    for(const auto& [widget, group] : groups) {
        // A widget already placed because an earlier one hooked to it is not placed twice.
        if(!group->isUpdated())
            changed |= updateWidget(widget, group, nullptr);
    }
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first)
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;
    if(isBeingPlaced(widget)) {
        reportLoop(widget);
        return false;
    }
    if(!first)
        first = widget;
    // From here to the pop_back() there must be no early return: a widget left in m_placing would
    // be reported as a loop on the next update.
    m_placing.push_back(widget.get());

    // Starting from the current rectangle means an axis without a working anchor keeps both its
    // position and its size.
    const Rect rect = widget->getRect();
    Span vertical{rect.top(), rect.bottom()};
    Span horizontal{rect.left(), rect.right()};
    for(const UIAnchorPtr& anchor : anchorGroup->getAnchors()) {
        if(anchor->getHookedEdge() == Fw::AnchorNone)
            continue;
        const UIWidgetPtr hooked = anchor->getHookedWidget(widget, parent);
        if(!hooked)
            continue;
        // The hooked sibling is put in place before it is read. One whose placement led here closes a loop:
        // its anchor is left out, so the loop settles instead of moving its widgets again on every update.
        if(hooked != parent) {
            // With A hooked to B and B to A, placing A recurses into B, which finds A in m_placing
            // and skips that anchor. B settles on its other anchors and A is then placed from B.
            if(isBeingPlaced(hooked)) {
                reportLoop(hooked);
                continue;
            }
            // A sibling without a group, or one already placed in this update, is read where it
            // stands.
            const auto it = m_anchorGroups.find(hooked);
            if(it != m_anchorGroups.end() && !it->second->isUpdated())
                updateWidget(hooked, it->second, first);
        }
        const int point = anchor->getHookedPoint(hooked, parent);
        switch(anchor->getAnchoredEdge()) {
        case Fw::AnchorTop:
            vertical.setLow(point + widget->getMarginTop());
            break;
        case Fw::AnchorBottom:
            vertical.setHigh(point - widget->getMarginBottom());
            break;
        case Fw::AnchorLeft:
            horizontal.setLow(point + widget->getMarginLeft());
            break;
        case Fw::AnchorRight:
            horizontal.setHigh(point - widget->getMarginRight());
            break;
        case Fw::AnchorVerticalCenter:
            // With centred anchors the margins act as a shift: 10 on top and 4 at the bottom move
            // the centre 6 down.
            vertical.centreOn(point + widget->getMarginTop() - widget->getMarginBottom());
            break;
        case Fw::AnchorHorizontalCenter:
            horizontal.centreOn(point + widget->getMarginLeft() - widget->getMarginRight());
            break;
        case Fw::AnchorNone:
            break;
        }
    }

    m_placing.pop_back();
    const bool changed =
        widget->setRect(Rect(Point(horizontal.low, vertical.low), Point(horizontal.high, vertical.high)));
    anchorGroup->setUpdated(true);
    return changed;
}
