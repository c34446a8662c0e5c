/*
 * Runs the client as a separate process to check its background MD5 and gzip jobs. The fixture
 * fills a temporary directory with input files, a Lua script started there as init.lua drives the
 * jobs and writes report.txt, and the test compares that report and the output files with what it
 * expects. A job state is 0 when idle, 1 while running, 2 when complete and 3 when failed.
 */
#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace {
using namespace std::chrono_literals;

// Runs the jobs one after the other, polling each from the frame loop, and writes what it saw to report.txt.
const char* const JobsScript = R"(
local out = {}
local function say(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = tostring(select(i, ...)) end
    table.insert(out, table.concat(parts, ' '))
end

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then return step() end
    local file = io.open('report.txt', 'w')
    file:write(table.concat(out, '\n'), '\n')
    file:close()
    g_app.exit()
end

-- Polls until the job leaves the running state; steady: the progress stayed in 0..1 and never went back;
-- between: a poll saw it part way.
local function await(name, state, progress, after)
    local last, steady, between = 0, true, false
    local function poll()
        local p = progress()
        if p < last or p > 1 then steady = false end
        if p > 0 and p < 1 then between = true end
        last = p
        if state() == 1 then return g_dispatcher.scheduleEvent(poll, 1) end
        say(name, 'state', state(), 'steady', steady)
        if state() == 2 then say(name, 'complete', progress() == 1, 'between', between) end
        after()
        nextStep()
    end
    -- The dispatcher holds its callbacks weakly; a global keeps this one alive between polls.
    pollJob = poll
    poll()
end

-- A second start while the first runs is refused; only a large file is sure to be still running.
local function md5Job(name, path, large)
    table.insert(steps, function()
        say(name, 'start', g_app.md5_file_start(path))
        if large then say(name, 'again', g_app.md5_file_start(path), 'result', '[' .. g_app.md5_file_result() .. ']') end
        await(name, g_app.md5_file_state, g_app.md5_file_progress,
              function() say(name, 'result', g_app.md5_file_result()) end)
    end)
end

local function gzipJob(name, input, output)
    table.insert(steps, function()
        say(name, 'start', g_app.decompress_gzip_start(input, output))
        await(name, g_app.decompress_gzip_state, g_app.decompress_gzip_progress, function() end)
    end)
end

say('idle', g_app.md5_file_state(), g_app.md5_file_progress(), '[' .. g_app.md5_file_result() .. ']',
    g_app.decompress_gzip_state(), g_app.decompress_gzip_progress())
md5Job('md5-big', 'big.bin', true)
md5Job('md5-empty', 'empty.bin')
md5Job('md5-missing', 'missing.bin')
md5Job('md5-again', 'big.bin', true)
gzipJob('gzip-good', 'text.gz', 'text.out')
gzipJob('gzip-truncated', 'truncated.gz', 'truncated.out')
gzipJob('gzip-corrupt', 'corrupt.gz', 'corrupt.out')
gzipJob('gzip-plain', 'plain.gz', 'plain.out')
gzipJob('gzip-empty', 'empty.bin', 'empty.out')
gzipJob('gzip-missing', 'missing.gz', 'missing.out')
nextStep()
)";

// Returns what a shell command prints. A line longer than the buffer arrives in pieces that are
// joined again, and a pipe that cannot be opened gives an empty string.
std::string command(const std::string& line)
{
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    char buffer[256];
    while(pipe && fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    if(pipe)
        pclose(pipe);
    return output;
}

std::string md5sum(const std::string& path)
{
    // md5sum prints the 32 hex digits first and the file name after them. This gives a digest that
    // does not depend on the client's own code.
    return command("md5sum '" + path + "'").substr(0, 32);
}

class FileJobsLuaTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_work.write("dev.mode", "korin developer");
        // The fixed seed makes the input files the same in every run.
        std::mt19937 generator(7);
        // Large enough for the poll to see the MD5 job part way through.
        std::string block(1 << 20, '\0');
        for(char& byte : block)
            byte = static_cast<char>(generator());
        std::string big;
        // 64 blocks of 1 MiB, each led by its number, so the blocks are not plain repeats.
        for(int i = 0; i < 64; ++i)
            big += std::to_string(i) + block;
        m_work.write("big.bin", big);
        m_work.write("empty.bin", "");

        // Repeats lie beyond the reach of gzip's window, so each block compresses like fresh text.
        std::string letters(1 << 20, '\0');
        // Sixteen letters carry four bits each, so gzip shrinks the text to roughly half and
        // leaves a file of some 12 MiB to unpack.
        for(char& letter : letters)
            letter = static_cast<char>('a' + generator() % 16);
        std::string text;
        for(int i = 0; i < 24; ++i)
            text += std::to_string(i) + letters;
        m_work.write("text", text);
        // The -k option keeps the input file, which the test later compares with the unpacked
        // output.
        EXPECT_EQ(std::system(("gzip -k '" + m_work.file("text") + "'").c_str()), 0);
        const std::string compressed = m_work.read("text.gz");
        // The first two thirds hold a proper header and good data, so the job starts and fails
        // only when the data runs out.
        m_work.write("truncated.gz", compressed.substr(0, compressed.size() * 2 / 3));
        std::string corrupt = compressed;
        // Inverting the bits changes every one of the 64 bytes for sure, where random values could
        // match the old ones. They sit in the middle, so the job fails after it has started.
        for(size_t i = compressed.size() / 2; i < compressed.size() / 2 + 64; ++i)
            corrupt[i] = static_cast<char>(~corrupt[i]);
        m_work.write("corrupt.gz", corrupt);
        m_work.write("plain.gz", "this was never compressed");
    }

    // The script must write report.txt itself and then leave through g_app.exit(), since the
    // report is read only once the process has ended.
    std::vector<std::string> runScript(const char* script)
    {
        m_work.write("init.lua", script);
        KorinProcess client(m_work.path());
        // No status after 60 seconds, an end by signal and a nonzero exit code all fail the test,
        // with the client's output as the message.
        const std::optional<int> status = client.waitForExit(60s);
        const std::string out = m_work.read("out.txt");
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
        return lines(m_work.read("report.txt"));
    }

    TempDir m_work;
};

TEST_F(FileJobsLuaTest, JobsReportStatesProgressAndResults)
{
    // The script queues its jobs as steps, and a step begins only when the one before has left the
    // running state. It polls every millisecond. "steady" means that the progress stayed within
    // 0..1 and never fell, and "between" that some poll saw it part way.
    const std::vector<std::string> report = runScript(JobsScript);
    const std::string bigDigest = md5sum(m_work.file("big.bin"));
    // The gzip jobs for an empty or missing file are refused at the start, while plain text is
    // accepted and fails later; all three end in state 3. The missing MD5 file comes right after a
    // finished job, so its blank result shows that the old digest is gone. The second run on
    // big.bin shows that a failure does not block later jobs.
    const std::vector<std::string> expected = {
        "idle 0 0 [] 0 0",
        "md5-big start true",
        "md5-big again false result []",
        "md5-big state 2 steady true",
        "md5-big complete true between true",
        "md5-big result " + bigDigest,
        "md5-empty start true",
        // Nothing to read: the progress of an empty file stays 0.
        "md5-empty state 2 steady true",
        "md5-empty complete false between false",
        "md5-empty result " + md5sum(m_work.file("empty.bin")),
        "md5-missing start false",
        "md5-missing state 3 steady true",
        "md5-missing result ",
        "md5-again start true",
        "md5-again again false result []",
        "md5-again state 2 steady true",
        "md5-again complete true between true",
        "md5-again result " + bigDigest,
        "gzip-good start true",
        "gzip-good state 2 steady true",
        "gzip-good complete true between true",
        "gzip-truncated start true",
        "gzip-truncated state 3 steady true",
        "gzip-corrupt start true",
        "gzip-corrupt state 3 steady true",
        "gzip-plain start true",
        "gzip-plain state 3 steady true",
        "gzip-empty start false",
        "gzip-empty state 3 steady true",
        "gzip-missing start false",
        "gzip-missing state 3 steady true",
    };
    EXPECT_EQ(report, expected) << m_work.read("out.txt");
    // State 2 says only that the job finished; this proves that the unpacked bytes are right.
    EXPECT_EQ(m_work.read("text.out"), m_work.read("text"));
    // A failed job must leave no partial output, which a later reader could mistake for the whole
    // file.
    for(const char* failed : {"truncated.out", "corrupt.out", "plain.out", "empty.out", "missing.out"})
        EXPECT_FALSE(std::filesystem::exists(m_work.file(failed))) << failed;
}

TEST_F(FileJobsLuaTest, ShutdownEndsRunningJobs)
{
    // Starts one job of each kind and exits without polling either. The report is closed before
    // the exit, so it is complete even though the jobs are not.
    const std::vector<std::string> report = runScript(R"(
        local f = io.open('report.txt', 'w')
        f:write(tostring(g_app.md5_file_start('big.bin')), ' ', tostring(g_app.decompress_gzip_start('text.gz', 'text.out')), '\n')
        f:close()
        g_app.exit()
    )");
    // Both starts succeed, so an MD5 job and a gzip job can run side by side. Only a second job of
    // the same kind is refused.
    EXPECT_EQ(report, std::vector<std::string>{"true true"});
    // The unpacking was cut short by the exit, so no output file may remain.
    EXPECT_FALSE(std::filesystem::exists(m_work.file("text.out")));
}

}
