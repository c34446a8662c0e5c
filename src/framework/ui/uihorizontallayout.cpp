/*
 * Runs the shared box placement along the horizontal axis, from the right when so styled, and lets
 * a fixed-size child's top or bottom text alignment choose its place across the row.
 */
#include <framework/ui/uihorizontallayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiwidget.h>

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
    return placeChildren(false, m_alignRight, Fw::AlignTop, Fw::AlignBottom);
}
