#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string tail(const std::string& text)
{
    return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
}

// Every function of the game layer's Lua API called with junk inside the running client: each call may only
// end in a Lua error, so the client finishes the sweep and exits cleanly (the sanitizer build stops it at
// the first bad read or write).
TEST(JunkArguments, EveryGameFunctionAnswersJunkWithALuaErrorAtMost)
{
    TempDir work;
    fs::copy_file(fs::path(KORIN_CLIENT_TEST_DIR) / "junkarguments.lua", work.file("init.lua"));
    fs::copy_file(fs::path(KORIN_CLIENT_TEST_DIR) / "gameluaapi.txt", work.file("gameluaapi.txt"));
    fs::copy(fs::path(KORIN_WORKDIR) / "things", work.file("things"));
    fs::create_directory(work.file("write"));
    work.write("dev.mode", "korin developer");

    KorinProcess client(work.path());
    const std::optional<int> status = client.waitForExit(60s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status) << tail(out);
    ASSERT_TRUE(WIFEXITED(*status)) << tail(out);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << tail(out);
    EXPECT_NE(out.find("junk sweep done: "), std::string::npos) << tail(out);
}

} // namespace
