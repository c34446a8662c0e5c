#include <framework/ui/uiwidget.h>

// The recursion over the visible children; the widget's own look is not drawn yet.

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    drawSelf(drawPane);
    if(!m_children.empty())
        drawChildren(visibleRect, drawPane);
}

void UIWidget::drawSelf(Fw::DrawPane) {}

void UIWidget::drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    for(const UIWidgetPtr& child : m_children) {
        if(!child->isExplicitlyVisible() || !child->getRect().isValid() || child->getOpacity() < 0.003f)
            continue;
        if(!child->getRect().intersects(visibleRect) && !visibleRect.isNull() && !child->getRect().isNull())
            continue;
        child->draw(visibleRect, drawPane);
    }
}
