#pragma once

#include <framework/core/vfstest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// A started virtual file system whose write directory is "user" below the test's temporary root.
class ConfigTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    }

    // The names in the write directory's backups folder, sorted.
    std::vector<std::string> backupNames() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for(const auto& entry : std::filesystem::directory_iterator(m_root / "user" / "backups", error))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    std::vector<std::string> backupNamesWith(const std::string& part) const
    {
        std::vector<std::string> names = backupNames();
        std::erase_if(names, [&](const std::string& name) { return name.find(part) == std::string::npos; });
        return names;
    }
};
