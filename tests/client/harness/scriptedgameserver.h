#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The scripted game server (protocol/gameserver.py) running one scenario; its report lists every check it made.
class ScriptedGameServer {
public:
    ScriptedGameServer(const std::string& scenario, const std::string& reportPath);
    ~ScriptedGameServer() { finish(); }
    ScriptedGameServer(const ScriptedGameServer&) = delete;
    ScriptedGameServer& operator=(const ScriptedGameServer&) = delete;

    int port() const { return m_port; }

    // Waits for the server to end and returns its report lines.
    std::vector<std::string> finish();

    // Every check passed and the scenario ran to its end.
    static testing::AssertionResult clean(const std::vector<std::string>& report);

private:
    std::string m_reportPath;
    FILE* m_pipe = nullptr;
    int m_port = 0;
};
