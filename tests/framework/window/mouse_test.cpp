/*
 * Tests how Mouse registers named cursors and keeps a stack of the pushed ones, by watching what
 * it asks of its window. Cursor documents are written below the test's data folder, which SetUp
 * makes a search path, and loadCursors turns them into names with window ids. Pushes and pops then
 * show up as "set" and "restore" entries in RecordingWindow, and load errors in the captured log.
 * A Mouse is given its window through init before it is used.
 */
#include <framework/core/logcapture.h>
#include <framework/core/vfstest.h>
#include <framework/window/mouse.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Cursors cannot be made under the offscreen video driver, so these tests give Mouse a window that records
// what it is asked. It hands out one id per image file (so two names can share an id) and refuses files
// named "broken...".
class RecordingWindow : public PlatformWindow {
public:
    struct Load {
        std::string file;
        Point hotSpot;
    };

    int loadMouseCursor(const std::string& file, const Point& hotSpot) override
    {
        // Recorded before the refusal below, so the list counts attempts, including failed ones.
        loads.push_back({file, hotSpot});
        if(file.find("broken") != std::string::npos)
            return -1;
        // The size is taken before the insertion, so the first file gets 0 and the next new one 1.
        // A file seen before keeps its entry and gets its old id back.
        return ids.emplace(file, static_cast<int>(ids.size())).first->second;
    }
    void setMouseCursor(int cursorId) override { calls.push_back("set " + std::to_string(cursorId)); }
    void restoreMouseCursor() override { calls.push_back("restore"); }
    bool isMouseButtonPressed(Fw::MouseButton button) const override { return pressed.contains(button); }

    std::vector<Load> loads;
    // Set and restore calls share one list of text, so that a single comparison checks their order
    // too.
    std::vector<std::string> calls;
    std::map<std::string, int> ids;
    std::set<Fw::MouseButton> pressed;
};

// Sets up one window and one mouse for a test. The window is declared before the mouse and so is
// destroyed after it.
class MouseTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        // If this fails, SetUp returns before init, and GoogleTest skips the test body.
        ASSERT_TRUE(g_resources.addSearchPath(dir("data"), false));
        m_mouse.init(m_window);
    }

    void putDocument(const std::string& name, const std::string& text) { put("data/" + name, sealed(text)); }

    int errorCount()
    {
        int errors = 0;
        // A bool adds 0 or 1, so the sum is the number of error lines.
        for(const std::string& line : m_log.lines())
            errors += line.starts_with("ERROR: ");
        return errors;
    }

    RecordingWindow m_window;
    Mouse m_mouse;
    LogCapture m_log;
};

TEST_F(MouseTest, LoadsCursorDocumentWithImagesBesideIt)
{
    // The first image is relative and resolves to the document's folder, giving
    // "/cursors/arrow.png"; the second starts with a slash and stays as it is.
    putDocument("cursors/cursors.krml", "Cursors\n"
                                        "  pointer\n"
                                        "    image: arrow.png\n"
                                        "    hot-spot: 1 2\n"
                                        "  text\n"
                                        "    image: /shared/ibeam.png\n"
                                        "    hot-spot: 16 15\n");

    // Named without its extension, the document is still found as cursors.krml.
    m_mouse.loadCursors("/cursors/cursors");

    ASSERT_EQ(m_window.loads.size(), 2u);
    EXPECT_EQ(m_window.loads[0].file, "/cursors/arrow.png");
    EXPECT_EQ(m_window.loads[0].hotSpot, Point(1, 2));
    EXPECT_EQ(m_window.loads[1].file, "/shared/ibeam.png");
    EXPECT_EQ(m_window.loads[1].hotSpot, Point(16, 15));
    EXPECT_TRUE(m_mouse.pushCursor("text"));
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"set 1"});
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(MouseTest, DocumentErrorsStopTheLoadWithOneLine)
{
    struct Case {
        const char* what;
        const char* file;
        const char* text; // nullptr: no such file
        std::size_t loads;
        const char* error;
    };
    const Case cases[] = {
        {"missing file", "/none.krml", nullptr, 0, "unable to load cursors file: unable to open file '/none.krml'"},
        {"no Cursors node", "/other.krml", "Pointers\n  a\n", 0,
         "unable to load cursors file: KRML error in '/other.krml': child node with tag 'Cursors' not found"},
        {"second cursor without hot-spot", "/partial.krml",
         "Cursors\n  a\n    image: a.png\n    hot-spot: 0 0\n  b\n    image: b.png\n  c\n    image: c.png\n"
         "    hot-spot: 0 0\n",
         1, "unable to load cursors file: KRML error in '/partial.krml:5': child node with tag 'hot-spot' not found"},
        {"hot spot that is not a point", "/badpoint.krml", "Cursors\n  a\n    image: a.png\n    hot-spot: 3\n", 0,
         "unable to load cursors file: KRML error in '/badpoint.krml:4': failed to cast node value '3'"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if(c.text)
            putDocument(c.file, c.text);
        RecordingWindow window;
        Mouse mouse;
        mouse.init(window);
        // The window and the mouse are new for each row, but the log is shared by all rows, so new
        // lines are counted from here.
        const std::size_t before = m_log.lines().size();

        mouse.loadCursors(c.file);

        EXPECT_EQ(window.loads.size(), c.loads);
        // ASSERT, because the next check reads the last line and would otherwise look at one from
        // an earlier row.
        ASSERT_EQ(m_log.lines().size(), before + 1);
        EXPECT_TRUE(m_log.lines().back().starts_with(std::string("ERROR: ") + c.error)) << m_log.lines().back();
    }
}

TEST_F(MouseTest, CursorsBeforeADocumentErrorStayRegistered)
{
    putDocument("cursors.krml", "Cursors\n  a\n    image: a.png\n    hot-spot: 0 0\n  b\n    image: b.png\n");
    m_mouse.loadCursors("cursors.krml");
    EXPECT_TRUE(m_mouse.pushCursor("a"));
    EXPECT_FALSE(m_mouse.pushCursor("b"));
}

TEST_F(MouseTest, CursorTheWindowRefusesIsNotRegistered)
{
    m_mouse.addCursor("hand", "/broken.png", Point());
    // The window answers -1 for this file. The name then stays unknown, so the push fails without
    // a call to the window.
    EXPECT_EQ(m_log.count("ERROR: unable to load cursor hand"), 1);
    EXPECT_FALSE(m_mouse.pushCursor("hand"));
    EXPECT_TRUE(m_window.calls.empty());
}

TEST_F(MouseTest, NameAddedAgainTakesTheNewCursor)
{
    m_mouse.addCursor("hand", "/first.png", Point());
    m_mouse.addCursor("hand", "/second.png", Point());
    EXPECT_TRUE(m_mouse.pushCursor("hand"));
    // The first file got id 0 and the second id 1, so this shows that the later registration won.
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"set 1"});
}

// Steps: "+name" pushes, "-name" pops, "-" pops with an empty name. Cursors a and twin share id 0, b has 1.
TEST_F(MouseTest, StackFollowsPushesAndPops)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> calls;
        bool changed;
    };
    // For the third row the ids on the stack are 0, 1, 0. Popping a takes the last 0 and shows 1,
    // and the empty pop then shows 0. Had the oldest entry gone instead, the stack would be 1, 0
    // and the first pop would show 0. Note the difference between a registered name that is not on
    // the stack, which changes nothing, and an unknown name, which pops the top.
    const Case cases[] = {
        {"popping the entry below the top removes it and shows the top again",
         {"+a", "+b", "-a", "-"},
         {"set 0", "set 1", "set 1", "restore"},
         false},
        {"popping a cursor pushed twice removes one entry", {"+a", "+a", "-a"}, {"set 0", "set 0", "set 0"}, true},
        {"the most recent entry of a name goes",
         {"+a", "+b", "+a", "-a", "-"},
         {"set 0", "set 1", "set 0", "set 1", "set 0"},
         true},
        {"a name not on the stack changes nothing", {"+a", "-b"}, {"set 0"}, true},
        {"an unknown name pops the top", {"+a", "+b", "-nothing", "-"}, {"set 0", "set 1", "set 0", "restore"}, false},
        {"an empty stack brings the default back", {"+a", "-"}, {"set 0", "restore"}, false},
        {"popping an empty stack does nothing", {"-", "-a"}, {}, false},
        {"names sharing an id share entries",
         {"+a", "+b", "-twin", "-"},
         {"set 0", "set 1", "set 1", "restore"},
         false},
        {"an unknown name is not pushed", {"+nothing"}, {}, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow window;
        Mouse mouse;
        mouse.init(window);
        mouse.addCursor("a", "/a.png", Point());
        mouse.addCursor("b", "/b.png", Point());
        // The same image as a, so the window hands out id 0 again and popping twin removes an
        // entry that a pushed.
        mouse.addCursor("twin", "/a.png", Point());
        for(const std::string& step : c.steps) {
            if(step[0] == '+')
                EXPECT_EQ(mouse.pushCursor(step.substr(1)), step != "+nothing");
            else
                mouse.popCursor(step.substr(1));
        }
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(mouse.isCursorChanged(), c.changed);
    }
}

TEST_F(MouseTest, TerminateForgetsNamesButKeepsTheStack)
{
    m_mouse.addCursor("a", "/a.png", Point());
    m_mouse.addCursor("b", "/b.png", Point());
    m_mouse.pushCursor("a");
    m_mouse.pushCursor("b");
    m_mouse.terminate();

    EXPECT_FALSE(m_mouse.pushCursor("a"));
    // The stack still holds 0 and 1 after terminate, although no name leads to them any more.
    EXPECT_TRUE(m_mouse.isCursorChanged());
    // "a" is no longer a name, so the pop takes the top.
    m_mouse.popCursor("a");
    EXPECT_EQ(m_window.calls, (std::vector<std::string>{"set 0", "set 1", "set 0"}));
}

TEST_F(MouseTest, ButtonsAreTheWindowsButtons)
{
    // The mouse has seen no event for this button, so its answer has to come from the window.
    m_window.pressed.insert(Fw::MouseRightButton);
    EXPECT_TRUE(m_mouse.isPressed(Fw::MouseRightButton));
    EXPECT_FALSE(m_mouse.isPressed(Fw::MouseLeftButton));
}

}
