#include <framework/ui/uiboxlayout.h>

#include <framework/document/krmlnode.h>
#include <framework/ui/uiwidget.h>

UIBoxLayout::UIBoxLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

void UIBoxLayout::applyStyle(const KRMLNodePtr& styleNode)
{
    UILayout::applyStyle(styleNode);
    for(const KRMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if(node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}
