#include <framework/ui/uihorizontallayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiparentresize.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>

UIHorizontalLayout::UIHorizontalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

void UIHorizontalLayout::applyStyle(const KRMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "align-right")
            setAlignRight(node->value<bool>());
    }
}

void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    update();
}

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // A copy: handlers run by setRect may change the children.
    UIWidgetList children = parent->getChildren();
    if(m_alignRight)
        std::reverse(children.begin(), children.end());

    const Rect area = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int pos = m_alignRight ? area.right() : area.left();
    int sum = 0;
    bool changed = false;
    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;
        const int width = child->getWidth();
        const int height = child->getHeight();
        const int marginTop = child->getMarginTop();
        const int marginBottom = child->getMarginBottom();

        int x;
        if(m_alignRight) {
            x = pos - child->getMarginRight() - width;
            sum -= child->getMarginRight() + width;
        } else {
            x = pos + child->getMarginLeft();
            sum += child->getMarginLeft();
        }

        int y;
        int newHeight = height;
        if(child->isFixedSize()) {
            const int align = child->getTextAlign();
            if(align & Fw::AlignTop)
                y = area.top() + marginTop;
            else if(align & Fw::AlignBottom)
                y = std::max(area.top(), area.bottom() - height - marginBottom);
            else
                y = std::max(area.top(), area.top() + (area.height() - (marginTop + height + marginBottom)) / 2);
        } else {
            newHeight = area.height() - (marginTop + marginBottom);
            y = area.top() + (marginTop + marginBottom) / 2;
        }

        changed |= child->setRect(Rect(x - offset.x, y - offset.y, width, newHeight));

        // With right alignment the spacing still adds, so it narrows the gaps.
        const int step =
            (m_alignRight ? -child->getMarginLeft() : child->getWidth() + child->getMarginRight()) + m_spacing;
        pos = x + step;
        sum += step;
    }

    if(m_fitChildren) {
        const int needed = parent->getPaddingLeft() + parent->getPaddingRight() + sum - m_spacing;
        if(needed != parent->getWidth())
            resizeParentLater(parent, needed, std::nullopt);
    }
    return changed;
}
