#include <framework/ui/uilayout.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>

UILayout::UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}

void UILayout::update()
{
    if(!m_parentWidget || m_updateDisabled != 0)
        return;
    // A handler run by this update asked for another one: it runs after this one, not inside it.
    if(m_updating) {
        updateLater();
        return;
    }
    m_updating = true;
    internalUpdate();
    // Held: the handler may drop the widget's last other reference.
    const UIWidgetPtr parentWidget = m_parentWidget;
    parentWidget->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if(m_updateDisabled != 0 || m_updateScheduled || !m_parentWidget)
        return;
    const UILayoutPtr self(this);
    g_dispatcher.addEvent([self] {
        self->m_updateScheduled = false;
        self->update();
    });
    m_updateScheduled = true;
}

void UILayout::enableUpdates()
{
    if(m_updateDisabled > 0)
        --m_updateDisabled;
}

void UILayout::fitParentLater(std::optional<int> width, std::optional<int> height)
{
    const UIWidgetPtr parent = m_parentWidget;
    if(!parent)
        return;
    const UILayoutPtr self(this);
    g_dispatcher.addEvent([self, parent, width, height]() mutable {
        if(const UIAnchorLayoutPtr anchors = parent->getAnchoredLayout()) {
            const bool heldHeight = height && anchors->holdsBothEdges(parent, true);
            const bool heldWidth = width && anchors->holdsBothEdges(parent, false);
            if((heldHeight || heldWidth) && !self->m_fitConflictReported) {
                g_logger.warning(stdext::format("widget '%s' is anchored at %s, so its layout cannot fit its %s to its "
                                                "children: the anchors keep it, please remove one of them",
                                                parent->getId(), heldHeight ? "top and bottom" : "left and right",
                                                heldHeight ? "height" : "width"));
                self->m_fitConflictReported = true;
            }
            if(heldHeight)
                height.reset();
            if(heldWidth)
                width.reset();
        }
        if(!width && !height)
            return;
        const Rect rect = parent->getRect();
        const int x2 = width ? rect.left() + *width - 1 : rect.right();
        const int y2 = height ? rect.top() + *height - 1 : rect.bottom();
        parent->setRect(Rect(rect.topLeft(), Point(x2, y2)));
    });
}
