#include "korinprocess.h"
#include "tempdir.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/crypt.h>
#include <framework/core/resourcemanager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reaches every script inside the archive through dofile, loadfile, dofiles and require, with names that are
// absolute, relative to the root, and relative to the script that asks.
const char* const InitLua = R"(
    local function mark(text) local f = io.open('result.txt', 'a'); f:write(text, '\n'); f:close() end
    dofile('/game/boot')
    mark(loaded.boot)
    mark(loadfile('game/answer.lua')())
    dofiles('/game/modules', true)
    table.sort(loaded.modules)
    mark(table.concat(loaded.modules, ' '))
    g_app.onRun = function() g_app.exit() end
)";

struct ArchivedFile {
    const char* path;
    const char* content;
};
const ArchivedFile Archive[] = {
    {"game/boot.lua", "loaded = { boot = 'boot ' .. require('helpers').source, modules = {} }"},
    {"game/helpers.lua", "return { source = debug.getinfo(1, 'S').source }"},
    {"game/answer.lua", "return 42"},
    {"game/modules/a.lua", "table.insert(loaded.modules, 'a')"},
    {"game/modules/more/b.lua", "table.insert(loaded.modules, 'b')"},
    {"game/modules/notes.txt", "error('not a script')"},
};
const char* const Result = "boot @/game/helpers.lua\n42\na b\n";

// Scripts mount their archives through the resources Lua API, which a later layer brings; until then the
// archive is mounted where the client is about to run its first script.
std::string s_archive;

void mountArchive(const char* step)
{
    // A status of its own tells a failed mount from a failed script.
    if(std::string(step) == "mainTask:init.lua" && !g_resources.addSearchPath(s_archive, true))
        std::_Exit(3);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Layout {
    const char* name;
    bool encrypted;
    const char* devMode; // the content of dev.mode; nullptr: no such file
    bool runs;
    const char* explanation = nullptr; // why a plain init.lua did not run; nullptr: none is given
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

class WorkDirectoryTest : public testing::TestWithParam<Layout> {};

TEST_P(WorkDirectoryTest, RunsArchivedScriptsOnlyWhenStoredAsDevModeExpects)
{
    const Layout& layout = GetParam();
    TempDir root;
    const fs::path work = root.file("work");
    const fs::path staging = root.file("staging");
    const auto store = [&](const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            << (layout.encrypted ? g_crypt.__encrypt(std::string(20, '\0') + content) : content);
    };
    store(work / "init.lua", InitLua);
    for(const ArchivedFile& file : Archive)
        store(staging / file.path, file.content);
    if(layout.devMode)
        std::ofstream(work / "dev.mode") << layout.devMode;
    s_archive = (work / "scripts.zip").string();
    const std::string zip = "cd '" + staging.string() + "' && zip -qr '" + s_archive + "' game";
    ASSERT_EQ(std::system(zip.c_str()), 0);

    KorinProcess client(work.string(), [&work] {
        setLifecycleObserver(mountArchive);
        mainTask({"korin", "--work-dir=" + work.string()});
        return 0;
    });

    const std::optional<int> status = client.waitForExit(20s);
    ASSERT_TRUE(status);
    const std::string out = readFile(work / "out.txt");
    ASSERT_TRUE(WIFEXITED(*status)) << out;
    if(layout.runs) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << out;
        EXPECT_EQ(readFile(work / "result.txt"), Result) << out;
    } else {
        EXPECT_EQ(WEXITSTATUS(*status), 255) << out;
        EXPECT_NE(out.find("Unable to run script init.lua!"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(work / "result.txt"));
    }
    const std::string plainText = "'/init.lua' is plain text, but scripts are read as encrypted outside development "
                                  "mode, and development mode is off: ";
    if(layout.explanation) {
        // "/WORK/" stands for the work directory.
        std::string explanation = layout.explanation;
        explanation.replace(explanation.find("/WORK/"), 6, work.string() + "/");
        EXPECT_NE(out.find(plainText + explanation), std::string::npos) << out;
    } else {
        EXPECT_EQ(out.find("is plain text"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WorkDirectoryTest,
    testing::Values(Layout{"EncryptedScripts", true, nullptr, true},
                    // "korin developer" is the pass text whose digest the program carries for dev mode. Dev
                    // mode reads files as stored: plain scripts run, encrypted ones are garbage to Lua.
                    Layout{"PlainScriptsInDevMode", false, "korin developer\r\n", true},
                    Layout{"EncryptedScriptsInDevMode", true, "korin developer\n", false},
                    // A pass followed by a tab is not the pass: the plain scripts are decrypted into garbage.
                    Layout{"PlainScriptsWithAWrongPass", false, "korin developer\t", false,
                           "the pass in '/WORK/dev.mode' does not match this build's"},
                    Layout{"PlainScriptsWithoutDevMode", false, nullptr, false,
                           "the work directory has no dev.mode pass file ('/WORK/dev.mode')"}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });
}
