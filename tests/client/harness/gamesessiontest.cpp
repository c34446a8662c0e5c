/*
 * Sets up and drives a real game session for tests. SetUp opens Lua, records callbacks, loads the
 * key and puts g_game into a known state; TearDown takes this apart again. Tests advance the
 * session in frames: frame also updates the clock, stillFrame leaves it alone, and the pump and
 * run helpers repeat one of them until a condition holds or a time has passed. Results are read
 * back from the Lua table calls and from the warnings in m_log.
 */
#include "gamesessiontest.h"

#include "luarecorder.h"

#include <client/appearance/thingtypemanager.h>

#include <framework/config/configmanager.h>
#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmlnode.h>
#include <framework/util/stdext/time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Measures its ten seconds on the steady clock, since stillFrame does not move g_clock. A
// condition that already holds returns true without running a frame.
bool pumpFrames(void (*step)(), const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(!condition()) {
        if(std::chrono::steady_clock::now() > deadline)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void runFrames(void (*step)(), int millis)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while(std::chrono::steady_clock::now() < until) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}

void GameSessionTest::SetUp()
{
    g_lua.init();
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    // The handler captures this, so TearDown must take it off before the fixture goes.
    g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
        if(level >= Fw::LogWarning)
            m_log.push_back(message);
    });
    LuaRecorder::recordCalls(LuaRecorder::Text, Callbacks, " ");

    const auto key = readKey();
    g_crypt.rsaSetPublicKey(key.first, "65537");
    g_app.setClientRev(0);
    g_game.init();
    g_game.setCustomOs(-1);
    g_game.setProtocolVersion(850);
    // Has to follow setProtocolVersion, which replaces the features by the version's defaults.
    // Clearing all of them leaves just the four enabled below.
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

void GameSessionTest::TearDown()
{
    // The game is ended and the queues are polled while Lua is still open, because the callbacks
    // they may set off run there.
    g_game.cancelLogin();
    g_game.terminate();
    g_configs.remove("n_interface");
    Connection::poll();
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    g_lua.terminate();
    if(m_catalogue) {
        // Empties the map before the appearances it was built on are terminated.
        g_map = Map();
        g_things.terminate();
        g_resources.terminate();
    }
}

std::pair<std::string, std::string> GameSessionTest::readKey()
{
    std::ifstream file(std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/gameserver_key.txt");
    std::string line;
    std::string n;
    std::string d;
    while(std::getline(file, line)) {
        // rfind from position 0 matches only at the start of the line. A key part that is not
        // found stays empty.
        if(line.rfind("n=", 0) == 0)
            n = line.substr(2);
        if(line.rfind("d=", 0) == 0)
            d = line.substr(2);
    }
    return {n, d};
}

void GameSessionTest::useCatalogue(const TempDir& dir, const std::string& datBytes)
{
    // Set first, so that TearDown cleans up even if an ASSERT below returns early.
    m_catalogue = true;
    g_resources.init("");
    ASSERT_TRUE(g_resources.addSearchPath(dir.path(), false));
    dir.write("catalogue.dat", datBytes);
    g_things.init();
    ASSERT_TRUE(g_things.loadDat("catalogue.dat"));
    g_map = Map();
}

void GameSessionTest::frame()
{
    Connection::poll();
    g_clock.update();
    g_dispatcher.poll();
    g_game.drainAllProtocolQueues();
}

// Leaves out g_clock.update, so the time set by InjectedClockTest::at stands.
void GameSessionTest::stillFrame()
{
    Connection::poll();
    g_dispatcher.poll();
    g_game.drainAllProtocolQueues();
}

bool GameSessionTest::pumpUntil(const std::function<bool()>& condition)
{
    return pumpFrames(frame, condition);
}

bool GameSessionTest::pumpStill(const std::function<bool()>& condition)
{
    return pumpFrames(stillFrame, condition);
}

void GameSessionTest::settle()
{
    runFor(200);
}

void GameSessionTest::idle()
{
    runFrames(stillFrame, 150);
}

void GameSessionTest::runFor(int millis)
{
    runFrames(frame, millis);
}

void GameSessionTest::runTable(const std::string& path, const std::function<void(const std::string&)>& step)
{
    std::ifstream table(path);
    ASSERT_TRUE(table.good()) << path;
    std::string line;
    while(std::getline(table, line)) {
        if(line.empty() || line[0] == '#')
            continue;
        // Cuts the row at its last "=>"; a row without one is taken whole. A row starting with '@'
        // goes to step, the others run as Lua.
        const std::string code = line.substr(0, line.rfind("=>"));
        SCOPED_TRACE(code);
        if(code[0] == '@') {
            step(code.substr(1));
            // A fatal failure only leaves step itself, so it has to be asked for here to end the
            // table.
            if(testing::Test::HasFatalFailure())
                return;
        } else {
            runLuaChunk(code);
        }
        frame();
    }
}

std::vector<std::string> GameSessionTest::calls()
{
    std::vector<std::string> result;
    g_lua.getGlobal("calls");
    // The table stays on top of the stack through the loop, as popString removes what rawGeti
    // pushed.
    const int count = static_cast<int>(lua_objlen(g_lua.getLuaState(), -1));
    for(int i = 1; i <= count; ++i) {
        g_lua.rawGeti(i);
        result.push_back(g_lua.popString());
    }
    g_lua.pop();
    return result;
}

std::vector<std::string> GameSessionTest::takeCalls()
{
    // Lets queued callbacks be recorded before the table is read and emptied. clearCalls does not
    // poll, so what is still queued lands in the new table.
    g_dispatcher.poll();
    std::vector<std::string> result = calls();
    runLuaChunk("calls = {}");
    return result;
}

void GameSessionTest::clearCalls()
{
    runLuaChunk("calls = {}");
}

bool GameSessionTest::called(const std::string& call)
{
    const std::vector<std::string> all = calls();
    return std::find(all.begin(), all.end(), call) != all.end();
}

bool GameSessionTest::logged(const std::string& text)
{
    g_dispatcher.poll();
    return std::any_of(m_log.begin(), m_log.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string GameSessionTest::logText()
{
    g_dispatcher.poll();
    std::string text;
    for(const std::string& line : m_log)
        text += line + "\n";
    return text;
}

void InjectedClockTest::SetUp()
{
    GameSessionTest::SetUp();
    m_start = stdext::micros();
    g_clock.set(m_start);
}

void InjectedClockTest::at(int64_t ms)
{
    // Counts from the start of the test, not from the last call, and in microseconds: at(250) sets
    // m_start + 250000.
    g_clock.set(m_start + ms * 1000);
    stillFrame();
}

void InjectedClockTest::loginTo(int port, const std::string& account)
{
    g_game.loginWorld(account, "secret", "Testworld", "127.0.0.1", port, "Knight", false, "", 0);
}
