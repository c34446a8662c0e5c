#pragma once

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/document/krmldocument.h>
#include <framework/document/krmlnode.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// A real Lua state with the toolkit's Lua names, and a UI manager whose root fills an 800 x 600 window. Scripts
// note what reaches them with note(text); events() gives the notes joined by blanks and clears them.
class UITest : public testing::Test {
protected:
    void SetUp() override
    {
        g_clock.set(10'000'000);
        g_lua.init();
        registerUIManagerLuaFunctions();
        registerUIWidgetLuaFunctions();
        g_ui.init();
        g_ui.resize(Size(800, 600));
        // The mouse rests in the window's bottom-right corner, away from the widgets of the tests.
        input(Fw::NoInputEvent, Point(790, 590));
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level >= Fw::LogWarning)
                m_logged.push_back(message);
        });
        run(R"(
            notes = {}
            function note(text) notes[#notes + 1] = tostring(text) end
            root = g_ui.getRootWidget()
        )");
        poll();
    }

    void TearDown() override
    {
        g_ui.terminate();
        poll();
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
    }

    void run(const std::string& code) { g_lua.runBuffer(code, "@test.lua"); }

    std::string events()
    {
        run("noted = table.concat(notes, ' '); notes = {}");
        g_lua.getGlobal("noted");
        return g_lua.popString();
    }

    UIWidgetPtr global(const std::string& name)
    {
        g_lua.getGlobal(name);
        UIWidgetPtr widget;
        luavalue_cast(-1, widget);
        g_lua.pop();
        return widget;
    }

    // Runs the dispatcher's queue, as a frame's poll does.
    void poll() { g_dispatcher.poll(); }

    // The warnings and errors logged so far; clears them.
    std::vector<std::string> logged()
    {
        poll();
        std::vector<std::string> lines;
        lines.swap(m_logged);
        return lines;
    }

public:
    static KRMLNodePtr styleNode(const std::string& text)
    {
        std::istringstream in(text);
        return KRMLDocument::parse(in, "test.krui")->children().front();
    }

protected:
    static void input(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        InputEvent event(type);
        event.mousePos = pos;
        event.mouseButton = button;
        g_ui.inputEvent(event);
    }

private:
    std::vector<std::string> m_logged;
};
