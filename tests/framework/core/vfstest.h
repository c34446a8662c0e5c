#pragma once

#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// A fresh temporary folder and a started virtual file system (g_resources) for each test; the current
// directory, the script folder and the file system are put back afterwards.
class VfsTest : public testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        m_savedCurrentDir = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("korin-vfs-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_root);
        g_resources.init(programPath(), {programPath()}, "wynclient");
    }

    void TearDown() override
    {
        g_resources.terminate();
        g_resources.setScriptFolderProvider(nullptr);
        std::filesystem::current_path(m_savedCurrentDir);
        std::filesystem::remove_all(m_root);
    }

    static std::string programPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

    // A folder below the root with its trailing "/", created when missing.
    std::string dir(const std::string& relative) const
    {
        std::filesystem::create_directories(m_root / relative);
        return (m_root / relative).string() + "/";
    }
    void put(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(m_root / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(m_root / relative); }

    // A shipped resource file: the cipher over 20 bytes of the packer's choosing and the content.
    static std::string sealed(const std::string& content) { return g_crypt.__encrypt(std::string(20, 'Z') + content); }

    // A ZIP archive of everything in a folder below the root, made by the zip program.
    void zip(const std::string& archive, const std::string& folder) const
    {
        std::filesystem::create_directories((m_root / archive).parent_path());
        const std::string command =
            "cd '" + (m_root / folder).string() + "' && zip -q -r '" + (m_root / archive).string() + "' .";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    void runInScriptFolder(const std::string& folder)
    {
        g_resources.setScriptFolderProvider([folder] { return folder; });
    }

    std::filesystem::path m_root;
    std::filesystem::path m_savedCurrentDir;
};
