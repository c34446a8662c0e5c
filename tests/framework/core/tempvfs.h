/*
 * Lets stream tests work on PhysicsFS directly, without the resource manager. The fixture mounts a
 * temporary folder, opens streams on it and reaches the same files from outside through plain disk
 * access, so both views can be compared. The free functions at the end serve streams built from a
 * byte string.
 */
#pragma once

#include <framework/core/filestream.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// A temporary folder that is both the virtual file system's write directory and its only search-path entry,
// so streams can be made straight from PhysicsFS handles, as the resource manager makes them.
class TempVfs : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("korin-vfs-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        mount();
    }

    void TearDown() override
    {
        // A test may have shut PhysicsFS down itself, so this is checked first.
        if(PHYSFS_isInit())
            PHYSFS_deinit();
        std::filesystem::remove_all(m_dir);
    }

    // Can be called again after a test has shut PhysicsFS down; initialisation is skipped when it
    // is still running.
    void mount()
    {
        ASSERT_TRUE(PHYSFS_isInit() || PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.c_str()));
        ASSERT_TRUE(PHYSFS_mount(m_dir.c_str(), "/", 0));
    }

    FileStreamPtr openRead(const std::string& name)
    {
        PHYSFS_File* file = PHYSFS_openRead(name.c_str());
        EXPECT_NE(file, nullptr) << name;
        return FileStreamPtr(new FileStream(name, file, false));
    }
    FileStreamPtr openWrite(const std::string& name)
    {
        PHYSFS_File* file = PHYSFS_openWrite(name.c_str());
        EXPECT_NE(file, nullptr) << name;
        return FileStreamPtr(new FileStream(name, file, true));
    }

    // Shows only what has reached the disk. A missing file gives an empty string, like an empty
    // one.
    std::string diskBytes(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void putDiskBytes(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path m_dir;
};

inline FileStreamPtr memoryStream(const std::string& bytes)
{
    return FileStreamPtr(new FileStream("memory.bin", bytes));
}

// Everything a stream in caching mode holds.
inline std::string cachedBytes(const FileStreamPtr& stream)
{
    // Moves the stream's position, so a caller in the middle of reading must seek back.
    stream->seek(0);
    std::string bytes(stream->size(), '\0');
    stream->read(bytes.data(), 1, stream->size());
    return bytes;
}
