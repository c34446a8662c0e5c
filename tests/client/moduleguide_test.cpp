// The module author's guide holds a complete work directory in its code blocks (each block whose first line
// names a file after the language): written out as they stand, they make a client whose example module works.
#include "korinprocess.h"
#include "tempdir.h"

#include <client/maintask.h>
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
void click(const UIWidgetPtr& widget)
{
    const Rect rect = widget->getRect();
    const Point centre(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
    for(const Fw::InputEventType type : {Fw::MousePressInputEvent, Fw::MouseReleaseInputEvent}) {
        InputEvent event(type);
        event.mousePos = centre;
        event.mouseButton = Fw::MouseLeftButton;
        g_ui.inputEvent(event);
    }
}

void type(const std::string& text)
{
    for(const char character : text) {
        InputEvent event(Fw::KeyTextInputEvent);
        event.keyText = std::string(1, character);
        g_ui.inputEvent(event);
    }
}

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
            click(entry);
            type("milk");
            InputEvent enter(Fw::KeyPressInputEvent);
            enter.keyCode = Fw::KeyEnter;
            g_ui.inputEvent(enter);
            type("eggs");
            click(add);
            report << list->getText() << "\n"
                   << "entry: '" << entry->getText() << "'\n";
            g_app.exit();
        },
        300);
}

TEST(ModuleGuide, TheExampleWorkDirectoryRunsAsTheGuideSays)
{
    const std::map<std::string, std::string> files = guideFiles(KORIN_DOC_DIR "/modules.md");
    for(const char* name : {"init.lua", "dev.mode", "notes/notes.krmod", "notes/notes.lua", "notes/notes.krui"})
        ASSERT_TRUE(files.contains(name)) << name << " is not in the guide";

    TempDir work;
    for(const auto& [name, text] : files) {
        std::filesystem::create_directories(std::filesystem::path(work.file(name)).parent_path());
        work.write(name, text);
    }
    // The fonts the build makes for the bundled work directory, as the guide tells authors to copy them.
    std::filesystem::copy(KORIN_WORKDIR "/fonts", work.file("fonts"));

    const std::string workDir = work.path();
    KorinProcess client(workDir,
                        [&workDir] {
                            setLifecycleObserver(useTheExample);
                            mainTask({"korin", "--work-dir=" + workDir});
                            return 0;
                        },
                        {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=offscreen"});
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    EXPECT_EQ(work.read("report.txt"), "milk\neggs\nentry: ''\n") << out;
    for(const char* trouble : {"ERROR", "WARNING"})
        EXPECT_EQ(out.find(trouble), std::string::npos) << out;
}

}
