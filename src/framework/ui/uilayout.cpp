#include <framework/ui/uilayout.h>

#include <framework/core/eventdispatcher.h>
#include <framework/ui/uiwidget.h>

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
