// The real program, copied into a folder with generated launchers. None of them can run here (no handler for
// Windows programs is registered), so the start-failure message shows which one the stub chose.
#include "launcherimage.h"

#include <startstub/startstub.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Runs a copy of the real stub as a child process beside launchers made for each test, then
// compares its exit code and everything it printed with the expected message. writeLauncher fills
// a temporary folder, runProgram copies the stub into it, starts it and collects a Result, and the
// tests check that Result. The launchers must be in place before runProgram is called, since the
// stub looks for them as it runs.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the stub could not be spawned, ran past the deadline or was ended by a
// signal, so it can't be mistaken for the 1 the tests expect.
struct Result {
    int exitCode = -1;
    std::string output;
};

// Runs the copy of the stub in folder with the given arguments; extraEnvironment entries are added to this
// process's environment, from which every display is removed.
Result runProgram(const TempFolder& folder, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& extraEnvironment = {})
{
    const std::string program = folder.file("WrenfieldStart");
    fs::copy_file(WRENFIELD_START_EXECUTABLE, program, fs::copy_options::overwrite_existing);
    // The output goes to a folder of its own, so the stub's folder holds just the stub and what
    // the test put there.
    TempFolder outputFolder;
    const std::string outputPath = outputFolder.file("output.txt");

    std::vector<std::string> environment;
    for(char** entry = environ; *entry; ++entry)
        if(std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            environment.push_back(*entry);
    // Added after the filter, so a DISPLAY entry passed by a test survives it.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    // envp points into the strings' own buffers, so environment must not change from here until
    // the spawn; the same holds for args and argv below.
    for(std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for(std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: standard output must already be the file when
    // standard error is made a duplicate of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Result result;
    if(spawned != 0) {
        ADD_FAILURE() << "could not run the stub: " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 10 ms for up
    // to 30 seconds.
    while(waitpid(pid, &status, WNOHANG) == 0) {
        if(std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the stub did not exit";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputPath);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

void writeLauncher(const TempFolder& folder, const std::string& name, std::array<uint16_t, 4> version)
{
    LauncherImageOptions options;
    options.version = version;
    folder.write(name, makeLauncherImage(options).bytes);
    // The owner's execute bit matters: without it the start would fail with EACCES instead of the
    // ENOEXEC the test expects.
    fs::permissions(folder.file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

TEST(WrenfieldStart, TriesToStartTheNewestLauncher)
{
    TempFolder folder;
    writeLauncher(folder, "a.exe", {2, 1, 0, 0});
    writeLauncher(folder, "B.exe", {2, 1, 0, 0});
    writeLauncher(folder, "old.exe", {2, 0, 9, 9});
    fs::create_directories(folder.file("x.exe"));
    writeLauncher(folder, "x.exe/inner.exe", {9, 0, 0, 0});

    const Result result = runProgram(folder, {"--arg", "two words"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, startFailureMessage(folder.file("B.exe"), ENOEXEC) + "\n");
}

TEST(WrenfieldStart, ReportsMissingLauncher)
{
    TempFolder folder;
    folder.write("readme.exe", {'n', 'o'});
    // A display that can't be reached: the message falls back to standard error.
    for(const std::vector<std::string>& environment :
        {std::vector<std::string>{}, std::vector<std::string>{"DISPLAY=:9973"}}) {
        const Result result = runProgram(folder, {}, environment);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, std::string(LauncherNotFoundMessage) + "\n");
    }
}

}
