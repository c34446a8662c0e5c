#include <framework/ui/uiverticallayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiwidget.h>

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
    // A fixed-size child is either against the left edge or centred; there is no right-aligned case.
    return placeChildren(true, m_alignBottom, Fw::AlignLeft, Fw::AlignNone);
}
