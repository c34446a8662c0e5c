#pragma once

#include "client/tempdir.h"
#include "client/world/worldluaclasses.h"
#include "framework/core/logcapture.h"
#include "framework/graphics/painterpixeltest.h"
#include "framework/lua/luachunk.h"

#include <client/effectsruntime/shadermanager.h>
#include <client/world/map.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>

#include <algorithm>
#include <filesystem>
#include <string>

// A pixel shader that paints its first effect colour, the same drawing 4 pixels beyond its quad, and one that
// does not translate.
inline const std::string ColourEffect = "float4 calculatePixel() { return float4(u_FxColor0.rgb, 1.0); }\n";
inline const std::string MarginColourEffect = "//!quad-margin 4\n" + ColourEffect;
inline const std::string BrokenEffect = "float4 calculatePixel() { return undefined_name; }\n";

// The device painter on llvmpipe, a work directory with the two corruption programs, a Lua state, a fresh g_map
// and g_shaders, and the frame clock under the test's control. Scripts record the Lua signals they receive in
// the global "events".
class CorruptionTest : public PainterPixelTest {
protected:
    static constexpr std::int64_t StartMicros = 5'000'000'000;

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        if(HasFatalFailure())
            return;
        g_resources.init("");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
        std::filesystem::create_directories(m_dir.path() + "/shaders");
        writeShader("map_corrupted", MarginColourEffect);
        writeShader("outfit_corrupted", ColourEffect);
        g_lua.init();
        registerNames();
        runLuaChunk(R"(
            events = {}
            local function note(text) events[#events + 1] = text end
            g_map.onCorruptionChange = function(ready) note('corruption ' .. tostring(ready)) end
            g_map.onWorldShaderChange = function() note('worldshader') end
            g_shaders.onCorruptionResourcesRequested = function() note('requested') end
            g_shaders.onCorruptionResourcesReady = function(ok) note('ready ' .. tostring(ok)) end
        )");
        g_clock.set(StartMicros);
        g_map = Map();
    }

    // The signals are raised on the global tables g_map and g_shaders; plain tables receive them where the game
    // layer's names are not needed.
    virtual void registerNames()
    {
        registerWorldClassesForTests();
        runLuaChunk("g_map = {} g_shaders = {}");
    }

    void TearDown() override
    {
        g_map = Map();
        g_shaders.terminate();
        pump();
        g_lua.terminate();
        g_resources.terminate();
        PainterPixelTest::TearDown();
    }

    // Shipped resources are encrypted.
    void writeShader(const std::string& name, const std::string& source) const
    {
        m_dir.writeScript("shaders/" + name + ".hlsl", source);
    }

    // One frame's worth of both dispatchers: the build on the graphics side, then its completion.
    static void pump()
    {
        g_graphicsDispatcher.poll();
        g_dispatcher.poll();
    }

    static void advance(std::int64_t millis) { g_clock.set(g_clock.micros() + millis * 1000); }

    // The signals the scripts saw since the last call, space separated.
    static std::string takeEvents()
    {
        g_lua.getGlobal("events");
        std::string text;
        const int count = static_cast<int>(lua_objlen(g_lua.getLuaState(), -1));
        for(int i = 1; i <= count; ++i) {
            lua_rawgeti(g_lua.getLuaState(), -1, i);
            text += (text.empty() ? "" : " ") + std::string(lua_tostring(g_lua.getLuaState(), -1));
            lua_pop(g_lua.getLuaState(), 1);
        }
        g_lua.pop();
        runLuaChunk("for i = #events, 1, -1 do events[i] = nil end");
        return text;
    }

    bool logged(const std::string& text)
    {
        const auto& lines = m_log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    TempDir m_dir;
    LogCapture m_log;
};
