// The module author's guide holds complete work directories in its code blocks (each block whose first line
// names a file after the language): written out as they stand, with the bundled fonts and Lua library copied
// as the guide tells, they make a client whose example modules work as the guide says.
#include "client/appearance/appearancefixtures.h"
#include "client/harness/uiinput.h"
#include "korinprocess.h"
#include "tempdir.h"

#include <client/maintask.h>
#include <client/mapview/uimap.h>
#include <client/session/game.h>
#include <client/session/streamsession.h>
#include <client/world/creature.h>
#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

// File name -> text of every fenced block opened as "```<language> <file name>".
std::map<std::string, std::string> guideFiles(const std::string& guidePath)
{
    std::ifstream in(guidePath);
    std::map<std::string, std::string> files;
    std::string line;
    std::string plainBlock;
    std::string* current = nullptr;
    while(std::getline(in, line)) {
        if(current) {
            if(line == "```")
                current = nullptr;
            else
                *current += line + "\n";
            continue;
        }
        if(!line.starts_with("```"))
            continue;
        const std::size_t blank = line.find(' ');
        // A plain block (no file name) is read over up to its end.
        current = blank == std::string::npos ? &plainBlock : &files[line.substr(blank + 1)];
    }
    return files;
}

// What a user does once the screen is up: clicks into the text edit, types a note and presses Enter, types a
// second one and clicks the button. The list's text then goes into report.txt and the program ends.
void useTheExample(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    // A few frames later: layouts settle on the dispatcher's next passes.
    g_dispatcher.scheduleEvent(
        [] {
            const UIWidgetPtr root = g_ui.getRootWidget();
            const UIWidgetPtr entry = root->recursiveGetChildById("entry");
            const UIWidgetPtr add = root->recursiveGetChildById("add");
            const UIWidgetPtr list = root->recursiveGetChildById("list");
            std::ofstream report("report.txt");
            if(!entry || !add || !list) {
                report << "the example's widgets are missing\n";
                g_app.exit();
                return;
            }
            UiInput::click(entry);
            UiInput::type("milk");
            UiInput::key(Fw::KeyPressInputEvent, Fw::KeyEnter);
            UiInput::type("eggs");
            UiInput::click(add);
            report << list->getText() << "\n"
                   << "entry: '" << entry->getText() << "'\n";
            g_app.exit();
        },
        300);
}

// A work directory of the guide's files that lie at its top (init.lua, dev.mode) or in the given module's
// folder, with the fonts and the Lua library of the bundled work directory copied in as the guide says.
void writeGuideWorkDir(const TempDir& work, const std::string& module)
{
    const std::map<std::string, std::string> files = guideFiles(KORIN_DOC_DIR "/modules.md");
    for(const std::string& name : std::vector<std::string>{"init.lua", "dev.mode", module + "/" + module + ".krmod"})
        ASSERT_TRUE(files.contains(name)) << name << " is not in the guide";
    for(const auto& [name, text] : files) {
        if(name.find('/') != std::string::npos && !name.starts_with(module + "/"))
            continue;
        std::filesystem::create_directories(std::filesystem::path(work.file(name)).parent_path());
        work.write(name, text);
    }
    std::filesystem::copy(KORIN_WORKDIR "/fonts", work.file("fonts"));
    std::filesystem::copy(KORIN_WORKDIR "/corelib", work.file("corelib"));
}

// Runs the client on the work directory with the observer set; its report and a clean output are checked.
void runClient(const TempDir& work, void (*observer)(const char*), const std::string& expectedReport)
{
    const std::string workDir = work.path();
    KorinProcess client(workDir,
                        [&workDir, observer] {
                            setLifecycleObserver(observer);
                            mainTask({"korin", "--work-dir=" + workDir});
                            return 0;
                        },
                        // The guide's init.lua makes its write directory in the user's data folder: here, the
                        // temporary folder's.
                        {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + work.file("data")});
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    EXPECT_EQ(work.read("report.txt"), expectedReport) << out;
    for(const char* trouble : {"ERROR", "WARNING"})
        EXPECT_EQ(out.find(trouble), std::string::npos) << out;
}

TEST(ModuleGuide, TheExampleWorkDirectoryRunsAsTheGuideSays)
{
    TempDir work;
    writeGuideWorkDir(work, "notes");
    if(HasFatalFailure())
        return;
    runClient(work, useTheExample, "milk\neggs\nentry: ''\n");
}

// The game API chapter's example: the reader's appearance data file and sprite file stand in as a small
// generated catalogue. Items 100 (a green ground) and 101 (a grey block, not walkable); creature look 1, blue,
// with its four directions.
void writeAppearanceData(const TempDir& work)
{
    using fixtures::Bytes;
    using fixtures::rectPixels;
    std::filesystem::create_directories(work.file("things"));
    work.write("things/things.spr",
               fixtures::spriteFile({rectPixels(0, 0, 31, 31, 0, 160, 0), rectPixels(4, 4, 27, 27, 128, 128, 128),
                                     rectPixels(8, 4, 23, 27, 0, 0, 255)}));
    fixtures::DatFile file;
    file.highestItem = 101;
    file.highestCreature = 1;
    fixtures::Entry ground;
    ground.attributes = Bytes().u8(0).u16(150).data;
    ground.firstSprite = 1;
    fixtures::Entry block;
    block.attributes = Bytes().u8(12).data;
    block.firstSprite = 2;
    fixtures::Entry walker;
    walker.patternX = 4;
    walker.spriteIds.assign(4, 3);
    file.entries = {fixtures::classicEntry(ground), fixtures::classicEntry(block), fixtures::classicEntry(walker)};
    work.write("things/things.dat", fixtures::datFile(file));
}

// What a user does with the map example: points at squares, clicks into the map, walks the creature with the
// arrow keys (into the block too) and zooms in with the wheel. Each label's text goes into report.txt.
void useTheMapExample(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    g_dispatcher.scheduleEvent(
        [] {
            const UIWidgetPtr root = g_ui.getRootWidget();
            const UIWidgetPtr widget = root->recursiveGetChildById("map");
            const auto* map = dynamic_cast<UIMap*>(widget.get());
            std::ofstream report("report.txt");
            if(!map) {
                report << "the example's map is missing\n";
                g_app.exit();
                return;
            }
            const auto labels = [&root, &report](const std::string& action) {
                report << action << "\n";
                for(const char* id : {"hover", "walker", "camera"})
                    if(const UIWidgetPtr label = root->recursiveGetChildById(id))
                        report << "  " << id << ": " << label->getText() << "\n";
            };
            // The camera's square is the middle one of the map rectangle; the squares are as wide as it over
            // the squares it shows.
            const Rect rect = map->getMapRect();
            const int square = rect.width() / map->getVisibleDimension().width();
            const Point middle(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
            labels("shown");
            UiInput::mouse(Fw::MouseMoveInputEvent, middle + Point(square, 0));
            labels("mouse one square east");
            UiInput::mouse(Fw::MouseMoveInputEvent, middle + Point(square, square));
            labels("mouse one square south-east");
            UiInput::mouse(Fw::MouseMoveInputEvent, middle);
            UiInput::mouse(Fw::MousePressInputEvent, middle);
            UiInput::mouse(Fw::MouseReleaseInputEvent, middle);
            labels("mouse on the middle, clicked");
            for(const auto& [name, key] : {std::pair{"east", Fw::KeyRight}, {"south", Fw::KeyDown}}) {
                UiInput::key(Fw::KeyPressInputEvent, key);
                labels(std::string("arrow ") + name);
            }
            UiInput::wheel(middle, Fw::MouseWheelUp);
            labels("wheel up");
            g_app.exit();
        },
        300);
}

TEST(ModuleGuide, TheMapExampleReactsToTheMouseTheKeysAndTheCamera)
{
    TempDir work;
    writeGuideWorkDir(work, "mapwatch");
    if(HasFatalFailure())
        return;
    writeAppearanceData(work);
    // The walker stands on the camera's square, the block south-east of it. The camera follows the walker, so
    // after its step the mouse, not moved, is over the walker's new square; the step onto the block is refused.
    runClient(work, useTheMapExample,
              "shown\n"
              "  hover: \n"
              "  walker: walker at 100,100,7\n"
              "  camera: camera 100,100,7, 11 x 11 squares\n"
              "mouse one square east\n"
              "  hover: 101,100,7: ground 100\n"
              "  walker: walker at 100,100,7\n"
              "  camera: camera 100,100,7, 11 x 11 squares\n"
              "mouse one square south-east\n"
              "  hover: 101,101,7: ground 100, item 101 (blocked)\n"
              "  walker: walker at 100,100,7\n"
              "  camera: camera 100,100,7, 11 x 11 squares\n"
              "mouse on the middle, clicked\n"
              "  hover: 100,100,7: ground 100, creature (blocked)\n"
              "  walker: walker at 100,100,7\n"
              "  camera: camera 100,100,7, 11 x 11 squares\n"
              "arrow east\n"
              "  hover: 101,100,7: ground 100, creature (blocked)\n"
              "  walker: walker at 101,100,7\n"
              "  camera: camera 101,100,7, 11 x 11 squares\n"
              "arrow south\n"
              "  hover: 101,100,7: ground 100, creature (blocked)\n"
              "  walker: walker at 101,100,7, 101,101,7 is blocked\n"
              "  camera: camera 101,100,7, 11 x 11 squares\n"
              "wheel up\n"
              "  hover: 101,100,7: ground 100, creature (blocked)\n"
              "  walker: walker at 101,100,7, 101,101,7 is blocked\n"
              "  camera: camera 101,100,7, 9 x 9 squares\n");
}

// What a user does with the replay example: watches for a while, then (the replay paused, so the panel and
// the world stand still) reads the panel, presses F5 twice with the focus on the map. The report tells
// whether each panel line agrees with what the client knows of the replay at that moment.
void reportPanel(std::ofstream& report, const UIWidgetPtr& root, const UIMap& map)
{
    const auto text = [&root](const char* id) {
        const UIWidgetPtr label = root->recursiveGetChildById(id);
        return label ? label->getText() : std::string("(no ") + id + " line)";
    };
    const CreaturePtr followed = map.getFollowingCreature();
    const std::string expected = followed ? followed->getName() + " at " + std::to_string(followed->getPosition().x) +
                                                "," + std::to_string(followed->getPosition().y) + "," +
                                                std::to_string(followed->getPosition().z)
                                          : "following nobody";
    report << "followed: "
           << (text("followed") == expected ? "the followed creature's name and square" : text("followed")) << "\n";
    // The recording has four creatures; the player is always in view.
    const std::string creatures = text("creatures");
    const int count = std::atoi(creatures.c_str());
    const bool plausible = count >= 1 && count <= 4 && creatures == std::to_string(count) + " creatures in view";
    report << "creatures: " << (plausible ? "1 to 4 creatures in view" : creatures) << "\n"
           << "said: " << text("said") << "\n";
}

void useTheReplayExample(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    // The trader speaks 1 s into the recording.
    g_dispatcher.scheduleEvent(
        [] {
            for(const auto& [id, session] : g_game.getStreamSessions())
                session->replayPause();
            g_dispatcher.scheduleEvent(
                [] {
                    const UIWidgetPtr root = g_ui.getRootWidget();
                    const UIWidgetPtr mapWidget = root->recursiveGetChildById("map");
                    const UIWidgetPtr panel = root->recursiveGetChildById("panel");
                    const auto* map = dynamic_cast<UIMap*>(mapWidget.get());
                    std::ofstream report("report.txt");
                    if(!map || !panel) {
                        report << "the example's map or panel is missing\n";
                        g_app.exit();
                        return;
                    }
                    report << "replay sessions: " << g_game.getStreamSessions().size() << "\n";
                    reportPanel(report, root, *map);
                    const int panelWidth = panel->getWidth();
                    const int mapWidth = mapWidget->getWidth();
                    mapWidget->focus();
                    UiInput::key(Fw::KeyDownInputEvent, Fw::KeyF5);
                    mapWidget->getParent()->updateLayout();
                    report << "F5: panel " << (panel->isVisible() ? "shown" : "hidden") << ", map "
                           << (mapWidget->getWidth() > mapWidth ? "wider by the panel's room" : "as wide") << "\n";
                    UiInput::key(Fw::KeyDownInputEvent, Fw::KeyF5);
                    report << "F5 again: panel " << (panel->isVisible() ? "shown" : "hidden") << ", " << panelWidth
                           << " pixels wide\n";
                    g_app.exit();
                },
                400);
        },
        2500);
}

TEST(ModuleGuide, TheReplayExampleShowsThePanelAndItsKeyWorksAnywhere)
{
    TempDir work;
    writeGuideWorkDir(work, "replaypanel");
    if(HasFatalFailure())
        return;
    // The bundled world, copied as the guide says; its own cai.wy and cac.wy replace the guide's empty ones.
    for(const char* name : {"things", "recordings", "cai.wy", "cac.wy"})
        std::filesystem::copy(std::filesystem::path(KORIN_WORKDIR) / name, work.file(name),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    runClient(work, useTheReplayExample,
              "replay sessions: 1\n"
              "followed: the followed creature's name and square\n"
              "creatures: 1 to 4 creatures in view\n"
              "said: Trader Mira: Fresh bread, fresh fish!\n"
              "F5: panel hidden, map wider by the panel's room\n"
              "F5 again: panel shown, 260 pixels wide\n");
}

}
