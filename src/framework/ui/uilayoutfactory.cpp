#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uigridlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uilayout.h>
#include <framework/ui/uiverticallayout.h>
#include <framework/ui/uiwidget.h>

UILayoutPtr UILayout::createByType(const std::string& type, const UIWidgetPtr& parentWidget)
{
    if(type == "horizontalBox")
        return UIHorizontalLayoutPtr(new UIHorizontalLayout(parentWidget));
    if(type == "verticalBox")
        return UIVerticalLayoutPtr(new UIVerticalLayout(parentWidget));
    if(type == "grid")
        return UIGridLayoutPtr(new UIGridLayout(parentWidget));
    if(type == "anchor")
        return UIAnchorLayoutPtr(new UIAnchorLayout(parentWidget));
    return nullptr;
}
