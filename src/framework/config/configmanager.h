#pragma once

#include <framework/document/krmldocument.h>

#include <string>
#include <vector>

// The player's settings: one markup document held in memory, read from and saved to one file of the write
// directory. The top-level nodes are the entries and their tags the keys. A save keeps a rotated backup of
// the previous file and replaces the file in one step, so a crash leaves the old or the new settings; a load
// first repairs a broken file from its newest valid backup.
// Logic thread only (Lua and the shutdown save); no lock.
class ConfigManager {
public:
    ConfigManager();

    // Remembers the file name and the write directory it belongs to even when the file is missing, so that
    // the next save creates it there. False when the file is missing or does not parse; the held settings
    // then stay.
    bool load(const std::string& fileName);
    // Writes the settings into the directory recorded by load, whatever the write directory is meanwhile,
    // and leaves the write directory as it found it. False (and logged) when the file could not be replaced;
    // the previous file then stays. Never throws.
    bool save();

    // Keys the file cannot hold (empty, with ":", a line break or blanks at either end, or starting with "-"
    // or "//") are refused with a warning by the setters.
    void set(const std::string& key, const std::string& value);
    // No items removes the key.
    void setList(const std::string& key, const std::vector<std::string>& items);
    // Lookups find the entry of that key, else one stored under an alias of it.
    std::string get(const std::string& key) const;
    std::vector<std::string> getList(const std::string& key) const;
    bool exists(const std::string& key) const;
    void remove(const std::string& key);
    // Stores a copy of the node under the key, in place of the entry.
    void setNode(const std::string& key, const KRMLNodePtr& node);
    // Stores a copy of the node under the key; when the entry and the node both have children, the node's
    // children are added to the entry's, which keeps its value.
    void mergeNode(const std::string& key, const KRMLNodePtr& node);
    // The entry itself: changes to it reach the next save. Null when missing.
    KRMLNodePtr getNode(const std::string& key) const;
    // Makes the two keys find each other's entry, in every markup document of the process.
    void addHostAlias(const std::string& name, const std::string& alias);
    void clear();

private:
    // Backs up the file on disk, writes a temporary file and moves it over the settings file.
    bool writeFile();

    std::string m_fileName;
    // The write directory the file belongs to, so that a later switch of the write directory does not move
    // the settings.
    std::string m_writeDir;
    KRMLDocumentPtr m_document;
};

extern ConfigManager g_configs;
