#pragma once

#include <framework/app/filejobs.h>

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
    // Set once from a script; player actions wait for it. Nothing clears it.
    void validate() { m_validated = true; }
    bool isValidated() const { return m_validated; }

    // File utilities for scripts; the two background jobs end before the application does.
    bool md5_file_start(const std::string& path) { return m_fileJobs.md5FileStart(path); }
    int md5_file_state() const { return m_fileJobs.md5FileState(); }
    double md5_file_progress() const { return m_fileJobs.md5FileProgress(); }
    std::string md5_file_result() const { return m_fileJobs.md5FileResult(); }
    bool decompress_gzip_start(const std::string& inputPath, const std::string& outputPath)
    {
        return m_fileJobs.decompressGzipStart(inputPath, outputPath);
    }
    int decompress_gzip_state() const { return m_fileJobs.decompressGzipState(); }
    double decompress_gzip_progress() const { return m_fileJobs.decompressGzipProgress(); }
    void decompress_file(const std::string& inputPath, const std::string& outputPath)
    {
        m_fileJobs.decompressFile(inputPath, outputPath);
    }
    void create_patch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath)
    {
        m_fileJobs.createPatch(oldPath, newPath, patchPath);
    }
    bool apply_patch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath)
    {
        return m_fileJobs.applyPatch(oldPath, newPath, patchPath);
    }
    bool split_file(const std::string& path, const std::string& baseName, uint16_t count)
    {
        return m_fileJobs.splitFile(path, baseName, count);
    }
    bool join_files(const std::string& baseName, const std::string& outputPath, uint16_t count)
    {
        return m_fileJobs.joinFiles(baseName, outputPath, count);
    }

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
    // The g_atlas table and its functions, which the game layer's registration makes once more in its own
    // place.
    static void registerAtlasLuaFunctions();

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
    // Read by tasks on the graphics thread too.
    std::atomic<bool> m_terminated;
    int m_clientRev;
    bool m_validated = false;
    FileJobs m_fileJobs;
};
