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
        // An extent that another layout sets again on every update stays that layout's; fitting it too would
        // undo and redo the two for ever.
        const auto yield = [&](std::optional<int>& extent, bool held, const std::string& why,
                               const std::string& keeper) {
            if(!extent || !held)
                return;
            extent.reset();
            if(self->m_fitConflictReported)
                return;
            g_logger.warning(stdext::format("widget '%s' %s, so its layout cannot fit its %s to its children: %s",
                                            parent->getId(), why, &extent == &height ? "height" : "width", keeper));
            self->m_fitConflictReported = true;
        };
        if(const UIAnchorLayoutPtr anchors = parent->getAnchoredLayout()) {
            yield(height, anchors->holdsBothEdges(parent, true), "is anchored at top and bottom",
                  "the anchors keep it");
            yield(width, anchors->holdsBothEdges(parent, false), "is anchored at left and right",
                  "the anchors keep it");
        }
        // A box stretches its children across unless they keep their size.
        const UIWidgetPtr outer = parent->getParent();
        const UILayoutPtr outerLayout = outer ? outer->getLayout() : nullptr;
        if(outerLayout && outerLayout->isUIBoxLayout() && !parent->isFixedSize()) {
            const bool column = outerLayout->isUIVerticalLayout();
            yield(column ? width : height, true, "is stretched across by its parent's box layout", "the box keeps it");
        }
        if(!width && !height)
            return;
        const Rect rect = parent->getRect();
        const int x2 = width ? rect.left() + *width - 1 : rect.right();
        const int y2 = height ? rect.top() + *height - 1 : rect.bottom();
        parent->setRect(Rect(rect.topLeft(), Point(x2, y2)));
    });
}
