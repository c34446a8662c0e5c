/*
 * Feeds window input into the widget tree. Mouse events gather a list of widgets whose handlers
 * are called in turn until one returns true, while key events go to the keyboard receiver. Press
 * and hover changes pass through update functions that swap the member first and notify the
 * widgets afterwards, so a handler calling back into the manager meets the new state. Routing
 * needs init to have made the root; terminate destroys the tree and leaves the manager ready for
 * another init.
 */
#include <framework/ui/uimanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>
#include <cmath>
#include <utility>

UIManager g_ui;

namespace {
// A pressed draggable widget starts dragging once the mouse is this far from where it was pressed.
constexpr float DragStartDistance = 4.0f;
}

void UIManager::init()
{
    m_rootWidget = UIWidgetPtr(new UIWidget);
    m_rootWidget->setId("root");
    // Both receivers start as the root, which is what isMouseGrabbed and isKeyboardGrabbed compare
    // against: nothing is grabbed yet.
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    // A hover task left from before a terminate found no root and never ran its update.
    m_hoverUpdateScheduled = false;
}

void UIManager::terminate()
{
    // The tree is destroyed while the members are still set, because onWidgetDestroy falls back on
    // m_rootWidget when it resets a receiver.
    if(m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_skins.clear();
    // With m_skins emptied, "classic" is the one name setSkin still accepts, as it needs no table.
    m_skin = "classic";
}

void UIManager::render(Fw::DrawPane drawPane)
{
    if(!m_rootWidget)
        return;
    // Restored however the draw is left: a widget's draw may throw.
    struct RenderingScope {
        std::thread::id& thread;
        std::thread::id previous;
        explicit RenderingScope(std::thread::id& rendering)
            : thread(rendering), previous(std::exchange(rendering, std::this_thread::get_id()))
        {
        }
        ~RenderingScope() { thread = previous; }
    } scope(m_renderingThread);
    m_rootWidget->draw(m_rootWidget->getRect(), drawPane);
}

void UIManager::resize(const Size& size)
{
    if(m_rootWidget)
        m_rootWidget->setRect(Rect(m_rootWidget->getPosition(), size));
}

void UIManager::inputEvent(const InputEvent& event)
{
    // Recorded even when there is no root, and for key events too, since hover updates read this
    // position later.
    m_mousePosition = event.mousePos;
    // Before init and after terminate there is nothing to route to.
    if(!m_rootWidget)
        return;
    UIWidgetList widgetList;
    switch(event.type) {
    case Fw::KeyTextInputEvent:
        m_keyboardReceiver->propagateOnKeyText(event.keyText);
        break;
    case Fw::KeyDownInputEvent:
        m_keyboardReceiver->propagateOnKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        m_keyboardReceiver->propagateOnKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::KeyUpInputEvent:
        m_keyboardReceiver->propagateOnKeyUp(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::MousePressInputEvent: {
        if(event.mouseButton == Fw::MouseLeftButton && m_mouseReceiver->isVisible()) {
            // The search starts at the mouse receiver, so during a grab only widgets below it can
            // become pressed. A disabled hit counts as none.
            UIWidgetPtr pressedWidget = m_mouseReceiver->recursiveGetChildByPos(event.mousePos, false);
            if(pressedWidget && pressedWidget->isDisabled())
                pressedWidget.reset();
            updatePressedWidget(pressedWidget, event.mousePos);
        }
        m_mouseReceiver->propagateOnMouseEvent(event.mousePos, widgetList);
        for(const UIWidgetPtr& widget : widgetList) {
            // Focus is offered before the press handler runs, and widgets after the one that
            // accepts the press get neither.
            widget->recursiveFocus(Fw::MouseFocusReason);
            if(widget->onMousePress(event.mousePos, event.mouseButton))
                break;
        }
        break;
    }
    case Fw::MouseReleaseInputEvent: {
        bool accepted = false;
        // accepted holds the answer of the dragged widget's onDragLeave. When true, the release
        // handlers are skipped and no click fires below.
        if(m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
            accepted = updateDraggingWidget(nullptr, event.mousePos);
        if(!accepted) {
            m_mouseReceiver->propagateOnMouseEvent(event.mousePos, widgetList);
            // The pressed widget hears of the release first, wherever the mouse is.
            if(m_pressedWidget) {
                // Taken out of its place before going to the front, so it is not called twice.
                const auto it = std::find(widgetList.begin(), widgetList.end(), m_pressedWidget);
                if(it != widgetList.end())
                    widgetList.erase(it);
                widgetList.push_front(m_pressedWidget);
            }
            for(const UIWidgetPtr& widget : widgetList) {
                if(widget->onMouseRelease(event.mousePos, event.mouseButton))
                    break;
            }
        }
        // Runs after the release handlers, so onClick follows onMouseRelease. Other buttons leave
        // the widget pressed.
        if(m_pressedWidget && event.mouseButton == Fw::MouseLeftButton)
            updatePressedWidget(nullptr, event.mousePos, !accepted);
        break;
    }
    case Fw::MouseMoveInputEvent: {
        if(m_pressedWidget && m_pressedWidget->isDraggable() && m_draggingWidget != m_pressedWidget) {
            const Point delta = m_pressedWidget->getLastClickPosition() - event.mousePos;
            // A straight-line distance: an offset of (3, 4) gives 5 and starts the drag, (2, 3)
            // gives about 3.6 and does not.
            const float distance = std::sqrt(static_cast<float>(delta.x * delta.x + delta.y * delta.y));
            if(distance >= DragStartDistance)
                updateDraggingWidget(m_pressedWidget, event.mousePos - event.mouseMoved);
        }
        updateHoveredWidget(true);
        if(m_draggingWidget && m_draggingWidget->onDragMove(event.mousePos, event.mouseMoved))
            break;
        m_mouseReceiver->propagateOnMouseMove(event.mousePos, event.mouseMoved, widgetList);
        for(const UIWidgetPtr& widget : widgetList) {
            if(widget->onMouseMove(event.mousePos, event.mouseMoved))
                break;
        }
        break;
    }
    case Fw::MouseWheelInputEvent:
        // Starts at the root, not the mouse receiver, so a mouse grab does not redirect the wheel.
        m_rootWidget->propagateOnMouseEvent(event.mousePos, widgetList);
        for(const UIWidgetPtr& widget : widgetList) {
            if(widget->onMouseWheel(event.mousePos, event.wheelDirection))
                break;
        }
        break;
    default:
        break;
    }
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    if(widget->containsPoint(m_mousePosition))
        updateHoveredWidget();
}

void UIManager::onWidgetDisappear(const UIWidgetPtr& widget)
{
    if(widget->containsPoint(m_mousePosition))
        updateHoveredWidget();
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if(m_keyboardReceiver == widget)
        resetKeyboardReceiver();
    if(m_mouseReceiver == widget)
        resetMouseReceiver();
    // This update is only posted, so m_hoveredWidget keeps its reference until the task runs.
    if(m_hoveredWidget == widget)
        updateHoveredWidget();
    if(m_pressedWidget == widget)
        updatePressedWidget(nullptr, Point(), true);
    // The default Point() means there is no drop position: no widget is offered the drop, and
    // onDragLeave gets a null target.
    if(m_draggingWidget == widget)
        updateDraggingWidget(nullptr, Point());
}

void UIManager::updateHoveredWidget(bool now)
{
    if(now) {
        runHoverUpdate();
        return;
    }
    if(m_hoverUpdateScheduled)
        return;
    // Posting keeps onHoverChange handlers from running inside the appear, disappear or destroy
    // call that led here.
    m_hoverUpdateScheduled = true;
    g_dispatcher.addEvent([this] { runHoverUpdate(); });
}

void UIManager::runHoverUpdate()
{
    if(!m_rootWidget)
        return;
    m_hoverUpdateScheduled = false;

    UIWidgetPtr hoveredWidget = m_rootWidget->recursiveGetChildByPos(m_mousePosition, false);
    if(hoveredWidget && hoveredWidget->isDisabled())
        hoveredWidget.reset();
    if(hoveredWidget == m_hoveredWidget)
        return;

    // The local copies keep both widgets alive and fixed during the calls below, even if a handler
    // changes m_hoveredWidget.
    const UIWidgetPtr oldHovered = m_hoveredWidget;
    m_hoveredWidget = hoveredWidget;
    if(oldHovered) {
        oldHovered->updateState(Fw::HoverState);
        oldHovered->onHoverChange(false);
    }
    if(hoveredWidget) {
        hoveredWidget->updateState(Fw::HoverState);
        hoveredWidget->onHoverChange(true);
    }
}

void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetPtr oldPressed = m_pressedWidget;
    if(!oldPressed && !newPressedWidget)
        return;
    m_pressedWidget = newPressedWidget;

    // A click needs the release to fall inside the widget that was pressed; letting go elsewhere
    // cancels it.
    if(fireClicks && oldPressed && !oldPressed->isDisabled() && oldPressed->containsPoint(clickedPos))
        oldPressed->onClick(clickedPos);

    if(newPressedWidget)
        newPressedWidget->updateState(Fw::PressedState);
    if(oldPressed)
        oldPressed->updateState(Fw::PressedState);
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    const UIWidgetPtr oldDragging = m_draggingWidget;
    if(oldDragging) {
        // Cleared before the handlers run, so a nested call, say from the dragged widget being
        // destroyed in onDrop, does not end the same drag twice.
        m_draggingWidget.reset();
        UIWidgetPtr dropTarget;
        if(clickedPos != Point() && m_rootWidget) {
            for(const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                // The first widget whose onDrop returns true becomes the target and ends the
                // search.
                if(widget->onDrop(oldDragging, clickedPos)) {
                    dropTarget = widget;
                    break;
                }
            }
        }
        accepted = oldDragging->onDragLeave(dropTarget, clickedPos);
        oldDragging->updateState(Fw::DraggingState);
    }

    // A refused onDragEnter leaves no drag in progress, so the next mouse move far enough from the
    // press asks again.
    if(draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}
