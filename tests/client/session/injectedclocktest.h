#pragma once

#include "../protocol/gameservertest.h"

#include <framework/util/stdext/time.h>

#include <algorithm>

// The game session against the scripted server with time in the test's hands: the frame clock moves only
// when the test sets it, while the network runs in real time.
class InjectedClockTest : public GameSessionTest {
public:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        m_start = stdext::micros();
        g_clock.set(m_start);
    }

    // The clock at ms milliseconds after the start; what has come due runs.
    void at(int64_t ms)
    {
        g_clock.set(m_start + ms * 1000);
        frame();
    }

    // One frame without touching the clock.
    static void frame()
    {
        Connection::poll();
        g_dispatcher.poll();
        g_game.drainAllProtocolQueues();
    }

    static bool pump(const std::function<bool()>& condition)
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

    // Real time for what the network and the server may still do, the clock standing still.
    static void idle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        while(std::chrono::steady_clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static bool called(const std::string& call)
    {
        const std::vector<std::string> all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }

    static void loginTo(int port, const std::string& account = "tester")
    {
        g_game.loginWorld(account, "secret", "Testworld", "127.0.0.1", port, "Knight", false, "", 0);
    }

private:
    int64_t m_start = 0;
};
