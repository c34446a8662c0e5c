#pragma once

#include <atomic>
#include <string>
#include <vector>

// The application object: the framework's own start-up and shut-down steps, the
// identity, the stop flags and the close/exit requests. The frame loop lives in the
// subclass. Everything here runs on the application thread unless said otherwise.
class Application {
public:
    Application();
    virtual ~Application() = default;

    virtual void init(std::vector<std::string>& args);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    virtual void poll();
    virtual void exit();
    virtual void close();

    void setName(const std::string& name) { m_appName = name; }
    void setCompactName(const std::string& compactName) { m_appCompactName = compactName; }
    void setVersion(const std::string& version) { m_appVersion = version; }
    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getVersion() const { return m_appVersion; }

    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }
    std::string getStartupOptions() const { return m_startupOptions; }
    int getClientRev() const { return m_clientRev; }
    void setClientRev(int clientRev) { m_clientRev = clientRev; }

    static std::string getOs();
    static std::string getBuildCompiler();
    static std::string getBuildDate();
    static std::string getBuildRevision();
    static std::string getBuildCommit();
    static std::string getBuildType();
    static std::string getBuildArch();
    static std::string getExecutableName();

    // Registers the framework's Lua API: its global functions, singleton tables and classes. Runs once,
    // right after the Lua state is made and before any script.
    static void registerLuaFunctions();

protected:
    // Turns a SIGINT/SIGTERM noted by the signal handler into the one close request
    // posted to g_dispatcher. The frame loop calls it every pass.
    void handleExitSignal();

    std::string m_charset;
    std::string m_appName;
    std::string m_appCompactName;
    std::string m_appVersion;
    std::vector<std::string> m_startupArgs;
    std::string m_startupOptions;
    bool m_running;
    std::atomic<bool> m_stopping;
    bool m_terminated;
    int m_clientRev;
};
