/*
 * Checks how the stub picks a launcher from its folder, hands over its arguments and reports
 * failure. Most tests write generated executables into a temporary folder and go through runStub,
 * which swaps the host's operations for recorders, so no process is started and no message shown.
 * The last two call startLauncher itself and start, or fail to start, real files. Between them the
 * tests of application ids pin the hash and the rule that different spellings of one folder give
 * one id.
 */
#include "launcherimage.h"

#include <startstub/startstub.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Passing std::nullopt as the id leaves the key out of the image, which is not the same as an
// empty value.
LauncherImageOptions launcher(std::array<uint16_t, 4> version,
                              std::optional<std::string> id = std::string(LauncherFamilyId))
{
    LauncherImageOptions options;
    options.version = version;
    options.launcherId = std::move(id);
    return options;
}

// One run of the stub with its operations replaced: what it started and what it said.
struct StubRun {
    // Starts at -1, which neither outcome tested here uses: 0 means started and 1 means failed.
    int exitCode = -1;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> warnings;
    std::string appId;
};

// Runs the stub as if it lived at self. startError is what the replaced start operation returns, 0
// for success, so a failure can be played without a broken program. The recorders hold a reference
// to run, which is sound because the host doesn't outlive this call.
StubRun runStub(const std::string& self, const std::vector<std::string>& arguments = {}, int startError = 0)
{
    StubRun run;
    StartStubHost host;
    host.selfPath = [self] { return self; };
    host.start = [&run, startError](const std::string& program, const std::vector<std::string>& args) {
        run.started.emplace_back(program, args);
        return startError;
    };
    host.warn = [&run](const std::string& appId, const std::string& text) {
        run.appId = appId;
        run.warnings.push_back(text);
    };
    run.exitCode = runStartStub(arguments, host);
    return run;
}

TEST(StartStub, StartsNewestLauncher)
{
    struct File {
        std::string name;
        LauncherImageOptions options;
    };
    LauncherImageOptions truncated = launcher({9, 0, 0, 0});
    // One byte short of the full fixed block, which makes the version unreadable.
    truncated.fixedInfoLength = 51;
    LauncherImageOptions withoutNul = launcher({1, 0, 0, 0});
    withoutNul.countNul = false;
    LauncherImageOptions otherTable = launcher({9, 0, 0, 0});
    otherTable.table = "040704B0";
    LauncherImageOptions otherKey = launcher({9, 0, 0, 0});
    otherKey.key = "WynLauncherIDs";
    std::string lowerCase(LauncherFamilyId);
    for(char& c : lowerCase)
        c = char(std::tolower(uint8_t(c)));

    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> folders;
        std::string expected; // empty: none
    };
    const Case cases[] = {
        {"later minor beats higher build and revision",
         {{"old.exe", launcher({2, 0, 9, 9})}, {"new.exe", launcher({2, 1, 0, 0})}},
         {},
         "new.exe"},
        {"parts compare as one number",
         {{"high.exe", launcher({0, 65535, 65535, 65535})}, {"one.exe", launcher({1, 0, 0, 0})}},
         {},
         "one.exe"},
        {"equal versions go by byte order of the names",
         {{"a.exe", launcher({3, 0, 0, 0})}, {"B.exe", launcher({3, 0, 0, 0})}, {"c.exe", launcher({3, 0, 0, 0})}},
         {},
         "B.exe"},
        {"identifier in lower case",
         {{"old.exe", launcher({1, 0, 0, 0})}, {"lower.exe", launcher({9, 0, 0, 0}, lowerCase)}},
         {},
         "old.exe"},
        {"identifier with spaces",
         {{"old.exe", launcher({1, 0, 0, 0})},
          {"spaced.exe", launcher({9, 0, 0, 0}, " " + std::string(LauncherFamilyId) + " ")}},
         {},
         "old.exe"},
        {"another family",
         {{"old.exe", launcher({1, 0, 0, 0})},
          {"stub.exe", launcher({9, 0, 0, 0}, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")}},
         {},
         "old.exe"},
        {"identifier stored without its NUL", {{"only.exe", withoutNul}}, {}, "only.exe"},
        {"key in another table or under another name",
         {{"old.exe", launcher({1, 0, 0, 0})}, {"table.exe", otherTable}, {"key.exe", otherKey}},
         {},
         "old.exe"},
        {"no key", {{"plain.exe", launcher({9, 0, 0, 0}, std::nullopt)}}, {}, ""},
        {"damaged resource", {{"old.exe", launcher({1, 0, 0, 0})}, {"cut.exe", truncated}}, {}, "old.exe"},
        {"upper-case extension", {{"Launcher.EXE", launcher({1, 0, 0, 0})}}, {}, "Launcher.EXE"},
        {"only names ending in .exe",
         {{"old.exe", launcher({1, 0, 0, 0})},
          {"new.dll", launcher({9, 0, 0, 0})},
          {"new.exe.bak", launcher({9, 0, 0, 0})}},
         {},
         "old.exe"},
        {"folders are not listed, nor searched",
         {{"old.exe", launcher({1, 0, 0, 0})}, {"x.exe/inner.exe", launcher({9, 0, 0, 0})}},
         {"x.exe"},
         "old.exe"},
        {"nothing but a folder named x.exe", {{"x.exe/inner.exe", launcher({9, 0, 0, 0})}}, {"x.exe"}, ""},
        {"empty folder", {}, {}, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The folders must exist before the files, as a file stream doesn't create the folder for
        // x.exe/inner.exe.
        for(const std::string& sub : c.folders)
            fs::create_directories(folder.file(sub));
        for(const File& file : c.files)
            folder.write(file.name, makeLauncherImage(file.options).bytes);
        // Nothing is written under this name; the stub's path serves to find the folder and to
        // rule itself out.
        const std::string self = folder.file("WrenfieldStart");
        const std::string expected = c.expected.empty() ? "" : folder.file(c.expected);

        // The choice is checked on its own first, then through a whole run, which tells a wrong
        // choice from a wrong start.
        EXPECT_EQ(chooseLauncher(listExeFiles(folder.path()), self), expected);
        const StubRun run = runStub(self, {"--go"});
        if(expected.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.started.empty());
            EXPECT_EQ(run.warnings, std::vector<std::string>{std::string(LauncherNotFoundMessage)});
        } else {
            EXPECT_EQ(run.exitCode, 0);
            // Fatal, because the next line reads the first element.
            ASSERT_EQ(run.started.size(), 1u);
            EXPECT_EQ(run.started[0].first, expected);
            EXPECT_TRUE(run.warnings.empty());
        }
    }
}

TEST(StartStub, NeverStartsItself)
{
    TempFolder folder;
    folder.write("older.exe", makeLauncherImage(launcher({1, 0, 0, 0})).bytes);
    // The stub carries the family's mark and the highest version, yet is never chosen, however it is spelt.
    folder.write("self.exe", makeLauncherImage(launcher({9, 0, 0, 0})).bytes);
    // The second spelling goes through sub/.., which the system resolves only if sub exists.
    fs::create_directories(folder.file("sub"));
    for(const std::string& self : {folder.file("self.exe"), folder.path() + "/sub/../self.exe"}) {
        SCOPED_TRACE(self);
        const StubRun run = runStub(self);
        ASSERT_EQ(run.started.size(), 1u);
        // The path that was started may keep the spelling of the stub's own folder, so it is
        // normalised before comparing.
        EXPECT_EQ(normalizePath(run.started[0].first), folder.file("older.exe"));
    }
}

TEST(StartStub, PassesItsArgumentsUnchanged)
{
    TempFolder folder;
    folder.write("Launcher.exe", makeLauncherImage().bytes);
    // An empty argument, spaces, quotes and a trailing backslash are what gets lost or split when
    // arguments are joined into one command line.
    const std::vector<std::string> arguments = {"--login", "two words", "", "say \"hi\"", "ends\\", "ü"};
    const StubRun run = runStub(folder.file("WrenfieldStart"), arguments);
    ASSERT_EQ(run.started.size(), 1u);
    EXPECT_EQ(run.started[0].second, arguments);
}

TEST(StartStub, WithoutItsOwnPathStartsNothing)
{
    // The current folder holds a launcher; a stub that can't find itself must not look there or anywhere.
    TempFolder folder;
    folder.write("Launcher.exe", makeLauncherImage().bytes);
    // The current folder belongs to the whole process. It is put back right after the run, before
    // the temporary folder is removed and other tests start.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    const StubRun run = runStub("");
    fs::current_path(before);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.started.empty());
    EXPECT_EQ(run.warnings, std::vector<std::string>{std::string(LauncherNotFoundMessage)});
}

TEST(StartStub, ReportsStartFailureWithSystemError)
{
    TempFolder folder;
    const std::string path = folder.write("Launcher.exe", makeLauncherImage().bytes);
    // The error is only played by the recorder; the launcher is found and chosen as usual, so what
    // is tested is the report.
    const StubRun run = runStub(folder.file("WrenfieldStart"), {}, ENOEXEC);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "Could not start the Wrenfield launcher.\n"
                               "Open the game folder and try the versioned launcher directly.\n\n" +
                                   path + "\n\nSystem error: " + std::to_string(ENOEXEC) + " (" +
                                   std::strerror(ENOEXEC) + ")");
    // The warning goes out under the id of the folder that holds the stub.
    EXPECT_EQ(run.appId, makeAppUserModelId(folder.path()));
}

TEST(StartStub, AppUserModelIdNamesTheFolder)
{
    // FNV-1a over the normalised folder: nothing for no folder, "/" for the root.
    EXPECT_EQ(makeAppUserModelId(""), "Wrenfield.Launcher.Installcbf29ce484222325");
    // The empty input leaves FNV-1a's starting value, cbf29ce484222325, untouched. The root adds
    // one step: xor with 0x2f, then multiply by the prime 100000001b3, keeping 64 bits.
    EXPECT_EQ(makeAppUserModelId("/"), "Wrenfield.Launcher.Installaf63a24c860189fe");

    TempFolder folder;
    fs::create_directories(folder.file("Game/sub"));
    fs::create_directories(folder.file("game"));
    fs::create_directory_symlink(folder.file("Game"), folder.file("link"));
    const std::string id = makeAppUserModelId(folder.file("Game"));
    // The hash is written as 16 hex digits, so the id's length doesn't depend on the folder.
    EXPECT_EQ(id.size(), std::string("Wrenfield.Launcher.Install").size() + 16);
    // A trailing slash, a dot, a step through a subfolder and a symbolic link all lead to the same
    // folder and must hash alike.
    for(const std::string& spelling :
        {folder.file("Game") + "/", folder.file("Game") + "/./", folder.file("Game/sub/.."), folder.file("link")})
        EXPECT_EQ(makeAppUserModelId(spelling), id) << spelling;
    // Letter case makes another folder here.
    EXPECT_NE(makeAppUserModelId(folder.file("game")), id);
}

TEST(StartStub, StartLauncherPassesArgumentVector)
{
    TempFolder folder;
    const std::string script = folder.file("launcher.sh");
    // The script writes its own path and its arguments, each followed by a bar, to a temporary
    // name and then renames it. The wait below looks for the final name, so it can't read a
    // half-written file. The stream is a temporary, closed at the end of this statement; a script
    // still open for writing may be refused by the system.
    std::ofstream(script) << "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/args\"\n"
                             "for a in \"$0\" \"$@\"; do printf '%s|' \"$a\"; done > \"$out.tmp\" && mv \"$out.tmp\" "
                             "\"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    // $HOME must arrive as these five characters; a shell in between would expand it.
    ASSERT_EQ(startLauncher(script, {"two words", "", "say \"hi\"", "ends\\", "$HOME"}), 0);

    // A return of 0 doesn't mean the script has finished, so its output is waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(!fs::exists(folder.file("args")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder.file("args"));
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The empty argument shows as two bars in a row.
    EXPECT_EQ(written, script + "|two words||say \"hi\"|ends\\|$HOME|");
}

TEST(StartStub, StartLauncherReportsSystemError)
{
    TempFolder folder;
    const std::string windowsProgram = folder.write("Launcher.exe", makeLauncherImage().bytes);
    // With the execute permission granted, the refusal comes from the file's format (ENOEXEC). The
    // same image without that permission fails earlier, with EACCES.
    fs::permissions(windowsProgram, fs::perms::owner_all);
    const std::string notExecutable = folder.write("plain.exe", makeLauncherImage().bytes);
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const std::pair<std::string, int> cases[] = {
        {windowsProgram, ENOEXEC}, // no handler for Windows programs is registered
        {notExecutable, EACCES},
        {folder.file("missing.exe"), ENOENT},
    };
    // The error has to come back as the return value, though it arises when the new program is
    // executed.
    for(const auto& [path, error] : cases)
        EXPECT_EQ(startLauncher(path, {}), error) << path;
}

}
