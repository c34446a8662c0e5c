/*
 * Starts the client on a layout whose fit and anchors pull against each other, and checks that it
 * is shown, that the conflict is logged once and that the program still ends with status 0. The
 * parameter picks the ending: the script schedules its own exit, or the test sends a signal.
 * Script and test meet only through the work directory, where marker files tell that the column
 * was shown and out.txt holds the log.
 */
#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {
using namespace std::chrono_literals;

// A column that fits its height to its children inside a widget whose top and bottom are anchored: the fit and
// the anchors pull the same edge.
const char* const FitAgainstAnchors = R"(UIWidget
  id: column
  anchors.top: parent.top
  anchors.bottom: parent.bottom
  layout:
    type: verticalBox
    fit-children: true
  UIWidget
    height: 20
)";

struct Ending {
    const char* name;
    int signal; // 0: the script ends the program
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// bytes.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class UnsettledLayoutTest : public testing::TestWithParam<Ending> {};

TEST_P(UnsettledLayoutTest, SettlesAndTheClientStillEnds)
{
    TempDir workDir;
    // Development mode: the files are read as written.
    workDir.write("dev.mode", "korin developer");
    workDir.write("column.krui", FitAgainstAnchors);
    workDir.write("init.lua", std::string(R"(
        local function mark(name) local f = io.open(name, "a"); f:write("\n"); f:close() end
        g_app.onRun = function()
            local column = g_ui.displayUI('/column')
            mark(column and "shown" or "failed")
        end
    )") + (GetParam().signal ? "" : "ending = g_dispatcher.scheduleEvent(function() g_app.exit() end, 500)"));
    KorinProcess korin(workDir.path());
    // The script writes a newline into its marker because an empty read counts as not there yet.
    ASSERT_TRUE(waitFor([&] { return !workDir.read("shown").empty(); })) << workDir.read("out.txt");
    if(GetParam().signal) {
        // Gives the layout the same half second to run that the script's own exit event waits.
        std::this_thread::sleep_for(500ms);
        korin.signal(GetParam().signal);
    }

    const std::optional<int> status = korin.waitForExit(5s);
    const std::string out = workDir.read("out.txt");
    ASSERT_TRUE(status) << "still running:\n" << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    EXPECT_EQ(out.find("ATTENTION the event list is not getting empty"), std::string::npos) << out;
    const std::string conflict = "widget 'column' is anchored at top and bottom";
    const std::size_t first = out.find(conflict);
    EXPECT_NE(first, std::string::npos) << out;
    // If the message was never found, first + 1 wraps to 0 and this search finds nothing either,
    // so only the check above fails.
    EXPECT_EQ(out.find(conflict, first + 1), std::string::npos) << "reported once:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Endings, UnsettledLayoutTest,
                         testing::Values(Ending{"AppExit", 0}, Ending{"Sigterm", SIGTERM}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });
}
