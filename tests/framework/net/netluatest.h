#pragma once

#include "framework/lua/luachunk.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>
#include <framework/net/connection.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A real Lua state for network objects that raise Lua callbacks, with the error log lines collected. Each
// test registers the classes it pushes; the state and the network context are cleaned after it.
class NetLuaTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_lua.init();
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(message);
        });
    }

    void TearDown() override
    {
        Connection::resetTiming();
        Connection::poll();
        g_dispatcher.poll();
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
    }

    void setGlobalObject(const std::string& name, const LuaObjectPtr& object) { setLuaGlobal(name, object); }

    // Runs a chunk; a Lua error fails the test with its text.
    void run(const std::string& code) { runLuaChunk(code); }

    // Error lines logged so far (delivered through g_dispatcher).
    std::vector<std::string> loggedErrors()
    {
        g_dispatcher.poll();
        return std::exchange(m_errors, {});
    }

private:
    std::vector<std::string> m_errors;
};
