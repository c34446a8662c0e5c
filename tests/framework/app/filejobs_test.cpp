/*
 * Runs FileJobs on real files in a fresh temporary directory for each test: splitting and joining,
 * bzip2 and gzip decompression, patches and an MD5 job. Jobs begun by a Start call are followed
 * through a state getter, while the other calls are judged by the files they leave once they
 * return. Compressed inputs come from the bzip2 and gzip commands run through the shell, so both
 * must be installed. Failure tests look at the directory as well as the result, because a failed
 * job must not leave output that a caller could take for a good file.
 */
#include <framework/app/filejobs.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {
namespace fs = std::filesystem;

// TearDown deletes the directory while m_jobs is still alive, since members are destroyed only
// after it has run. A test that starts a background job should therefore wait for its end or stop
// it before returning.
class FileJobsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps test processes that run side by side out of each other's files.
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("korin_filejobs_" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    void write(const std::string& name, const std::string& content) const
    {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a job opens it. Earlier content under the same name is replaced.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) const
    {
        // A missing file reads as an empty string here, so tests that care about the difference
        // ask exists().
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    bool exists(const std::string& name) const { return fs::exists(path(name)); }
    // A fixed seed gives the same bytes on every run. Such data hardly compresses, which keeps the
    // compressed files large enough to cut in the middle.
    static std::string randomBytes(size_t size, unsigned seed)
    {
        std::mt19937 generator(seed);
        std::string bytes(size, '\0');
        for(char& byte : bytes)
            byte = static_cast<char>(generator());
        return bytes;
    }
    // Takes the getter of the job to watch, as each kind of job has its own state. It also returns
    // when 20 seconds have passed, so a job that hangs fails the caller's next check on the state
    // instead of blocking the run.
    void waitWhileRunning(int (FileJobs::*state)() const)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while((m_jobs.*state)() == FileJobs::Running && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    fs::path m_dir;
    FileJobs m_jobs;
};

TEST_F(FileJobsTest, SplitsIntoEqualPiecesWithTheRestInTheLastAndJoinsThemBack)
{
    write("whole", "0123456789");
    // Ten bytes in three pieces: 10 / 3 gives 3 bytes each, and the last piece takes the remaining
    // 4. Pieces are numbered from 1.
    ASSERT_TRUE(m_jobs.splitFile(path("whole"), path("piece"), 3));
    EXPECT_EQ(read("piece_1"), "012");
    EXPECT_EQ(read("piece_2"), "345");
    EXPECT_EQ(read("piece_3"), "6789");
    EXPECT_FALSE(exists("piece_4"));

    ASSERT_TRUE(m_jobs.joinFiles(path("piece"), path("joined"), 3));
    EXPECT_EQ(read("joined"), "0123456789");
}

TEST_F(FileJobsTest, RefusesSplitIntoNoPiecesOrOfAMissingFile)
{
    write("whole", "0123456789");
    EXPECT_FALSE(m_jobs.splitFile(path("whole"), path("piece"), 0));
    EXPECT_FALSE(m_jobs.splitFile(path("missing"), path("piece"), 2));
    EXPECT_FALSE(exists("piece_1"));
}

TEST_F(FileJobsTest, JoinStopsAtAMissingPieceKeepingWhatCameBefore)
{
    write("piece_1", "abc");
    // With piece 2 absent, piece 3 must not be appended, or the result would hide a gap.
    write("piece_3", "ghi");
    EXPECT_FALSE(m_jobs.joinFiles(path("piece"), path("joined"), 3));
    EXPECT_EQ(read("joined"), "abc");

    EXPECT_TRUE(m_jobs.joinFiles(path("piece"), path("none"), 0));
    EXPECT_EQ(read("none"), "");
}

TEST_F(FileJobsTest, DecompressesBzip2MadeByTheCommandLineTool)
{
    // The random part resists compression and the long run shrinks to almost nothing, so both
    // extremes pass through one stream. The output expected below is twice these 400000 bytes.
    const std::string content = randomBytes(100000, 1) + std::string(300000, 'x');
    write("data", content);
    // Two streams one after the other, as parallel compressors write them.
    ASSERT_EQ(std::system(("bzip2 -c " + path("data") + " > " + path("data.bz2") + " && bzip2 -c " + path("data") +
                           " >> " + path("data.bz2"))
                              .c_str()),
              0);
    m_jobs.decompressFile(path("data.bz2"), path("out"));
    EXPECT_EQ(read("out"), content + content);
}

TEST_F(FileJobsTest, FailedBzip2DecompressionLeavesNoOutput)
{
    write("data", std::string(200000, 'y'));
    ASSERT_EQ(std::system(("bzip2 -c " + path("data") + " > " + path("data.bz2")).c_str()), 0);
    const std::string compressed = read("data.bz2");
    const struct {
        const char* name;
        std::string content;
    } inputs[] = {
        {"empty", ""},
        {"plain", "not compressed at all"},
        {"truncated", compressed.substr(0, compressed.size() / 2)},
        {"trailing garbage", compressed + "garbage"},
    };
    for(const auto& input : inputs) {
        write("input", input.content);
        m_jobs.decompressFile(path("input"), path("out"));
        EXPECT_FALSE(exists("out")) << input.name;
    }
    m_jobs.decompressFile(path("missing"), path("out"));
    EXPECT_FALSE(exists("out"));
    for(const fs::directory_entry& entry : fs::directory_iterator(m_dir))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(FileJobsTest, PatchRoundTripReproducesTheNewFile)
{
    const std::string oldContent = randomBytes(200000, 2);
    std::string newContent = oldContent;
    // Putting 7 bytes in place of 50 moves all later content 43 bytes forward, so the patch has to
    // match data at shifted offsets. The appended bytes occur nowhere in the old file.
    newContent.replace(1000, 50, "changed");
    newContent += randomBytes(5000, 3);
    write("old", oldContent);
    write("new", newContent);
    m_jobs.createPatch(path("old"), path("new"), path("patch"));
    ASSERT_TRUE(exists("patch"));

    ASSERT_TRUE(m_jobs.applyPatch(path("old"), path("rebuilt"), path("patch")));
    EXPECT_EQ(read("rebuilt"), newContent);
}

TEST_F(FileJobsTest, ApplyRefusesWrongOldFileAndCorruptPatchWithoutWritingTheNewFile)
{
    write("old", randomBytes(50000, 4));
    write("new", randomBytes(50000, 5));
    m_jobs.createPatch(path("old"), path("new"), path("patch"));
    const std::string patch = read("patch");
    ASSERT_FALSE(patch.empty());

    write("short old", "too short");
    EXPECT_FALSE(m_jobs.applyPatch(path("short old"), path("rebuilt"), path("patch")));
    // The old file is the right one in the next call, so only the 10 missing bytes can cause the
    // refusal.
    write("patch", patch.substr(0, patch.size() - 10));
    EXPECT_FALSE(m_jobs.applyPatch(path("old"), path("rebuilt"), path("patch")));
    EXPECT_FALSE(m_jobs.applyPatch(path("old"), path("rebuilt"), path("missing")));
    EXPECT_FALSE(exists("rebuilt"));
}

TEST_F(FileJobsTest, CreatePatchOfAMissingFileLeavesNoPatch)
{
    write("new", "new");
    // A patch from an earlier run must go too, since its presence is what tells a caller that the
    // creation worked.
    write("patch", "stale");
    m_jobs.createPatch(path("missing"), path("new"), path("patch"));
    EXPECT_FALSE(exists("patch"));
}

TEST_F(FileJobsTest, StopCancelsARunningJobAndRefusesNewOnes)
{
    // 64 MiB gives the hash enough work to be still running when stop() is called.
    write("big", std::string(64 << 20, 'z'));
    ASSERT_TRUE(m_jobs.md5FileStart(path("big")));
    const auto started = std::chrono::steady_clock::now();
    m_jobs.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(m_jobs.md5FileState(), FileJobs::Failed);
    EXPECT_EQ(m_jobs.md5FileResult(), "");
    EXPECT_FALSE(m_jobs.md5FileStart(path("big")));
    write("data.gz", "x");
    EXPECT_FALSE(m_jobs.decompressGzipStart(path("data.gz"), path("out")));
}

TEST_F(FileJobsTest, GzipOutputAppearsOnlyOnSuccess)
{
    write("data", randomBytes(300000, 6));
    ASSERT_EQ(std::system(("gzip -c " + path("data") + " > " + path("data.gz")).c_str()), 0);
    const std::string compressed = read("data.gz");
    write("truncated.gz", compressed.substr(0, compressed.size() - 100));
    // Start accepts the damaged file; the failure shows only in the state, after nearly all of the
    // data has been decoded.
    ASSERT_TRUE(m_jobs.decompressGzipStart(path("truncated.gz"), path("out")));
    waitWhileRunning(&FileJobs::decompressGzipState);
    EXPECT_EQ(m_jobs.decompressGzipState(), FileJobs::Failed);
    EXPECT_FALSE(exists("out"));

    // The same object takes a new job once the failed one has ended.
    ASSERT_TRUE(m_jobs.decompressGzipStart(path("data.gz"), path("out")));
    waitWhileRunning(&FileJobs::decompressGzipState);
    EXPECT_EQ(m_jobs.decompressGzipState(), FileJobs::Done);
    EXPECT_DOUBLE_EQ(m_jobs.decompressGzipProgress(), 1.0);
    EXPECT_EQ(read("out"), read("data"));
}

}
