#pragma once

#include <framework/core/filestream.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The program's one view of its files: a virtual file system with one search path of folders and archives
// that reads look through in order, and one write directory that all writes go to. Virtual paths use "/"
// and begin at the root of the search path. Used by the thread that runs start-up and Lua; reads may also
// come from worker threads and rely on the file system's own locking. No lock of its own.
//
// Path operations report failure by result and a log line. Operations that open a file for the caller
// (reads, streams, makeDir) throw stdext::exception; whole-file writes, tests, deletions and renames return
// false.
class ResourceManager {
public:
    // The virtual folder of the Lua script that is running; empty when none runs. The Lua layer installs it:
    // relative names are relative to that folder.
    using ScriptFolderProvider = std::function<std::string()>;

    // Starts the virtual file system. The arguments are searched for "--work-dir=" and the compact name
    // names the installed layout <program dir>/../share/<compact name>/.
    void init(const std::string& programPath, const std::vector<std::string>& startupArguments = {},
              const std::string& compactName = {});
    // Shuts the virtual file system down and forgets every folder; open streams become unusable.
    void terminate();

    void setScriptFolderProvider(ScriptFolderProvider provider) { m_scriptFolder = std::move(provider); }

    // Mounts at the front of the search path the first of: the "--work-dir=" directory, the current
    // directory, the program's directory, its parent, <program dir>/../share/<compact name>/, that holds
    // markerFile; it becomes the current directory and dev mode is looked for in it. False when none
    // holds it or it cannot be made current.
    bool discoverWorkDir(const std::string& markerFile);
    bool isDevMode() const { return m_devMode; }
    // Why files are read decrypted: no pass file in the work directory, or a pass that does not match.
    // Empty in dev mode and before a discovery.
    const std::string& getDevModeOffReason() const { return m_devModeOffReason; }
    // With its trailing separator; empty before a successful discovery.
    std::string getWorkDir() const { return m_workDir; }

    // Mounts a folder or archive; when the path does not mount by itself, each recorded entry is tried
    // as a prefix of it. False when nothing mounts.
    bool addSearchPath(const std::string& path, bool atFront = false);
    bool removeSearchPath(const std::string& path);
    // Mounts every archive of the virtual folder whose name ends with extension (dot included) at the
    // front of the search path, the first listed searched first.
    void searchAndAddPackages(const std::string& folder, const std::string& extension);
    // The entries this manager mounted (not the work directory), in search order.
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }

    // Makes the directory the write directory and appends it to the search path in place of the previous
    // one. When it is not the work directory, stray user files left in the work directory are moved into
    // the write directory's backups/ folder. The flag is unused.
    bool setWriteDir(const std::string& directory, bool unused = false);
    // Only switches the write directory, for a moment's save elsewhere.
    bool setWriteDir_v2(const std::string& directory);
    // Makes <user data folder>/<folderName> (created when missing) the write directory.
    bool setupUserWriteDir(const std::string& folderName);
    // The directory last given to setWriteDir or setWriteDir_v2.
    std::string getWriteDir() const { return m_writeDir; }
    // The virtual file system's write directory at this moment; "" when none.
    std::string getCurrentWriteDir() const;

    // The running program's folder, with a trailing separator.
    std::string getBaseDir() const;
    // The user's home folder, with a trailing separator.
    std::string getUserDir() const;
    // Where user data lives: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; with a
    // trailing separator.
    std::string getUserDataDir() const;

    // A name starting with "/" is kept, any other is taken relative to the running script's folder; then
    // each "//" becomes "/" (one pass).
    std::string resolvePath(const std::string& path) const;
    // True when the name ends with "." + type.
    bool isFileType(const std::string& name, const std::string& type) const;
    // The name with "." + type added unless it already has it.
    std::string guessFilePath(const std::string& name, const std::string& type) const;
    // The folder or archive of the search path that holds the resolved name; "" when none does.
    std::string getRealDir(const std::string& path) const;
    // Where the resolved name lies on disk (inside the archive's path for an archive).
    std::string getRealPath(const std::string& path) const;

    // The whole file. decrypt asks for the resource cipher (skipped in dev mode); resolved says the path is
    // already virtual; raw forbids decryption. Throws when the file does not open or does not decrypt.
    std::string readFileContents(const std::string& path, bool decrypt = false, bool resolved = false,
                                 bool raw = false) const;
    // readFileContents written into the stream, which is rewound; an empty file leaves it at end of file.
    void readFileStream(const std::string& path, std::iostream& stream, bool decrypt = false, bool raw = false) const;
    // A read-only stream on the resolved path.
    FileStreamPtr openFile(const std::string& path) const;

    // Writes take paths inside the write directory, unresolved.
    FileStreamPtr createFile(const std::string& path) const;
    FileStreamPtr appendFile(const std::string& path) const;
    bool writeFileBuffer(const std::string& path, const void* data, uint32_t size) const;
    bool writeFileContents(const std::string& path, const std::string& text) const;
    bool writeFileStream(const std::string& path, std::iostream& stream) const;
    // Creates the directory and its missing parents; throws on failure.
    bool makeDir(const std::string& path) const;
    // Deletes a file or empty directory of the write directory.
    bool deleteFile(const std::string& path) const;

    bool fileExists(const std::string& path) const;
    bool directoryExists(const std::string& path) const;
    // The names directly inside the folder, from every search-path entry that has it.
    std::list<std::string> listDirectoryFiles(const std::string& path) const;
    // Last-write time of the real file behind the name (100 ns units since 1601); 0 inside archives.
    int64_t getFileTime(const std::string& path) const;

    // Moves one real file over another in one step; false (and both untouched) on failure.
    bool atomicRenameFile(const std::string& from, const std::string& to) const;

private:
    // The virtual file system's text for its last error; "" when it has none.
    static std::string lastVfsError();

    // Makes the directory the file system's write directory; on failure the previous one stays.
    bool switchWriteDir(const std::string& directory, std::string& error) const;
    std::vector<std::string> workDirCandidates() const;
    void detectDevMode(const std::string& directory);
    void setAsideStrayUserFiles() const;

    std::string m_workDir;
    std::string m_writeDir;
    std::deque<std::string> m_searchPaths;
    bool m_devMode = false;
    std::string m_devModeOffReason;
    std::string m_compactName;
    std::vector<std::string> m_startupArguments;
    ScriptFolderProvider m_scriptFolder;
};

extern ResourceManager g_resources;
