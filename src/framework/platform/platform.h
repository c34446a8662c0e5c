#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Operating-system services beyond the virtual file system: processes, web addresses, machine facts and
// plain file operations on real paths. Stateless; every operation may be called from any thread, reports
// failure only through its result and never throws.
class Platform {
public:
    // The arguments already arrive as UTF-8, so the list is kept as it is.
    void processArgs(std::vector<std::string>& args);

    // Starts a program found through PATH with the arguments as they are (no shell), in its own session,
    // without waiting for it. True when the program was started.
    bool spawnProcess(std::string process, std::vector<std::string> args);
    int getProcessId();
    // Processes are found by their program name (as the kernel keeps it, at most 15 characters).
    bool isProcessRunning(const std::string& name);
    // Asks every other process of that name to end (SIGTERM); true when at least one was signalled.
    bool killProcess(const std::string& name);
    // Opens an http or https address with the desktop's handler; a text without a scheme is taken as an
    // https address, any other scheme is refused with a warning. True when the handler was started.
    bool openUrl(std::string url);

    std::string getCPUName();
    int getCPUSpeedMHz();
    int getCPUCores();
    double getTotalSystemMemory();
    std::string getOSName();

    bool removeFile(std::string path);
    bool fileExists(std::string path);
    // Last-write time in 100-nanosecond intervals since 1601-01-01 UTC; 0 when the file cannot be queried.
    int64_t getFileModificationTime(std::string path);
    // Fails when the target exists; never replaces it.
    bool renameFile(std::string from, std::string to);
    // Replaces the target when it exists.
    bool copyFile(std::string from, std::string to);
    std::string getTempPath();
    std::string getCurrentDir();

    // The place of a located log report; no stack is walked.
    std::string traceback(const std::string& where, int level, int maxDepth);

    // Where warnings of this layer go; without one they go to standard error. The logger installs itself.
    using WarningSink = void (*)(const std::string&);
    static void setWarningSink(WarningSink sink);
};

extern Platform g_platform;
