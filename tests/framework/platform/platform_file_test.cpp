/*
 * Checks the file and folder calls of g_platform against the real file system. Each file test
 * builds its own files in a fresh folder, makes a platform call and then looks at the disk itself,
 * so a call that returns true without doing its work is caught. Failures are expected as false or
 * 0. The folder tests change the environment and the working directory, which belong to the whole
 * process, and put them back.
 */
#include <framework/platform/platform.h>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class PlatformFileTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(PlatformFileTest, FileExistsOnlyForFiles)
{
    writeText(m_dir.file("a.txt"), "a");
    EXPECT_TRUE(g_platform.fileExists(m_dir.file("a.txt")));
    EXPECT_FALSE(g_platform.fileExists(m_dir.path().string()));
    EXPECT_FALSE(g_platform.fileExists(m_dir.file("missing.txt")));
}

TEST_F(PlatformFileTest, RenameNeverReplacesTarget)
{
    writeText(m_dir.file("from"), "moved");
    ASSERT_TRUE(g_platform.renameFile(m_dir.file("from"), m_dir.file("to")));
    EXPECT_FALSE(g_platform.fileExists(m_dir.file("from")));
    EXPECT_EQ(readText(m_dir.file("to")), "moved");

    // The target exists by now. POSIX rename() would silently replace it, so the refusal has to
    // leave both files as they were.
    writeText(m_dir.file("other"), "other");
    EXPECT_FALSE(g_platform.renameFile(m_dir.file("other"), m_dir.file("to")));
    EXPECT_EQ(readText(m_dir.file("to")), "moved");
    EXPECT_EQ(readText(m_dir.file("other")), "other");

    EXPECT_FALSE(g_platform.renameFile(m_dir.file("missing"), m_dir.file("new")));
}

TEST_F(PlatformFileTest, CopyReplacesTarget)
{
    writeText(m_dir.file("from"), "new content");
    writeText(m_dir.file("to"), "old");
    ASSERT_TRUE(g_platform.copyFile(m_dir.file("from"), m_dir.file("to")));
    EXPECT_EQ(readText(m_dir.file("to")), "new content");
    EXPECT_EQ(readText(m_dir.file("from")), "new content");
    EXPECT_FALSE(g_platform.copyFile(m_dir.file("missing"), m_dir.file("to")));
}

TEST_F(PlatformFileTest, RemovesFilesButNotFolders)
{
    writeText(m_dir.file("a"), "a");
    std::filesystem::create_directory(m_dir.path() / "sub");
    EXPECT_TRUE(g_platform.removeFile(m_dir.file("a")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("a")));
    EXPECT_FALSE(g_platform.removeFile(m_dir.file("a")));
    // The folder is empty, and C's remove() would delete it: false here means that folders are
    // refused as such.
    EXPECT_FALSE(g_platform.removeFile(m_dir.file("sub")));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("sub")));
}

TEST_F(PlatformFileTest, ModificationTimeCountsHundredNanosecondsSince1601)
{
    writeText(m_dir.file("a"), "a");
    // The first entry, the access time, is left alone; the second sets the modification time to
    // 1000000000 s and 1234500 ns after 1970.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 1234500}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_dir.file("a").c_str(), times, 0), 0);
    // 11644473600 seconds lie between 1601 and 1970. Seconds times 10000000 give ticks of 100 ns,
    // and the 1234500 ns add 12345 of them.
    EXPECT_EQ(g_platform.getFileModificationTime(m_dir.file("a")), (1000000000LL + 11644473600LL) * 10000000LL + 12345);
    EXPECT_EQ(g_platform.getFileModificationTime(m_dir.file("missing")), 0);
}

TEST(PlatformFolderTest, TempPathFollowsTmpdirWithOneTrailingSlash)
{
    // Taken before the first setenv. TempDir finds its parent folder through TMPDIR, so later
    // tests depend on the old value coming back.
    ScopedEnv saved("TMPDIR");
    setenv("TMPDIR", "/var/tmp/korin", 1);
    EXPECT_EQ(g_platform.getTempPath(), "/var/tmp/korin/");
    setenv("TMPDIR", "/var/tmp/korin/", 1);
    EXPECT_EQ(g_platform.getTempPath(), "/var/tmp/korin/");
    unsetenv("TMPDIR");
    EXPECT_EQ(g_platform.getTempPath(), "/tmp/");
}

TEST(PlatformFolderTest, CurrentDirEndsWithOneSlash)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string current = g_platform.getCurrentDir();
    // Switched back before the check, so that the folder is no longer the current one when TempDir
    // removes it.
    std::filesystem::current_path(previous);
    // The system reports the current folder with symbolic links resolved, hence canonical.
    EXPECT_EQ(current, std::filesystem::canonical(dir.path()).string() + "/");
}

}
