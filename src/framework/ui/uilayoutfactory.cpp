/*
 * Turns a layout type word into a layout object by way of a single table that pairs names with
 * makers. Creation and the list of names for messages walk the same table, so one new row serves
 * both.
 */
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uigridlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uilayout.h>
#include <framework/ui/uiverticallayout.h>
#include <framework/ui/uiwidget.h>

#include <string_view>

namespace {

using LayoutMaker = UILayoutPtr (*)(const UIWidgetPtr&);

// One row per layout type, under the name style files give it.
constexpr std::pair<std::string_view, LayoutMaker> LayoutTypes[] = {
    {"horizontalBox",
     [](const UIWidgetPtr& parent) -> UILayoutPtr { return UILayoutPtr(new UIHorizontalLayout(parent)); }},
    {"verticalBox", [](const UIWidgetPtr& parent) -> UILayoutPtr { return UILayoutPtr(new UIVerticalLayout(parent)); }},
    {"grid", [](const UIWidgetPtr& parent) -> UILayoutPtr { return UILayoutPtr(new UIGridLayout(parent)); }},
    {"anchor", [](const UIWidgetPtr& parent) -> UILayoutPtr { return UILayoutPtr(new UIAnchorLayout(parent)); }},
};

}

UILayoutPtr UILayout::createByType(const std::string& type, const UIWidgetPtr& parentWidget)
{
    // The match is exact and case-sensitive: "grid" yields a grid layout, while "Grid" finds no
    // row and yields null.
    for(const auto& [name, make] : LayoutTypes)
        if(name == type)
            return make(parentWidget);
    return nullptr;
}

std::string UILayout::typeNames()
{
    std::string names;
    // Names follow row order; the separator is skipped while the result is still empty.
    for(const auto& [name, make] : LayoutTypes)
        names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}
