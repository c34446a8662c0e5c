#pragma once

#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

// A temporary folder of this process that the resource manager searches, for the files a benchmark generates and
// loads through it; the caller removes it. Empty when the resource manager refuses it.
inline std::filesystem::path makeSearchedFolder(const std::string& name)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korin-bench-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    g_resources.init(program, {program}, "wynclient");
    if(!g_resources.addSearchPath(path.string() + "/", false))
        return {};
    return path;
}

// Stored as shipped files are: the cipher over 20 bytes of the packer's choosing and the content.
inline void putStored(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream(folder / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
}
