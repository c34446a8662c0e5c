#pragma once

#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <string>

#include <unistd.h>

// A fresh temporary folder for this process that the resource manager searches, where a target writes the files
// it feeds to a loader.
inline std::filesystem::path makeSearchedFolder(const std::string& target)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korin-fuzz-" + target + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    g_resources.init(program, {program}, "wynclient");
    g_resources.addSearchPath(path.string() + "/", false);
    return path;
}
