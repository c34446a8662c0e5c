#pragma once

#include "framework/lua/luachunk.h"

#include <client/client.h>
#include <client/session/game.h>
#include <client/world/map.h>

#include <framework/app/graphicalapplication.h>
#include <framework/config/configmanager.h>
#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/document/krmlnode.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The game session on a real Lua state: every g_game callback a login can raise appends "name arg ..." to
// the Lua list `calls`; error and warning log lines are collected. The session is set up as the scripted
// game server expects it (protocol 850, checksum, account names, challenge, pending game) and cleaned after.
class GameSessionTest : public testing::Test {
public:
    static constexpr const char* Callbacks[] = {
        "onLogin",          "onPendingGame",  "onEnterGame",         "onGameStart",    "onGameEnd",
        "onLoginError",     "onLoginAdvice",  "onLoginWait",         "onUpdateNeeded", "onConnectionError",
        "onProxyError",     "onReconnecting", "onReconnectFailed",   "onGMActions",    "onTutorialHint",
        "onVipStateChange", "onCloseTrade",   "onStreamSessionError"};

    void SetUp() override
    {
        g_lua.init();
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level >= Fw::LogWarning)
                m_log.push_back(message);
        });
        std::string setup = "calls = {}\n";
        for(const char* name : Callbacks)
            setup += stdext::format("g_game.%s = function(...) local t = {'%s'} for _, v in ipairs({...}) do "
                                    "t[#t + 1] = tostring(v) end calls[#calls + 1] = table.concat(t, ' ') end\n",
                                    name, name);
        runLuaChunk(setup);

        const auto key = readKey();
        g_crypt.rsaSetPublicKey(key.first, "65537");
        g_app.setClientRev(0);
        g_game.init();
        g_game.setCustomOs(-1);
        g_game.setProtocolVersion(850);
        for(int feature = 0; feature <= 100; ++feature)
            g_game.setFeature(Krc::GameFeature(feature), false);
        for(const int feature : {1, 2, 3, 35})
            g_game.enableFeature(Krc::GameFeature(feature));
        // Neither setting present: the login announces 8, 6.
        g_configs.setNode("n_interface", KRMLNode::create("n_interface"));
        // Only what the test itself causes.
        g_dispatcher.poll();
        m_log.clear();
    }

    void TearDown() override
    {
        g_game.cancelLogin();
        g_game.terminate();
        g_configs.remove("n_interface");
        Connection::poll();
        g_dispatcher.poll();
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
    }

    // The modulus of the server's test key, in decimal.
    static std::pair<std::string, std::string> readKey()
    {
        std::ifstream file(std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/gameserver_key.txt");
        std::string line;
        std::string n;
        std::string d;
        while(std::getline(file, line)) {
            if(line.rfind("n=", 0) == 0)
                n = line.substr(2);
            if(line.rfind("d=", 0) == 0)
                d = line.substr(2);
        }
        return {n, d};
    }

    // One frame of the program: network, timers and posted events, then the protocol drain.
    static void frame()
    {
        Connection::poll();
        g_clock.update();
        g_dispatcher.poll();
        g_game.drainAllProtocolQueues();
    }

    // Runs frames until the condition holds or 10 s pass.
    static bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while(!condition()) {
            if(std::chrono::steady_clock::now() > deadline)
                return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A few frames more, for what a step posts.
    static void settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while(std::chrono::steady_clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static std::vector<std::string> calls()
    {
        std::vector<std::string> result;
        g_lua.getGlobal("calls");
        const int count = static_cast<int>(lua_objlen(g_lua.getLuaState(), -1));
        for(int i = 1; i <= count; ++i) {
            g_lua.rawGeti(i);
            result.push_back(g_lua.popString());
        }
        g_lua.pop();
        return result;
    }

    // Log lines reach the collector through g_dispatcher.
    bool logged(const std::string& text)
    {
        g_dispatcher.poll();
        for(const std::string& line : m_log) {
            if(line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string logText()
    {
        g_dispatcher.poll();
        std::string text;
        for(const std::string& line : m_log)
            text += line + "\n";
        return text;
    }

    std::vector<std::string> m_log;
};

// The scripted game server (gameserver.py) running one scenario; its report lists every check it made.
class ScriptedGameServer {
public:
    ScriptedGameServer(const std::string& scenario, const std::string& reportPath) : m_reportPath(reportPath)
    {
        const std::string command =
            "python3 " + std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/gameserver.py " + scenario + " " + reportPath;
        m_pipe = popen(command.c_str(), "r");
        char line[32] = {};
        if(m_pipe && fgets(line, sizeof(line), m_pipe))
            m_port = std::atoi(line);
    }
    ~ScriptedGameServer() { finish(); }

    int port() const { return m_port; }

    // Waits for the server to end and returns its report lines.
    std::vector<std::string> finish()
    {
        if(m_pipe) {
            pclose(m_pipe);
            m_pipe = nullptr;
        }
        std::vector<std::string> lines;
        std::ifstream file(m_reportPath);
        std::string line;
        while(std::getline(file, line))
            lines.push_back(line);
        return lines;
    }

    // Every check passed and the scenario ran to its end.
    static testing::AssertionResult clean(const std::vector<std::string>& report)
    {
        std::string text;
        bool failed = report.empty() || report.back() != "done";
        for(const std::string& line : report) {
            text += line + "\n";
            if(line.rfind("FAIL", 0) == 0)
                failed = true;
        }
        return failed ? testing::AssertionFailure() << text : testing::AssertionSuccess();
    }

private:
    std::string m_reportPath;
    FILE* m_pipe = nullptr;
    int m_port = 0;
};
