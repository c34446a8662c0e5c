#pragma once

#include <string>
#include <vector>

// The program's view of its files. For now it finds the work directory (the folder that holds the scripts)
// and makes it the current directory; the virtual file system over it comes later. Used by the thread that
// runs start-up and Lua; no lock.
class ResourceManager {
public:
    // Core sits below the application layer, so the application hands in what the work-directory search
    // needs: the program path (its first command-line argument), the command-line arguments (searched for
    // "--work-dir=") and its compact name (the installed layout <program dir>/../share/<compact name>/).
    // The program's directory is the program path's folder made absolute; a path without a folder (a
    // program started through PATH) falls back to the folder of /proc/self/exe.
    void init(const std::string& programPath, const std::vector<std::string>& startupArguments,
              const std::string& compactName = {});
    // Forgets the work directory and everything init recorded.
    void terminate();

    // Looks for markerFile in, in order: the "--work-dir=" directory, the current directory, the program's
    // directory, its parent, and <program dir>/../share/<compact name>/. The first folder that holds it
    // becomes the work directory and the current directory. False when none does, or when it cannot be
    // made current.
    bool discoverWorkDir(const std::string& markerFile);

    // The work directory with its trailing separator, empty before a successful discovery.
    std::string getWorkDir() const { return m_workDir; }
    // Where user files are written; the work directory until a separate write directory can be chosen.
    std::string getWriteDir() const { return m_workDir; }
    // The program's directory with a trailing "/", as init found it.
    std::string getBaseDir() const { return m_baseDir; }

private:
    std::vector<std::string> workDirCandidates() const;

    std::string m_workDir;
    std::string m_baseDir;
    std::string m_compactName;
    std::vector<std::string> m_startupArguments;
};

extern ResourceManager g_resources;
