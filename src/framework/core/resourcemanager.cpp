#include <framework/core/resourcemanager.h>

#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/platform/platform.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <boost/algorithm/string/join.hpp>
#include <physfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// SHA-256 of the pass text developers put into dev.mode; a build may choose its own.
#ifndef KORIN_DEV_MODE_DIGEST
#define KORIN_DEV_MODE_DIGEST "06eb5b87820af80aef36a586f894ed2eb90a0baa606d560f01329810ea05beba"
#endif

ResourceManager g_resources;

namespace fs = std::filesystem;

namespace {

const std::string WorkDirOption = "--work-dir=";
const std::string DevModeFile = "dev.mode";
// Files of the write directory that older versions left in the work directory.
const char* const StrayUserFiles[] = {"config.krml", "config.krml.tmp", "minimap.krmm", "minimap.krmm.tmp"};

std::string withTrailingSlash(std::string path)
{
    if(path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path;
}

// Texts can name one folder in many ways (trailing separators, "..", links), so folders are compared by
// what they are. A folder that cannot be examined counts as the same: that only ever keeps files in place.
bool isSameFolder(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    if(stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0)
        return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string localStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "19700101_000000";
    if(localtime_r(&now, &local))
        std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
    return text;
}

// Moves a file, copying it across file systems; the source stays unless the copy is complete.
bool moveFile(const fs::path& from, const fs::path& to, std::error_code& error)
{
    fs::rename(from, to, error);
    if(error.value() != EXDEV)
        return !error;
    error.clear();
    return fs::copy_file(from, to, error) && fs::remove(from, error);
}

// Creates the folder and its missing parents, private to the user as the data folder rules ask.
std::error_code makeUserFolders(const fs::path& folder)
{
    fs::path partial;
    for(const fs::path& part : folder) {
        partial /= part;
        if(mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return {errno, std::generic_category()};
    }
    if(!fs::is_directory(folder))
        return std::make_error_code(std::errc::not_a_directory);
    return {};
}

}

std::string ResourceManager::lastVfsError()
{
    const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    const char* text = code == PHYSFS_ERR_OK ? nullptr : PHYSFS_getErrorByCode(code);
    return text ? text : "";
}

void ResourceManager::init(const std::string& programPath, const std::vector<std::string>& startupArguments,
                           const std::string& compactName)
{
    PHYSFS_init(programPath.empty() ? nullptr : programPath.c_str());
    PHYSFS_permitSymbolicLinks(1);
    m_startupArguments = startupArguments;
    m_compactName = compactName;
}

void ResourceManager::terminate()
{
    PHYSFS_deinit();
    m_workDir.clear();
    m_writeDir.clear();
    m_searchPaths.clear();
    m_devMode = false;
    m_devModeOffReason.clear();
    m_startupArguments.clear();
    m_compactName.clear();
}

bool ResourceManager::discoverWorkDir(const std::string& markerFile)
{
    const std::vector<std::string> candidates = workDirCandidates();
    for(const std::string& candidate : candidates) {
        if(!PHYSFS_mount(candidate.c_str(), nullptr, 0))
            continue;
        if(!PHYSFS_exists(markerFile.c_str())) {
            PHYSFS_unmount(candidate.c_str());
            continue;
        }

        g_logger.debug(stdext::format("Found work dir at '%s'", candidate));
        m_workDir = candidate;
        if(chdir(candidate.c_str()) != 0) {
            // The remaining candidates are not tried: the folder that holds the marker is the work directory.
            g_logger.error(stdext::format("Unable to set work directory '%s' (error %u)", candidate,
                                          static_cast<unsigned>(errno)));
            m_workDir.clear();
            PHYSFS_unmount(candidate.c_str());
            return false;
        }
        detectDevMode(candidate);
        return true;
    }
    g_logger.error(stdext::format("No work directory: none of '%s' holds %s. Start the program with %s<the folder "
                                  "that holds %s>.",
                                  boost::algorithm::join(candidates, "', '"), markerFile, WorkDirOption, markerFile));
    return false;
}

std::vector<std::string> ResourceManager::workDirCandidates() const
{
    std::vector<std::string> candidates;
    for(const std::string& argument : m_startupArguments) {
        if(argument.starts_with(WorkDirOption)) {
            const std::string directory = argument.substr(WorkDirOption.size());
            // A relative option is taken from the current directory now: once the work directory becomes
            // current, a relative name would point somewhere else.
            std::error_code error;
            const fs::path absolute = fs::absolute(directory, error);
            if(!directory.empty() && !error)
                candidates.push_back(withTrailingSlash(absolute.string()));
            break;
        }
    }
    candidates.push_back(g_platform.getCurrentDir());
    const std::string baseDir = getBaseDir();
    if(!baseDir.empty()) {
        candidates.push_back(baseDir);
        candidates.push_back(baseDir + "../");
        if(!m_compactName.empty())
            candidates.push_back(baseDir + "../share/" + m_compactName + "/");
    }
    return candidates;
}

void ResourceManager::detectDevMode(const std::string& directory)
{
    m_devModeOffReason.clear();
    const std::string path = directory + DevModeFile;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if(!file) {
        m_devModeOffReason = stdext::format("the work directory has no %s pass file ('%s')", DevModeFile, path);
        return;
    }
    char buffer[256] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, file);
    std::fclose(file);

    std::string pass(buffer, length);
    // Editors add line ends and blanks; anything else is part of the pass text.
    while(!pass.empty() && (pass.back() == '\n' || pass.back() == '\r' || pass.back() == ' '))
        pass.pop_back();
    if(g_crypt.sha256Encode(pass, false) != KORIN_DEV_MODE_DIGEST) {
        m_devModeOffReason = stdext::format("the pass in '%s' does not match this build's", path);
        return;
    }
    m_devMode = true;
    g_logger.info("[ResourceManager] Dev mode active.");
}

bool ResourceManager::addSearchPath(const std::string& path, bool atFront)
{
    const int append = atFront ? 0 : 1;
    std::string mounted = path;
    bool added = PHYSFS_mount(path.c_str(), nullptr, append) != 0;
    const PHYSFS_ErrorCode error = PHYSFS_getLastErrorCode();
    // A name relative to a folder already in the search path (a mods folder beside the game).
    for(auto it = m_searchPaths.begin(); !added && it != m_searchPaths.end(); ++it) {
        mounted = *it + path;
        added = PHYSFS_mount(mounted.c_str(), nullptr, append) != 0;
    }
    if(!added) {
        // Why the path itself did not mount says more than why the guesses did not.
        PHYSFS_setErrorCode(error);
        return false;
    }
    if(atFront)
        m_searchPaths.push_front(mounted);
    else
        m_searchPaths.push_back(mounted);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    if(!PHYSFS_unmount(path.c_str()))
        return false;
    if(const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path); it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

void ResourceManager::searchAndAddPackages(const std::string& folder, const std::string& extension)
{
    const std::string virtualFolder = resolvePath(folder);
    // Every mount sits at the root, so the folder lies at the same place below the real directory.
    std::string realFolder = getRealDir(virtualFolder);
    while(!realFolder.empty() && realFolder.back() == '/')
        realFolder.pop_back();
    realFolder += virtualFolder;
    if(realFolder.back() != '/')
        realFolder += '/';

    const std::list<std::string> names = listDirectoryFiles(virtualFolder);
    for(auto it = names.rbegin(); it != names.rend(); ++it) {
        if(!stdext::ends_with(*it, extension))
            continue;
        const std::string archive = realFolder + *it;
        if(!addSearchPath(archive, true))
            g_logger.error(stdext::format("Unable to read package '%s': %s", archive, lastVfsError()));
    }
}

bool ResourceManager::switchWriteDir(const std::string& directory, std::string& error) const
{
    const std::string previous = getCurrentWriteDir();
    if(PHYSFS_setWriteDir(directory.c_str()))
        return true;
    error = lastVfsError();
    // The file system lets go of the old write directory before it tries the new one.
    PHYSFS_setWriteDir(previous.empty() ? nullptr : previous.c_str());
    return false;
}

bool ResourceManager::setWriteDir(const std::string& directory, bool)
{
    if(std::string error; !switchWriteDir(directory, error)) {
        g_logger.error(stdext::format("Unable to set write directory '%s': %s", directory, error));
        return false;
    }
    if(!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = directory;
    if(!addSearchPath(directory, false))
        g_logger.error(stdext::format("Unable to add write '%s' directory to search path", directory));

    if(!m_workDir.empty() && !isSameFolder(m_workDir, directory))
        setAsideStrayUserFiles();
    return true;
}

void ResourceManager::setAsideStrayUserFiles() const
{
    const fs::path backups = fs::path(m_writeDir) / "backups";
    for(const char* name : StrayUserFiles) {
        const fs::path stray = fs::path(m_workDir) / name;
        std::error_code error;
        if(!fs::is_regular_file(stray, error))
            continue;
        // Kept out of the rotating backups, whose names begin with the file's own name.
        const std::string stamp = localStamp();
        fs::path target = backups / ("stray." + std::string(name) + "." + stamp);
        for(int n = 1; fs::exists(target, error); ++n)
            target = backups / stdext::format("stray.%s.%s_%d", name, stamp, n);

        fs::create_directories(backups, error);
        if(moveFile(stray, target, error))
            g_logger.warning(
                stdext::format("[Resources] moved stray '%s' from the work directory to '%s'", name, target.string()));
        else
            g_logger.warning(stdext::format("[Resources] unable to move stray '%s' from the work directory: %s", name,
                                            error.message()));
    }
}

bool ResourceManager::setWriteDir_v2(const std::string& directory)
{
    if(std::string error; !switchWriteDir(directory, error)) {
        g_logger.error(stdext::format("setWriteDir_v2() -> Unable to set write directory '%s': %s", directory, error));
        return false;
    }
    m_writeDir = directory;
    return true;
}

bool ResourceManager::setupUserWriteDir(const std::string& folderName)
{
    const std::string dataDir = getUserDataDir();
    const std::string target = dataDir + folderName;
    if(dataDir.empty()) {
        g_logger.error(stdext::format("Unable to create write directory '%s': no home folder", target));
        return false;
    }
    if(std::string ignored; !switchWriteDir(target, ignored)) {
        if(const std::error_code error = makeUserFolders(target)) {
            g_logger.error(stdext::format("Unable to create write directory '%s': %s", target, error.message()));
            return false;
        }
    }
    return setWriteDir(target);
}

std::string ResourceManager::getCurrentWriteDir() const
{
    const char* directory = PHYSFS_getWriteDir();
    return directory ? directory : "";
}

std::string ResourceManager::getBaseDir() const
{
    const char* directory = PHYSFS_getBaseDir();
    return directory ? directory : "";
}

std::string ResourceManager::getUserDir() const
{
    const char* home = std::getenv("HOME");
    if(!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return home && *home ? withTrailingSlash(home) : "";
}

std::string ResourceManager::getUserDataDir() const
{
    // A relative value is invalid by the data folder rules and is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if(dataHome && dataHome[0] == '/')
        return withTrailingSlash(dataHome);
    const std::string home = getUserDir();
    return home.empty() ? "" : home + ".local/share/";
}

std::string ResourceManager::resolvePath(const std::string& path) const
{
    std::string resolved = path;
    if(!path.starts_with('/'))
        resolved = "/" + (m_scriptFolder ? m_scriptFolder() : std::string()) + "/" + path;
    stdext::replace_all(resolved, "//", "/");
    return resolved;
}

bool ResourceManager::isFileType(const std::string& name, const std::string& type) const
{
    return stdext::ends_with(name, "." + type);
}

std::string ResourceManager::guessFilePath(const std::string& name, const std::string& type) const
{
    return isFileType(name, type) ? name : name + "." + type;
}

std::string ResourceManager::getRealDir(const std::string& path) const
{
    const char* directory = PHYSFS_getRealDir(resolvePath(path).c_str());
    return directory ? directory : "";
}

std::string ResourceManager::getRealPath(const std::string& path) const
{
    // The resolved name: a script's relative name lies below its own folder, not below the root.
    std::string realDir = getRealDir(path);
    while(!realDir.empty() && realDir.back() == '/')
        realDir.pop_back();
    return realDir + resolvePath(path);
}
