#pragma once

#include "client/harness/scriptedgameserver.h"
#include "client/tempdir.h"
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
    static constexpr const char* Callbacks = "onLogin onPendingGame onEnterGame onGameStart onGameEnd onLoginError "
                                             "onLoginAdvice onLoginWait onUpdateNeeded onConnectionError "
                                             "onProxyError onReconnecting onReconnectFailed onGMActions "
                                             "onTutorialHint onVipStateChange onCloseTrade onStreamSessionError";

    void SetUp() override;
    void TearDown() override;

    // The modulus and private exponent of the server's test key, in decimal.
    static std::pair<std::string, std::string> readKey();

    // A catalogue (appearance file bytes) as the game's things, read from `dir`, which is searched first, with
    // an empty map; TearDown unloads it.
    void useCatalogue(const TempDir& dir, const std::string& datBytes);

    // One frame of the program: network, timers and posted events, then the protocol drain.
    static void frame();
    // The same with the frame clock left as it stands.
    static void stillFrame();

    // Runs frames until the condition holds or 10 s pass.
    static bool pumpUntil(const std::function<bool()>& condition);
    static bool pumpStill(const std::function<bool()>& condition);

    // A few frames more, for what a step posts.
    static void settle();
    // Real time for what the network and the server may still do, the frame clock standing still.
    static void idle();
    // Frames for `millis` of real time.
    static void runFor(int millis);

    // Runs a table of "<Lua code or @step> => <frames>" lines: Lua code runs on g_lua, "@" lines go to `step`
    // without the "@"; a frame follows every line.
    static void runTable(const std::string& path, const std::function<void(const std::string&)>& step);

    static std::vector<std::string> calls();
    // The calls so far, the list emptied.
    static std::vector<std::string> takeCalls();
    static void clearCalls();
    static bool called(const std::string& call);

    // Log lines reach the collector through g_dispatcher.
    bool logged(const std::string& text);
    std::string logText();

    std::vector<std::string> m_log;

private:
    bool m_catalogue = false;
};

// The game session against the scripted server with time in the test's hands: the frame clock moves only
// when the test sets it, while the network runs in real time.
class InjectedClockTest : public GameSessionTest {
public:
    void SetUp() override;

    // The clock at ms milliseconds after the start; what has come due runs.
    void at(int64_t ms);

    static void frame() { stillFrame(); }
    static bool pump(const std::function<bool()>& condition) { return pumpStill(condition); }

    static void loginTo(int port, const std::string& account = "tester");

private:
    int64_t m_start = 0;
};
