#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rotating copies of the user files the client rewrites (the settings and the minimap), and the repair of a
// broken file from its newest valid copy. Paths are virtual paths of the write directory (a leading "/" is
// allowed); the work happens on the real files below ResourceManager::getWriteDir(). Copies live flat in
// the write directory's "backups" folder, named <base name>.<stamp>, so that names sort from oldest to
// newest; copies named <base name>.broken.<stamp> are set aside and never touched again.
// Every copy is written beside its target and then renamed over it, so a killed process leaves no half copy.
// Logic thread only; logs nothing: every outcome is a result or a file left as it was.
class FileBackup {
public:
    // Copies the file into the backups folder (a settings or minimap file only when it passes its rule)
    // and keeps the keep newest copies; a negative keep prunes nothing. Throws stdext::exception when the
    // backups folder is missing and cannot be created.
    void rotateBackup(const std::string& path, int32_t keep);

    bool validateConfig(const std::string& path) const { return validateConfigImpl(toAbs(path)); }
    bool validateMinimap(const std::string& path) const { return validateMinimapImpl(toAbs(path)); }

    // Replaces a broken file by its newest valid copy; the copies stay. True when the file is valid again.
    bool maybeRestoreConfig(const std::string& path) { return maybeRestore(path, &FileBackup::validateConfigImpl); }
    bool maybeRestoreMinimap(const std::string& path) { return maybeRestore(path, &FileBackup::validateMinimapImpl); }

    // For a file its reader found unusable: sets it aside and puts the next valid copy in its place, taking
    // that copy out of the pool so that each copy is promoted once. False when the pool is used up.
    bool promoteNextValidConfig(const std::string& path)
    {
        return promoteNextValid(path, &FileBackup::validateConfigImpl);
    }
    bool promoteNextValidMinimap(const std::string& path)
    {
        return promoteNextValid(path, &FileBackup::validateMinimapImpl);
    }

    // Local time as YYYYmmdd_HHMMSS, "_" and a four-digit counter that grows at every call.
    std::string timestampNow() const;
    // The path without one leading "/" and without its folders.
    static std::string basenameOf(const std::string& path);
    // The real paths of the copies of that base name, newest first.
    std::vector<std::string> listBackupsAbs(const std::string& base) const;

private:
    // A validation rule applied to a real path; a file that cannot be opened passes.
    using Rule = bool (FileBackup::*)(const std::string& realPath) const;

    // A settings file passes when it reads as a markup document, whatever its length.
    bool validateConfigImpl(const std::string& realPath) const;
    bool validateMinimapImpl(const std::string& realPath) const;
    bool ensureBackupsDir() const;
    std::string backupsDirAbs() const;
    std::string toAbs(const std::string& path) const;
    void pruneOldest(const std::string& base, int32_t keep) const;
    void moveAsideAsBroken(const std::string& realPath, const std::string& base) const;
    // A path in the backups folder named prefix + a fresh stamp that no file holds yet: another process
    // may have made a backup in the same second with the same counter.
    std::string newBackupPath(const std::string& prefix) const;
    bool maybeRestore(const std::string& path, Rule rule);
    bool promoteNextValid(const std::string& path, Rule rule);

    // Not atomic: the logic thread is the only one to take stamps.
    static uint32_t s_seq;
};

extern FileBackup g_fileBackup;
