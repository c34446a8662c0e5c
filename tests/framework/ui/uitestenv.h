#pragma once

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <string>

// A real Lua state with the toolkit's classes and g_ui with its root widget, as the client starts them; torn
// down in the reverse order.
inline void startUI(const Size& rootSize)
{
    g_lua.init();
    registerUIManagerLuaFunctions();
    registerUIWidgetLuaFunctions();
    g_ui.init();
    g_ui.resize(rootSize);
    g_dispatcher.poll();
}

inline void stopUI()
{
    g_ui.terminate();
    g_dispatcher.poll();
    g_lua.terminate();
}

inline UIWidgetPtr makeWidget(const UIWidgetPtr& parent, const Rect& rect = Rect(), const std::string& id = {})
{
    const UIWidgetPtr widget(new UIWidget);
    if(!id.empty())
        widget->setId(id);
    widget->setRect(rect);
    if(parent)
        parent->addChild(widget);
    return widget;
}

// Inclusive edges as text, so a failed comparison reads "x1 y1 x2 y2".
inline std::string edges(const Rect& rect)
{
    return std::to_string(rect.left()) + " " + std::to_string(rect.top()) + " " + std::to_string(rect.right()) + " " +
           std::to_string(rect.bottom());
}
