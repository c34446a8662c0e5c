#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uilayout.h>
#include <framework/ui/uiwidget.h>

// Only the anchor layout exists so far; the box and grid layouts join this function with their classes.
UILayoutPtr UILayout::createByType(const std::string& type, const UIWidgetPtr& parentWidget)
{
    if(type == "anchor")
        return UIAnchorLayoutPtr(new UIAnchorLayout(parentWidget));
    return nullptr;
}
