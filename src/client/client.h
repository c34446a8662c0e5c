#pragma once

#include <string>
#include <vector>

// The game layer's set-up and tear-down. Runs on the application thread, before the frame
// loop starts and after it has ended.
class Client {
public:
    // Takes the running-client mark; the game-side services join here as they are built.
    void init(std::vector<std::string>& args);
    // Releases the running-client mark.
    void terminate();
    // Publishes the game layer's singletons and classes to Lua.
    void registerLuaFunctions();

    // The lock file whose exclusive lock marks a running client for other programs.
    static std::string getRunningMarkPath();

private:
    // Open while the client runs, locked unless another client already held the mark.
    int m_runningMarkFd = -1;
};

extern Client g_client;
