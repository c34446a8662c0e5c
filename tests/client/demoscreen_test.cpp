// The bundled work directory's demo screen (started with --demo), shown in a window on SDL's offscreen driver: its
// button ends the program.
#include "korinprocess.h"
#include "tempdir.h"
#include "windowclick.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
using namespace std::chrono_literals;

// The mouse onto the close button and a left click there, as the window's event queue reports it.
void clickTheCloseButton(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    std::printf("[test] window title \"%s\"\n", SDL_GetWindowTitle(sdlWindow().getSDLWindow()));
    std::fflush(stdout);
    pushLeftClick(454, 290);
}

TEST(DemoScreen, ItsCloseButtonEndsTheProgram)
{
    TempDir work;
    std::filesystem::copy(KORIN_WORKDIR, work.path(), std::filesystem::copy_options::recursive);
    const std::string workDir = work.path();
    KorinProcess client(
        workDir,
        [&workDir] {
            setLifecycleObserver(clickTheCloseButton);
            // The demo screen instead of the game; kept running, only the button can end it.
            mainTask({"korin", "--work-dir=" + workDir, "--write-dir=" + workDir, "--demo", "--keep-running"});
            return 0;
        },
        {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=offscreen"});
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    EXPECT_NE(out.find("[demo] showing \"korin widget toolkit\""), std::string::npos) << out;
    EXPECT_NE(out.find("[demo] stopped"), std::string::npos) << out;
    EXPECT_NE(out.find("[test] window title \"Wrenfield Client\""), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

}
