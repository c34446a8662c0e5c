#include <framework/ui/uiverticallayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiparentresize.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>

UIVerticalLayout::UIVerticalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

void UIVerticalLayout::applyStyle(const KRMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
    }
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // A copy: handlers run by setRect may change the children.
    UIWidgetList children = parent->getChildren();
    if(m_alignBottom)
        std::reverse(children.begin(), children.end());

    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int pos = m_alignBottom ? area.bottom() : area.top();
    int sum = 0;
    bool changed = false;
    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;
        const int width = child->getWidth();
        const int height = child->getHeight();
        const int marginLeft = child->getMarginLeft();
        const int marginRight = child->getMarginRight();

        int y;
        if(m_alignBottom) {
            y = pos - child->getMarginBottom() - height;
            sum -= child->getMarginBottom() + height;
        } else {
            y = pos + child->getMarginTop();
            sum += child->getMarginTop();
        }

        // A fixed-size child is either against the left edge or centred; there is no right-aligned case.
        int x;
        int newWidth = width;
        if(child->isFixedSize()) {
            if(child->getTextAlign() & Fw::AlignLeft)
                x = area.left() + marginLeft;
            else
                x = std::max(area.left(), area.left() + (area.width() - (marginLeft + width + marginRight)) / 2);
        } else {
            newWidth = area.width() - (marginLeft + marginRight);
            x = area.left() + (marginLeft + marginRight) / 2;
        }

        changed |= child->setRect(Rect(x - offset.x, y - offset.y, newWidth, height));

        // With bottom alignment the spacing still adds, so it narrows the gaps.
        const int step =
            (m_alignBottom ? -child->getMarginTop() : child->getHeight() + child->getMarginBottom()) + m_spacing;
        pos = y + step;
        sum += step;
    }

    if(m_fitChildren) {
        const int needed = parent->getPaddingTop() + parent->getPaddingBottom() + sum - m_spacing;
        if(needed != parent->getHeight())
            resizeParentLater(parent, std::nullopt, needed);
    }
    return changed;
}
