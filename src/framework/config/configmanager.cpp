#include <framework/config/configmanager.h>

#include <framework/config/filebackup.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmltext.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

ConfigManager g_configs;

namespace {

constexpr int32_t BackupsKept = 3;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A tag the markup would read back as something else: a colon or line break splits the line, a leading "-"
// makes a list item, "//" a comment, and blanks at either end are trimmed. Only list items go without a tag.
bool writableTag(const std::string& tag, bool itemAllowed)
{
    if(tag.empty())
        return itemAllowed;
    return tag.find_first_of(":\n\r") == std::string::npos && !tag.starts_with('-') && !tag.starts_with("//") &&
           !isBlank(tag.front()) && !isBlank(tag.back());
}

bool writableTree(const KRMLNodePtr& node)
{
    for(int i = 0; i < node->size(); ++i) {
        const KRMLNodePtr child = node->getIndex(i);
        if(!writableTag(child->tag(), true) || !writableTree(child))
            return false;
    }
    return true;
}

bool refused(const std::string& key, const KRMLNodePtr& tree = nullptr)
{
    if(writableTag(key, false) && (!tree || writableTree(tree)))
        return false;
    g_logger.warning(
        stdext::format("ConfigManager: refused to store '%s': the settings file cannot hold its key", key));
    return true;
}

// Node values are read with quotes and escapes interpreted, so a text that would read as something else
// (one in double quotes) is stored quoted; the emitter then writes back exactly the text that was set.
std::string storedValue(const std::string& text)
{
    return krmltext::unquote(text) == text ? text : krmltext::quote(text);
}

std::string realPathIn(const std::string& directory, const std::string& fileName)
{
    const std::string relative = fileName.starts_with('/') ? fileName.substr(1) : fileName;
    return directory.ends_with('/') ? directory + relative : directory + "/" + relative;
}

// The rename is only as safe as the data under it: without this a power cut soon after a save can leave an
// empty settings file behind the new name.
void flushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}

ConfigManager::ConfigManager() : m_document(KRMLDocument::create()) {}

bool ConfigManager::load(const std::string& fileName)
{
    m_fileName = fileName;
    m_writeDir = g_resources.getWriteDir();
    if(!g_resources.fileExists(fileName))
        return false;
    if(!m_writeDir.empty())
        g_fileBackup.maybeRestoreConfig(fileName);
    try {
        m_document = KRMLDocument::parse(fileName, false);
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to parse configuration file '%s': %s", fileName, e.what()));
        return false;
    }
    return true;
}

bool ConfigManager::save()
{
    if(m_fileName.empty())
        return false;
    if(m_writeDir.empty())
        m_writeDir = g_resources.getWriteDir();
    if(m_writeDir.empty()) {
        g_logger.error(stdext::format("ConfigManager::save: no write directory for '%s'", m_fileName));
        return false;
    }

    // The backups and the temporary file go through the write directory, so it points at the settings'
    // own directory for the length of the save.
    const std::string current = g_resources.getCurrentWriteDir();
    if(current != m_writeDir && !g_resources.setWriteDir_v2(m_writeDir))
        return false;
    const bool saved = writeFile();
    if(!current.empty() && current != m_writeDir)
        g_resources.setWriteDir_v2(current);
    return saved;
}

bool ConfigManager::writeFile()
{
    try {
        g_fileBackup.rotateBackup(m_fileName, BackupsKept);
    } catch(const std::exception& e) {
        // Losing a backup is better than losing the settings themselves.
        g_logger.error(stdext::format("ConfigManager::save: no backup of '%s' made: %s", m_fileName, e.what()));
    }

    const std::string tempName = m_fileName + ".tmp";
    bool saved = false;
    try {
        saved = m_document->save(tempName);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("ConfigManager::save: emit failed: %s", e.what()));
    }

    const std::string target = realPathIn(m_writeDir, m_fileName);
    const std::string temporary = realPathIn(m_writeDir, tempName);
    if(saved) {
        flushToDisk(temporary);
        saved = g_resources.atomicRenameFile(temporary, target);
        if(!saved)
            g_logger.error(
                stdext::format("ConfigManager::save: atomic rename failed, original '%s' left intact", m_fileName));
    }
    if(!saved)
        std::remove(temporary.c_str());
    return saved;
}

void ConfigManager::set(const std::string& key, const std::string& value)
{
    if(refused(key))
        return;
    m_document->addChild(KRMLNode::create(key, storedValue(value)));
}

void ConfigManager::setList(const std::string& key, const std::vector<std::string>& items)
{
    if(refused(key))
        return;
    remove(key);
    if(items.empty())
        return;
    const KRMLNodePtr list = KRMLNode::create(key, true);
    for(const std::string& item : items)
        list->writeIn(storedValue(item));
    m_document->addChild(list);
}

std::string ConfigManager::get(const std::string& key) const
{
    const KRMLNodePtr entry = m_document->get(key);
    return entry ? entry->value<std::string>() : std::string();
}

std::vector<std::string> ConfigManager::getList(const std::string& key) const
{
    std::vector<std::string> items;
    if(const KRMLNodePtr entry = m_document->get(key))
        for(const KRMLNodePtr& item : entry->children())
            items.push_back(item->value<std::string>());
    return items;
}

bool ConfigManager::exists(const std::string& key) const
{
    return m_document->get(key) != nullptr;
}

void ConfigManager::remove(const std::string& key)
{
    if(const KRMLNodePtr entry = m_document->get(key))
        m_document->removeChild(entry);
}

void ConfigManager::setNode(const std::string& key, const KRMLNodePtr& node)
{
    if(!node || refused(key, node))
        return;
    remove(key);
    mergeNode(key, node);
}

void ConfigManager::mergeNode(const std::string& key, const KRMLNodePtr& node)
{
    if(!node || refused(key, node))
        return;
    const KRMLNodePtr copy = node->clone();
    copy->setTag(key);
    copy->setUnique(true);
    m_document->addChild(copy);
}

KRMLNodePtr ConfigManager::getNode(const std::string& key) const
{
    return m_document->get(key);
}

void ConfigManager::addHostAlias(const std::string& name, const std::string& alias)
{
    KRMLNode::addAlias(name, alias);
}

void ConfigManager::clear()
{
    m_document->clear();
}
