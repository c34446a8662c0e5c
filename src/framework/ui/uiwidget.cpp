/*
 * Keeps the widget tree and the geometry of its nodes. A parent holds its children in a list
 * ordered from back to front, and each child points back to its parent; addChild(), removeChild()
 * and setParent() call one another to keep both sides in step, each stopping once its side is
 * done. Placement is left to the layout object, which must learn of each child that comes or goes.
 * A changed rectangle updates the layout at once but is announced later through the dispatcher.
 * Destruction works down the tree and ends with the Lua callback and the UI manager.
 */
#include <framework/ui/uiwidget.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uimanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

namespace {
// Both corners ordered, so that a rectangle given the wrong way round still contains its points.
bool containsOrdered(const Rect& rect, const Point& point)
{
    // Large padding can turn a rectangle round: x from 0 to 9 with padding 6 on both sides gives 6
    // to 3, which is tested here as 3 to 6.
    const int x1 = std::min(rect.left(), rect.right());
    const int x2 = std::max(rect.left(), rect.right());
    const int y1 = std::min(rect.top(), rect.bottom());
    const int y2 = std::max(rect.top(), rect.bottom());
    return point.x >= x1 && point.x <= x2 && point.y >= y1 && point.y <= y2;
}
}

UIWidget::UIWidget()
{
    // No press yet: the first left press cannot complete a double click.
    m_clickTimer.stop();
    initBaseStyle();
    initText();
    initImage();
}

UIWidget::~UIWidget() = default;

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if(!child) {
        g_logger.logFunc(Fw::LogWarning, "attempt to add a null child into a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    if(child->isDestroyed()) {
        g_logger.logFunc(Fw::LogWarning, "attemp to add a destroyed child into a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    if(hasChild(child)) {
        g_logger.logFunc(Fw::LogWarning, "attempt to add a child again into a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    // Adding an ancestor would close a ring in the tree, and the walks up and down it would never
    // end.
    if(isSelfOrAncestor(child)) {
        reportLoopingTree(child, __PRETTY_FUNCTION__);
        return;
    }

    const UIWidgetPtr oldLastChild = getLastChild();
    // Listed before it is adopted: setParent() sees that the child is already there and does not
    // call addChild() again.
    m_children.push_back(child);
    adoptChild(child);
    // Appending changes the place of just one other child, the one that was last, so only its
    // middle and last states are worked out again.
    if(oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }
    g_ui.onWidgetAppear(child);
}

// Shared end of addChild() and insertChild(); the child must already be in m_children. States are
// updated last, when the parent and layout are in place.
void UIWidget::adoptChild(const UIWidgetPtr& child)
{
    child->setParent(self());

    // A widget given no layout gets an anchor layout with its first child.
    if(!m_layout)
        m_layout = UIAnchorLayoutPtr(new UIAnchorLayout(self()));
    m_layout->addWidget(child);

    if(!child->isDestroyed())
        child->updateStates();
}

void UIWidget::insertChild(int index, const UIWidgetPtr& child)
{
    if(!child) {
        g_logger.logFunc(Fw::LogWarning, "attempt to insert a null child into a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    if(hasChild(child)) {
        g_logger.logFunc(Fw::LogWarning, "attempt to insert a child again into a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    if(isSelfOrAncestor(child)) {
        reportLoopingTree(child, __PRETTY_FUNCTION__);
        return;
    }

    const int count = getChildCount();
    // Positive indexes count from 1, others from the end, and both are clamped. With three
    // children, 1 is the front of the list, 0 and 5 append, -1 goes before the last child and -9
    // to the front.
    const int position = index >= 1 ? std::min(index - 1, count) : std::max(index + count, 0);
    m_children.insert(m_children.begin() + position, child);
    adoptChild(child);
    // An insertion can shift every later child, so all of them refresh their index states, unlike
    // in addChild().
    if(!m_destroyed)
        updateChildrenIndexStates();
    g_ui.onWidgetAppear(child);
}

// The child is taken by value: the caller may pass a reference to the list's own entry, and this
// copy keeps the widget alive after the entry is erased.
void UIWidget::removeChild(UIWidgetPtr child)
{
    if(!child || !hasChild(child)) {
        g_logger.logFunc(Fw::LogError, "attempt to remove an unknown child from a UIWidget", __PRETTY_FUNCTION__);
        return;
    }

    // Remembered now, because the focus is cleared on the next step but the choice of a successor
    // has to wait until the child has left the list.
    const bool focused = m_focusedChild == child;
    if(focused)
        focusChild(nullptr, Fw::ActiveFocusReason);
    if(isChildLocked(child))
        unlockChild(child);

    // Erased before setParent(nullptr), which would otherwise find the child still listed and call
    // removeChild() again.
    m_children.erase(std::find(m_children.begin(), m_children.end(), child));
    child->setParent(nullptr);
    if(m_layout)
        m_layout->removeWidget(child);

    // A child removed by its own destroy() is already marked as destroyed and needs no states.
    if(!child->isDestroyed())
        child->updateStates();
    if(!m_destroyed)
        updateChildrenIndexStates();

    // Focus passes on only if the removed child had it and no other child has gained it in the
    // meantime.
    if(m_autoFocusPolicy != Fw::AutoFocusNone && focused && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);

    g_ui.onWidgetDisappear(child);
}

// The index counts from 1 and means the final place. With a, b, c, d, moving a to 3 first leaves
// b, c, d and then inserts at offset 2, giving b, c, a, d. The index is checked before the child
// is taken out, so a refused move leaves the list alone.
void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int index)
{
    if(m_destroyed || !child)
        return;
    if(index < 1 || index > getChildCount()) {
        g_logger.logFunc(Fw::LogError, stdext::format("moving %s to index %d on %s", child->getId(), index, m_id),
                         __PRETTY_FUNCTION__);
        return;
    }
    if(!takeOutChildToMove(child, __PRETTY_FUNCTION__))
        return;
    m_children.insert(m_children.begin() + (index - 1), child);
    updateChildrenIndexStates();
    updateLayout();
}

// Takes the child out of the list only; its parent link and layout entry stay. After true the
// caller must put it back. The function name is passed along so that the log names the public
// method.
bool UIWidget::takeOutChildToMove(const UIWidgetPtr& child, const char* function)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if(it == m_children.end()) {
        g_logger.logFunc(Fw::LogError, "cannot find child", function);
        return false;
    }
    m_children.erase(it);
    return true;
}

// The end of the list is the front of the stack: searches by position start there, so a raised
// child is found first.
void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child || !takeOutChildToMove(child, __PRETTY_FUNCTION__))
        return;
    m_children.push_back(child);
    updateChildrenIndexStates();
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child || !takeOutChildToMove(child, __PRETTY_FUNCTION__))
        return;
    m_children.push_front(child);
    updateChildrenIndexStates();
}

void UIWidget::raise()
{
    if(m_destroyed)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->raiseChild(self());
}

void UIWidget::lower()
{
    if(m_destroyed)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->lowerChild(self());
}

// Works as an entry point and as the second half of addChild() and removeChild(). The early return
// ends the mutual calls when the link is already right.
void UIWidget::setParent(const UIWidgetPtr& parent)
{
    if(m_parent == parent)
        return;
    // Walks up from the new parent; meeting this widget there means the parent is this widget or
    // lies inside it.
    if(parent && parent->isSelfOrAncestor(self())) {
        parent->reportLoopingTree(self(), __PRETTY_FUNCTION__);
        return;
    }

    // The old parent's list may hold the last reference, and removal from it must not end this
    // widget halfway through.
    const UIWidgetPtr keep = self();
    // Read while the old parent is still linked, to be compared after the widget has been
    // detached.
    const std::string oldSkin = getEffectiveSkin();
    if(const UIWidgetPtr oldParent = m_parent) {
        if(oldParent->hasChild(keep))
            oldParent->removeChild(keep);
    }
    m_parent.reset();

    if(parent) {
        // Linked before addChild(), so the setParent() call made from there finds nothing left to
        // do.
        m_parent = parent;
        if(!parent->hasChild(keep))
            parent->addChild(keep);
        refreshSkin();
    } else if(getEffectiveSkin() != oldSkin)
        refreshSkin();
}

UIWidgetPtr UIWidget::getRootParent()
{
    UIWidgetPtr widget = self();
    while(widget->m_parent)
        widget = widget->m_parent;
    return widget;
}

// Climbs from this widget to the root. If A holds B and B holds C, asking C about A visits C, B
// and A and answers true. A null widget gives false.
bool UIWidget::isSelfOrAncestor(const UIWidgetPtr& widget) const
{
    for(const UIWidget* node = this; node; node = node->m_parent.get()) {
        if(node == widget.get())
            return true;
    }
    return false;
}

void UIWidget::reportLoopingTree(const UIWidgetPtr& child, const char* function) const
{
    g_logger.logFunc(Fw::LogError,
                     stdext::format("attempt to add widget '%s' into '%s', which is itself or lies inside it: a "
                                    "widget cannot contain itself",
                                    child->getId(), m_id),
                     function);
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

// Counts from 1, as getChildByIndex() does; -1 means that it is not a child, although
// getChildByIndex() would read -1 as the last one.
int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin()) + 1;
}

// With four children, 1 to 4 select offsets 0 to 3 and -1 to -4 select offsets 3 to 0. Index 0 and
// anything beyond the range give null.
UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int count = getChildCount();
    if(index >= 1 && index <= count)
        return m_children[index - 1];
    if(index <= -1 && index >= -count)
        return m_children[count + index];
    return nullptr;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), relativeChild);
    if(it == m_children.end() || it + 1 == m_children.end())
        return nullptr;
    return *(it + 1);
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), relativeChild);
    if(it == m_children.end() || it == m_children.begin())
        return nullptr;
    return *(it - 1);
}

UIWidgetPtr UIWidget::getChildById(const std::string& childId) const
{
    for(const UIWidgetPtr& child : m_children) {
        if(child->getId() == childId)
            return child;
    }
    return nullptr;
}

// Direct children are all checked before any subtree is entered, so a direct child wins over a
// deeper widget with the same id.
UIWidgetPtr UIWidget::recursiveGetChildById(const std::string& id) const
{
    if(UIWidgetPtr widget = getChildById(id))
        return widget;
    for(const UIWidgetPtr& child : m_children) {
        if(UIWidgetPtr widget = child->recursiveGetChildById(id))
            return widget;
    }
    return nullptr;
}

// Looks through the children of this widget, then those of its parent, and so on to the root. Only
// direct children are compared at each level; the subtrees of siblings are not searched.
UIWidgetPtr UIWidget::backwardsGetWidgetById(const std::string& id)
{
    for(UIWidgetPtr widget = self(); widget; widget = widget->m_parent) {
        if(UIWidgetPtr found = widget->getChildById(id))
            return found;
    }
    return nullptr;
}

// Children are reached only through the padding rectangle, so one that sticks out of it is not
// found there. The reverse walk returns the topmost match.
UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if(!containsPaddingPoint(childPos))
        return nullptr;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if(child->isExplicitlyVisible() && child->containsPoint(childPos))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    if(m_children.empty() || !containsPaddingPoint(childPos))
        return nullptr;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if(!child->isExplicitlyVisible() || !child->containsPoint(childPos))
            continue;
        if(UIWidgetPtr subChild = child->recursiveGetChildByPos(childPos, wantsPhantom))
            return subChild;
        // A phantom widget is passed over, but its descendants have already had their chance. The
        // search then goes on with the siblings below it.
        if(wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

// Each child follows its own descendants, so a widget always comes after everything inside it.
UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList children;
    for(const UIWidgetPtr& child : m_children) {
        const UIWidgetList subChildren = child->recursiveGetChildren();
        children.insert(children.end(), subChildren.begin(), subChildren.end());
        children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    return recursiveGetChildrenContaining(childPos, &UIWidget::containsPoint);
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    return recursiveGetChildrenContaining(childPos, &UIWidget::containsMarginPoint);
}

// The shared walk of both position searches, differing only in the test applied to the child.
// Results run from the topmost child down, with the deepest widgets first. A child matched by its
// margin is listed, but its descendants are searched only if the point is inside its padding
// rectangle.
UIWidgetList UIWidget::recursiveGetChildrenContaining(const Point& childPos, ContainsTest contains) const
{
    UIWidgetList children;
    if(!containsPaddingPoint(childPos))
        return children;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if(!child->isExplicitlyVisible() || !((*child).*contains)(childPos))
            continue;
        const UIWidgetList subChildren = child->recursiveGetChildrenContaining(childPos, contains);
        children.insert(children.end(), subChildren.begin(), subChildren.end());
        children.push_back(child);
    }
    return children;
}

void UIWidget::destroy()
{
    // Once is enough: a second destruction would notify the UI manager and the Lua side again.
    if(m_destroyed) {
        g_logger.warning(stdext::format("attempt to destroy widget '%s' two times", m_id));
        return;
    }

    // Held until the end: the parent may hold the last reference.
    const UIWidgetPtr keep = self();
    // Set before leaving the parent, so that removeChild() skips the state update of a dying
    // child.
    m_destroyed = true;
    if(const UIWidgetPtr parent = m_parent)
        parent->removeChild(keep);
    internalDestroy();
}

// Also called directly for children, which therefore do not go through removeChild() one at a
// time. Links to the layout, parent and locked children are cut before the descent.
void UIWidget::internalDestroy()
{
    const UIWidgetPtr keep = self();
    m_destroyed = true;
    m_explicitlyEnabled = false;
    m_explicitlyVisible = false;
    m_focusedChild.reset();
    if(m_layout) {
        m_layout->setParent(nullptr);
        m_layout.reset();
    }
    m_parent.reset();
    m_lockedChildren.clear();

    // Walks a copy, because the Lua callbacks of the children could change the list during the
    // loop.
    const UIWidgetList children = m_children;
    for(const UIWidgetPtr& child : children)
        child->internalDestroy();
    m_children.clear();

    // Runs after the children are gone, so their onDestroy comes before this one. The Lua fields
    // are released only afterwards, since the callback is looked up among them.
    callLuaField("onDestroy");
    releaseLuaFieldsTable();
    g_ui.onWidgetDestroy(keep);
}

// The layout is kept quiet during the loop so that it need not arrange children that are about to
// go. The local pointer keeps it alive even if a callback drops this widget's layout.
void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    if(layout)
        layout->disableUpdates();

    m_focusedChild.reset();
    m_lockedChildren.clear();
    // The emptiness test is repeated each round, so a child added by an onDestroy handler is
    // destroyed as well. Popping first keeps setParent(nullptr) from calling removeChild(), and
    // destroy() then finds no parent to leave.
    while(!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        m_children.pop_front();
        child->setParent(nullptr);
        if(layout)
            layout->removeWidget(child);
        child->destroy();
    }

    if(layout)
        layout->enableUpdates();
}

void UIWidget::setId(const std::string& id)
{
    if(id == m_id)
        return;
    m_id = id;
    callLuaField("onIdChange", id);
}

// Answers whether anything changed; an equal rectangle costs nothing and stops layouts that set
// the same result again.
bool UIWidget::setRect(const Rect& rect)
{
    if(rect == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = rect;
    updateLayout();

    // Several changes before the event runs are reported as one, from the first old rectangle to
    // the final one. Widths 100, 120, 150 give one call with 100 and 150; 100, 120, 100 give none.
    // The captured pointer keeps the widget alive until then.
    if(!m_geometryEventPending) {
        const UIWidgetPtr widget = self();
        g_dispatcher.addEvent([widget, oldRect] {
            widget->m_geometryEventPending = false;
            if(widget->m_rect != oldRect)
                widget->onGeometryChange(oldRect, widget->m_rect);
        });
        m_geometryEventPending = true;
    }

    // The widget may have moved under a resting mouse, which sends no move event of its own.
    if(m_rect.contains(g_ui.getMousePosition()))
        g_ui.updateHoveredWidget();
    return true;
}

void UIWidget::move(int x, int y)
{
    setRect(Rect(Point(x, y), getSize()));
}

void UIWidget::resize(int width, int height)
{
    setRect(Rect(getPosition(), Size(width, height)));
}

// Without a parent the rectangle stays the same, and setRect() returns at once.
void UIWidget::bindRectToParent()
{
    if(m_destroyed)
        return;
    Rect boundRect = m_rect;
    if(const UIWidgetPtr parent = m_parent)
        boundRect.bind(parent->getPaddingRect());
    setRect(boundRect);
}

// Corners are inclusive, so padding is added at the left and top and subtracted at the right and
// bottom. Padding larger than the widget leaves the corners in reverse order.
Rect UIWidget::getPaddingRect() const
{
    return Rect(Point(m_rect.left() + m_padding[Left], m_rect.top() + m_padding[Top]),
                Point(m_rect.right() - m_padding[Right], m_rect.bottom() - m_padding[Bottom]));
}

Rect UIWidget::getMarginRect() const
{
    return Rect(Point(m_rect.left() - m_margin[Left], m_rect.top() - m_margin[Top]),
                Point(m_rect.right() + m_margin[Right], m_rect.bottom() + m_margin[Bottom]));
}

// The union of the visible children's margin rectangles, widened to at least the padding size.
// Children spanning x 5 to 44 are 40 wide; with a padding width of 100 the result starts at 5 and
// is 100 wide.
Rect UIWidget::getChildrenRect() const
{
    const Rect paddingRect = getPaddingRect();
    // Marks the first child, whose rectangle starts the union. Starting from the zeros would
    // stretch the result to the screen origin.
    bool any = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for(const UIWidgetPtr& child : m_children) {
        if(!child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        const Rect marginRect = child->getMarginRect();
        if(!any) {
            x1 = marginRect.left();
            y1 = marginRect.top();
            x2 = marginRect.right();
            y2 = marginRect.bottom();
            any = true;
            continue;
        }
        x1 = std::min(x1, marginRect.left());
        y1 = std::min(y1, marginRect.top());
        x2 = std::max(x2, marginRect.right());
        y2 = std::max(y2, marginRect.bottom());
    }
    if(!any)
        return paddingRect;
    const int width = std::max(x2 - x1 + 1, paddingRect.width());
    const int height = std::max(y2 - y1 + 1, paddingRect.height());
    return Rect(x1, y1, width, height);
}

bool UIWidget::containsPoint(const Point& point) const
{
    return containsOrdered(m_rect, point);
}

bool UIWidget::containsPaddingPoint(const Point& point) const
{
    return containsOrdered(getPaddingRect(), point);
}

bool UIWidget::containsMarginPoint(const Point& point) const
{
    return containsOrdered(getMarginRect(), point);
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if(m_layout)
        m_layout->update();
}

// The size rule matters to the layout that places this widget, so the parent's layout is updated.
void UIWidget::setFixedSize(bool fixed)
{
    m_fixedSize = fixed;
    updateParentLayout();
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // Line breaks depend on the size, so a widget that has merely moved keeps its wrapped text.
    if(m_textWrap && oldRect.size() != newRect.size())
        updateText();

    // Children without anchors are not placed by an anchor layout, so they are bound to the new
    // padding rectangle here. Hidden ones are left where they are.
    const UIWidgetList children = m_children;
    for(const UIWidgetPtr& child : children) {
        if(!child->isAnchored() && !child->isHidden())
            child->bindRectToParent();
    }

    callLuaField("onGeometryChange", oldRect, newRect);
    repaint();
}

void UIWidget::onLayoutUpdate()
{
    callLuaField("onLayoutUpdate");
}

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if(!layout)
        stdext::throw_exception("attempt to set a nil layout to a widget");
    // Setting the layout it has again would take the children out of it and drop their anchors.
    if(layout == m_layout)
        return;

    // Both layouts are held still while the children change over, so neither arranges a half-moved
    // set. The local pointer keeps the old layout alive after m_layout is replaced.
    const UILayoutPtr oldLayout = m_layout;
    if(oldLayout)
        oldLayout->disableUpdates();
    layout->setParent(self());
    layout->disableUpdates();

    for(const UIWidgetPtr& child : m_children) {
        if(oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if(oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
        oldLayout->update();
    }
    layout->enableUpdates();
    m_layout = layout;
}

void UIWidget::updateLayout()
{
    if(m_destroyed)
        return;
    if(m_layout)
        m_layout->update();
    // The parent is placed after this widget's own children.
    if(m_parent && m_parent->getLayout())
        m_parent->getLayout()->updateLater();
}

// Goes through the parent's updateLayout(), which also passes the change on to the grandparent. A
// root widget has only its own layout to update.
void UIWidget::updateParentLayout()
{
    if(m_destroyed)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->updateLayout();
    else
        updateLayout();
}

// Anchors belong to the parent's layout, not to this widget's own. The cast relies on the type
// test just before it; a root widget or a parent with another kind of layout gives null.
UIAnchorLayoutPtr UIWidget::getAnchoredLayout()
{
    if(!m_parent)
        return nullptr;
    const UILayoutPtr layout = m_parent->getLayout();
    if(!layout || !layout->isUIAnchorLayout())
        return nullptr;
    return UIAnchorLayoutPtr(static_cast<UIAnchorLayout*>(layout.get()));
}

// Takes the caller's name so that the message points to the method that was called.
UIAnchorLayoutPtr UIWidget::getAnchoredLayoutOrLog(const char* function)
{
    UIAnchorLayoutPtr anchorLayout = getAnchoredLayout();
    if(!anchorLayout)
        g_logger.logFunc(
            Fw::LogError,
            stdext::format("cannot add anchors to widget '%s': the parent doesn't use anchors layout", m_id), function);
    return anchorLayout;
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr anchorLayout = getAnchoredLayoutOrLog(__PRETTY_FUNCTION__))
        anchorLayout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
}

// Goes through addAnchor(), so the same checks and the same log message apply when the parent has
// no anchor layout.
void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    addAnchor(anchoredEdge, "none", Fw::AnchorNone);
}

void UIWidget::centerIn(const std::string& hookedWidgetId)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr anchorLayout = getAnchoredLayoutOrLog(__PRETTY_FUNCTION__))
        anchorLayout->centerIn(self(), hookedWidgetId);
}

void UIWidget::fill(const std::string& hookedWidgetId)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr anchorLayout = getAnchoredLayoutOrLog(__PRETTY_FUNCTION__))
        anchorLayout->fill(self(), hookedWidgetId);
}

// Uses the quiet lookup: where the parent has no anchor layout there is nothing to break, and that
// is not an error.
void UIWidget::breakAnchors()
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr anchorLayout = getAnchoredLayout())
        anchorLayout->removeAnchors(self());
}

// False also for a root widget and under other layouts; onGeometryChange() then binds such a child
// to its parent's rectangle.
bool UIWidget::isAnchored()
{
    if(const UIAnchorLayoutPtr anchorLayout = getAnchoredLayout())
        return anchorLayout->hasAnchors(self());
    return false;
}

void UIWidget::repaint()
{
    g_ui.requestRepaint();
}
