#pragma once

#include <client/watchstreamoptions.h>

#include <string>
#include <vector>

// The game layer's set-up and tear-down. Runs on the application thread, before the frame
// loop starts and after it has ended.
class Client {
public:
    // Marks the running client, empties the client log in dev mode, takes the watch-stream options,
    // publishes the game layer's Lua API and starts the game-side services.
    void init(std::vector<std::string>& args);
    // Releases the running-client mark and stops the game-side services.
    void terminate();
    // Publishes the game layer's singletons and classes to Lua.
    void registerLuaFunctions();

    // The lock file whose exclusive lock marks a running client for other programs.
    static std::string getRunningMarkPath();

    // Set together, only when the command line asked for a stream and every value passed its check.
    bool hasWatchStreamArgs() const { return !m_watchStream.caster.empty(); }
    const std::string& getWatchStreamCaster() const { return m_watchStream.caster; }
    const std::string& getWatchStreamHost() const { return m_watchStream.host; }
    int getWatchStreamPort() const { return m_watchStream.port; }
    const std::string& getWatchStreamToken() const { return m_watchStream.token; }

private:
    void takeRunningMark();
    void resetDevModeLog();

    // Empty unless the command line's request passed its checks.
    WatchStreamOptions m_watchStream;
    // Open while the client runs, locked unless another client already held the mark.
    int m_runningMarkFd = -1;
};

extern Client g_client;
