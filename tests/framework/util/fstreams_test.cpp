/*
 * Exercises the stdext file streams and u8fopen on real files, looking at content, permission bits
 * and open descriptors. The fixture gives each test its own temporary directory, and its plain std
 * streams prepare and inspect files independently of the streams under test. Descriptor checks
 * read /proc/self/fd, so they need a system that provides it. Output must be closed by scope end,
 * destroy() or a reopen before its content is read back.
 */
#include <framework/util/stdext/fstreams.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::size_t openDescriptorCount()
{
    // The directory iterator holds a descriptor of its own and is counted too. That adds the same
    // amount to each call, so only differences between calls mean something.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

class FileStreams : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and test name keep tests running side by side out of each other's
        // directory.
        m_dir = fs::temp_directory_path() / ("korin-fstreams-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void write(const std::string& path, const std::string& content)
    {
        // The temporary stream closes at the end of the statement, so the content is in the file
        // on return.
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

TEST_F(FileStreams, ReadsFileWithNonAsciiName)
{
    const std::string file = path("Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x82\xAC.txt");
    write(file, "first line\nsecond");

    stdext::u8ifstream in(file);
    ASSERT_TRUE(in.is_open());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "first line");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "second");
}

TEST_F(FileStreams, FailsToReadMissingFile)
{
    stdext::u8ifstream in(path("missing.txt"));
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(fs::exists(path("missing.txt")));
}

TEST_F(FileStreams, ReportsSizeAsPositionWhenOpenedAtEnd)
{
    const std::string file = path("sized.bin");
    write(file, std::string(1234, 'x'));
    stdext::u8ifstream in(file, std::ios::in | std::ios::binary | std::ios::ate);
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(in.tellg(), std::streampos(1234));
}

TEST_F(FileStreams, CreatesMissingFileForOwnerOnly)
{
    const std::string file = path("\xC3\xA9t\xC3\xA9.txt");
    {
        stdext::u8ofstream out(file);
        ASSERT_TRUE(out.is_open());
        out << "created";
    }
    EXPECT_EQ(read(file), "created");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 0177 covers owner execute and all group and other bits: 0600 gives 0, while 0644 would give
    // 044.
    EXPECT_EQ(info.st_mode & 0177, 0u);
    EXPECT_EQ(info.st_mode & S_IRUSR, unsigned(S_IRUSR));
}

TEST_F(FileStreams, TruncatesOrAppendsExistingFile)
{
    struct Case {
        std::ios::openmode mode;
        std::string expected;
    };
    const Case cases[] = {
        {std::ios::out, "new"},
        {std::ios::out | std::ios::binary, "new"},
        {std::ios::out | std::ios::app, "old content\nnew"},
        {std::ios::app | std::ios::binary, "old content\nnew"},
    };
    for(const auto& c : cases) {
        const std::string file = path("existing.txt");
        // Each case starts from the old content again, so an earlier case cannot affect the next.
        write(file, "old content\n");
        stdext::u8ofstream out(file, c.mode);
        ASSERT_TRUE(out.is_open());
        out << "new";
        out.destroy();
        EXPECT_FALSE(out.is_open());
        EXPECT_EQ(read(file), c.expected) << c.mode;
    }
}

TEST_F(FileStreams, ReopeningInputClosesFirstFile)
{
    write(path("a.txt"), "A");
    write(path("b.txt"), "B");
    // Taken after write() has closed its files, so that only the stream below changes the count.
    const std::size_t before = openDescriptorCount();

    stdext::u8ifstream in(path("a.txt"));
    ASSERT_TRUE(in.is_open());
    in.open(path("b.txt"));
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(openDescriptorCount(), before + 1);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "B");

    // A failed reopen still gives up the file that was open before.
    in.open(path("missing.txt"));
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FileStreams, ReopeningOutputFlushesAndClosesFirstFile)
{
    const std::size_t before = openDescriptorCount();
    stdext::u8ofstream out(path("a.txt"));
    out << "to a";
    out.open(path("b.txt"));
    out << "to b";
    EXPECT_EQ(openDescriptorCount(), before + 1);
    // No flush was asked for: opening b.txt has to write out the buffered text.
    EXPECT_EQ(read(path("a.txt")), "to a");
    out.destroy();
    EXPECT_EQ(read(path("b.txt")), "to b");
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FileStreams, FopensUtf8PathCloseOnExec)
{
    const std::string file = path("\xE6\x97\xA5\xE6\x9C\xAC.bin");
    write(file, "data");

    FILE* handle = stdext::u8fopen(file, "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(::fcntl(::fileno(handle), F_GETFD) & FD_CLOEXEC, 0);
    // Zero filling leaves a terminator after the four bytes read, which EXPECT_STREQ needs.
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), handle), 4u);
    EXPECT_STREQ(buffer, "data");
    std::fclose(handle);

    EXPECT_EQ(stdext::u8fopen(path("missing.bin"), "rb"), nullptr);
}

TEST_F(FileStreams, OpensStreamDescriptorsCloseOnExec)
{
    write(path("a.txt"), "A");
    stdext::u8ifstream in(path("a.txt"));
    ASSERT_TRUE(in.is_open());
    stdext::u8ofstream out(path("b.txt"));
    ASSERT_TRUE(out.is_open());
    // Any descriptor left inheritable by a child would show here.
    int checked = 0;
    for(const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        // Skips descriptors such as the iterator's own. The links hold resolved paths, so the
        // match needs a temporary directory reached without symbolic links.
        if(target.parent_path() != m_dir)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
        ++checked;
    }
    // Guards against a loop that matched nothing and so checked nothing.
    EXPECT_EQ(checked, 2);
}

}
