#include <framework/core/resourcemanager.h>

#include <framework/core/logger.h>
#include <framework/platform/platform.h>
#include <framework/util/stdext/format.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

ResourceManager g_resources;

namespace {

const std::string WorkDirOption = "--work-dir=";

std::string withTrailingSlash(std::string path)
{
    if(path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path;
}

std::string programFolder(const std::string& programPath)
{
    std::filesystem::path program = programPath;
    std::error_code error;
    if(!program.has_parent_path())
        program = std::filesystem::read_symlink("/proc/self/exe", error);
    if(error)
        return {};
    program = std::filesystem::absolute(program, error).lexically_normal();
    if(error)
        return {};
    return withTrailingSlash(program.parent_path().string());
}

}

void ResourceManager::init(const std::string& programPath, const std::vector<std::string>& startupArguments,
                           const std::string& compactName)
{
    m_baseDir = programFolder(programPath);
    m_startupArguments = startupArguments;
    m_compactName = compactName;
}

void ResourceManager::terminate()
{
    m_workDir.clear();
    m_baseDir.clear();
    m_compactName.clear();
    m_startupArguments.clear();
}

bool ResourceManager::discoverWorkDir(const std::string& markerFile)
{
    for(const std::string& candidate : workDirCandidates()) {
        std::error_code error;
        if(!std::filesystem::exists(candidate + markerFile, error))
            continue;

        g_logger.debug(stdext::format("Found work dir at '%s'", candidate));
        if(chdir(candidate.c_str()) != 0) {
            // The remaining candidates are not tried: the folder that holds the marker is the work directory.
            g_logger.error(stdext::format("Unable to set work directory '%s' (error %u)", candidate,
                                          static_cast<unsigned>(errno)));
            return false;
        }
        m_workDir = candidate;
        return true;
    }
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
            const auto absolute = std::filesystem::absolute(directory, error);
            if(!directory.empty() && !error)
                candidates.push_back(withTrailingSlash(absolute.string()));
            break;
        }
    }
    candidates.push_back(g_platform.getCurrentDir());
    if(!m_baseDir.empty()) {
        candidates.push_back(m_baseDir);
        candidates.push_back(m_baseDir + "../");
        if(!m_compactName.empty())
            candidates.push_back(m_baseDir + "../share/" + m_compactName + "/");
    }
    return candidates;
}
