/*
 * Passes focus, modal locks and input through the widget tree. A parent keeps one focused child
 * and a stack of locked children, and the states of the children are worked out again when either
 * changes. Mouse events gather a list of the widgets concerned, children before parents, while key
 * events go down the focused children and are offered to the handlers on the way back up. The
 * handlers hand over to Lua fields of the same name, and a true result from a key handler ends the
 * way up.
 */
#include <framework/ui/uiwidget.h>

#include <framework/core/logger.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uimanager.h>

#include <algorithm>

namespace {
// Two left presses closer than this are a double click.
constexpr int64_t DoubleClickMillis = 200;

bool isEligibleForFocus(const UIWidgetPtr& child)
{
    return child->isFocusable() && child->isExplicitlyEnabled() && !child->isHidden();
}

// The list rotated so that the children after the focused one come first and the focused one is left out.
UIWidgetList rotatedAfter(UIWidgetList children, const UIWidgetPtr& focused)
{
    // For [A, B, C, D] with B focused the result is [C, D, A]. With nothing focused, or a child
    // that is not in the list, the order stays as it is.
    const auto it = std::find(children.begin(), children.end(), focused);
    if(it == children.end())
        return children;
    UIWidgetList rotated(it + 1, children.end());
    rotated.insert(rotated.end(), children.begin(), it);
    return rotated;
}
}

void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if(m_destroyed || child == m_focusedChild)
        return;
    if(child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }

    // The pointer is switched before the updates, because updateState compares the parent's
    // focused child with the widget. The old child is held by a strong pointer, since the handlers
    // called below may drop other references to it.
    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = child;

    if(child) {
        child->setLastFocusReason(reason);
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if(oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

// With rotate the search runs past the end of the list and starts over; without it, it stops
// there. If C of [A, B, C] is focused, rotating tries A and then B, and not rotating changes
// nothing. When no child is eligible, the focus stays where it is.
void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if(m_destroyed)
        return;

    UIWidgetPtr chosen;
    if(rotate) {
        for(const UIWidgetPtr& child : rotatedAfter(m_children, m_focusedChild)) {
            if(isEligibleForFocus(child)) {
                chosen = child;
                break;
            }
        }
    } else {
        auto it = m_children.begin();
        if(m_focusedChild) {
            it = std::find(m_children.begin(), m_children.end(), m_focusedChild);
            if(it == m_children.end())
                return;
            ++it;
        }
        for(; it != m_children.end(); ++it) {
            if(isEligibleForFocus(*it)) {
                chosen = *it;
                break;
            }
        }
    }

    if(chosen && chosen != m_focusedChild)
        focusChild(chosen, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if(m_destroyed)
        return;

    UIWidgetPtr chosen;
    if(rotate) {
        // Reversing first lets the same rotation walk backwards: with B focused in [A, B, C, D],
        // the order tried is A, D, C.
        const UIWidgetList reversed(m_children.rbegin(), m_children.rend());
        for(const UIWidgetPtr& child : rotatedAfter(reversed, m_focusedChild)) {
            if(isEligibleForFocus(child)) {
                chosen = child;
                break;
            }
        }
    } else {
        auto it = m_children.rbegin();
        if(m_focusedChild) {
            it = std::find(m_children.rbegin(), m_children.rend(), m_focusedChild);
            if(it == m_children.rend())
                return;
            ++it;
        }
        for(; it != m_children.rend(); ++it) {
            if(isEligibleForFocus(*it)) {
                chosen = *it;
                break;
            }
        }
    }

    if(chosen && chosen != m_focusedChild)
        focusChild(chosen, reason);
}

void UIWidget::focus()
{
    if(m_destroyed || !m_focusable)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->focusChild(self(), Fw::ActiveFocusReason);
}

// Works from the widget up to the root, so that the focused-child pointers above lead down to it,
// which the active state asks for. An ancestor that is not focusable is passed over but does not
// stop the walk.
void UIWidget::recursiveFocus(Fw::FocusReason reason)
{
    if(m_destroyed)
        return;
    const UIWidgetPtr parent = m_parent;
    if(!parent)
        return;
    if(m_focusable)
        parent->focusChild(self(), reason);
    parent->recursiveFocus(reason);
}

void UIWidget::setFocusable(bool focusable)
{
    if(m_focusable == focusable)
        return;
    m_focusable = focusable;

    const UIWidgetPtr parent = m_parent;
    if(!parent)
        return;
    if(focusable) {
        if(!parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
            focus();
    } else if(isFocused())
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    callLuaField("onFocusChange", focused, static_cast<int>(reason));
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, static_cast<int>(reason));
}

// Enables the modal child and disables its siblings; a null modal enables them all. The child's
// own flag is changed before its states are, as updateState reads that flag.
void UIWidget::updateLockedChildren(const UIWidgetPtr& modal)
{
    // A copy, because state changes restyle the children and can run Lua that edits the list.
    const UIWidgetList children = m_children;
    for(const UIWidgetPtr& child : children) {
        const bool enabled = !modal || child == modal;
        if(child->isExplicitlyEnabled() == enabled)
            continue;
        child->m_explicitlyEnabled = enabled;
        child->updateState(Fw::DisabledState);
        child->updateState(Fw::ActiveState);
    }
}

// The front of m_lockedChildren is the child that is modal now. Locking A and then B gives [B, A];
// unlocking B makes A modal again, and unlocking A as well enables all children.
void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child)
        return;
    if(!hasChild(child)) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    // Taking the child out first moves it to the front instead of listing it twice.
    if(isChildLocked(child))
        unlockChild(child);

    updateLockedChildren(child);
    m_lockedChildren.push_front(child);
    if(child->isFocusable())
        focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child)
        return;
    if(!hasChild(child)) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if(it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);

    const UIWidgetPtr modal = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    updateLockedChildren(modal);
    if(modal && modal->isFocusable())
        focusChild(modal, Fw::ActiveFocusReason);
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

void UIWidget::lock()
{
    if(m_destroyed)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->lockChild(self());
}

void UIWidget::unlock()
{
    if(m_destroyed)
        return;
    if(const UIWidgetPtr parent = m_parent)
        parent->unlockChild(self());
}

void UIWidget::grabMouse()
{
    if(m_destroyed)
        return;
    g_ui.setMouseReceiver(self());
}

void UIWidget::ungrabMouse()
{
    // Releases the grab only if this widget holds it, so another widget's grab survives. A
    // destroyed widget gets through here too, unlike in grabMouse.
    if(g_ui.getMouseReceiver() == self())
        g_ui.resetMouseReceiver();
}

void UIWidget::grabKeyboard()
{
    if(m_destroyed)
        return;
    g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    if(g_ui.getKeyboardReceiver() == self())
        g_ui.resetKeyboardReceiver();
}

// Children are tried from last to first, and the first to answer true ends the search. A phantom
// widget adds itself to the list but answers false unless something inside it answered true, so
// the siblings before it get their turn as well.
bool UIWidget::propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList)
{
    bool ret = false;
    if(containsPaddingPoint(mousePos)) {
        const UIWidgetList children = m_children;
        for(auto it = children.rbegin(); it != children.rend(); ++it) {
            const UIWidgetPtr& child = *it;
            if(!child->isExplicitlyEnabled() || !child->isExplicitlyVisible() || !child->containsPoint(mousePos))
                continue;
            if(child->propagateOnMouseEvent(mousePos, widgetList)) {
                ret = true;
                break;
            }
        }
    }
    widgetList.push_back(self());
    return ret || !isPhantom();
}

bool UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList)
{
    // Handlers may change the tree while a move runs, so the children are visited from a copy. Leaves, most of
    // a tree, skip it: copying even an empty list allocates.
    if(!m_children.empty()) {
        const UIWidgetList children = m_children;
        for(const UIWidgetPtr& child : children) {
            if(child->isExplicitlyVisible() && child->isExplicitlyEnabled())
                child->propagateOnMouseMove(mousePos, mouseMoved, widgetList);
        }
    }
    // Moves are not tested against the position and do not stop at a child: visible, enabled
    // children all enter the list, ahead of their parent.
    widgetList.push_back(self());
    return true;
}

namespace {
// The children that hold the focus chain on, in list order (normally at most one).
UIWidgetList focusedChildren(const UIWidgetList& children)
{
    // Holds strong pointers of its own, so a key handler may change the parent's children while
    // the caller's loop runs.
    UIWidgetList result;
    for(const UIWidgetPtr& child : children) {
        if(child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            result.push_back(child);
    }
    return result;
}
}

// The deepest focused widget gets the text first; its ancestors get it in turn until one returns
// true. The three key methods below follow the same path.
bool UIWidget::propagateOnKeyText(const std::string& keyText)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children)) {
        if(child->propagateOnKeyText(keyText))
            return true;
    }
    return onKeyText(keyText);
}

bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children)) {
        if(child->propagateOnKeyDown(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children)) {
        if(child->propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
            return true;
    }
    // A tick count of 0 passes at once. Repeats are held back until this widget's delay is over:
    // with a delay of 500, 300 ticks are dropped and 500 pass. False lets the parent decide by its
    // own delay.
    if(autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
        return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children)) {
        if(child->propagateOnKeyUp(keyCode, keyboardModifiers))
            return true;
    }
    return onKeyUp(keyCode, keyboardModifiers);
}

void UIWidget::onHoverChange(bool hovered)
{
    callLuaField("onHoverChange", hovered);
}

bool UIWidget::onDragEnter(const Point& mousePos)
{
    return callLuaField<bool>("onDragEnter", mousePos);
}

bool UIWidget::onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(UIWidgetPtr draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(const std::string& keyText)
{
    return callLuaField<bool>("onKeyText", keyText);
}

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", static_cast<int>(keyCode), keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", static_cast<int>(keyCode), keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", static_cast<int>(keyCode), keyboardModifiers);
}

// A left press starts the timer, and a second one up to 200 ms later is offered to onDoubleClick.
// If that returns true, the press ends there and neither m_lastClickPosition nor the Lua
// onMousePress is reached. If not, the timer stops, so a third press starts a new pair.
bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if(button == Fw::MouseLeftButton) {
        if(!m_clickTimer.running() || m_clickTimer.ticksElapsed() > DoubleClickMillis)
            m_clickTimer.restart();
        else if(onDoubleClick(mousePos))
            return true;
        else
            m_clickTimer.stop();
        m_lastClickPosition = mousePos;
    }
    return callLuaField<bool>("onMousePress", mousePos, static_cast<int>(button));
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, static_cast<int>(button));
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, static_cast<int>(direction));
}

bool UIWidget::onClick(const Point& mousePos)
{
    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos)
{
    return callLuaField<bool>("onDoubleClick", mousePos);
}
