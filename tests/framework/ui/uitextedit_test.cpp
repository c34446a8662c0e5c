/*
 * Drives a text edit through the same key and text calls that the UI manager makes and checks its
 * text, cursor, selection, clipboard use and undo history. The tables of cases reuse one edit, so
 * each case first sets the state it depends on. Time matters to the history, as edits made in
 * quick succession merge, and the tests move the clock themselves. The last test gives the global
 * mouse a window of its own to watch the cursor change on hover, and must hand it back at the end.
 */
#include "uitest.h"

#include <framework/platform/platformwindow.h>
#include <framework/ui/uitextedit.h>
#include <framework/window/mouse.h>

#include <functional>
#include <vector>

namespace {

// A single-line text edit in the root; keys reach it as the UI manager hands them on, and the frame clock is
// moved by hand so that the merging of quick edits is decided by the test.
class UITextEditTest : public UITest {
protected:
    // The edit needs the root that the base creates. The clipboard belongs to the global window
    // and outlives a test, so it is emptied here.
    void SetUp() override
    {
        UITest::SetUp();
        m_edit = UITextEditPtr(new UITextEdit);
        g_ui.getRootWidget()->addChild(m_edit);
        m_edit->setRect(Rect(10, 10, 200, 20));
        g_window.setClipboardText("");
    }

    // The fixture gives up its reference first, so that it holds no widget while the base shuts
    // down the UI manager and Lua.
    void TearDown() override
    {
        m_edit.reset();
        UITest::TearDown();
    }

    // A real key arrives as a key down and then a key press, and both are sent here. Only the
    // answer to the press is returned, which is what the tests call handled.
    bool press(Fw::Key key, int modifiers = Fw::KeyboardNoModifier)
    {
        m_edit->propagateOnKeyDown(key, modifiers);
        return m_edit->propagateOnKeyPress(key, modifiers, 0);
    }

    // Each byte goes in as its own key text, so one may be refused while those before it stay:
    // with a maximum of 2, "abc" leaves "ab".
    void type(const std::string& text)
    {
        for(const char c : text)
            m_edit->propagateOnKeyText(std::string(1, c));
    }

    void advance(int64_t millis) { g_clock.set(g_clock.micros() + millis * 1000); }

    // The edges as "start,end", the lower one first whichever way the selection was made; "0,0"
    // when there is none.
    std::string selection() const
    {
        return std::to_string(m_edit->getSelectionStart()) + "," + std::to_string(m_edit->getSelectionEnd());
    }

    UITextEditPtr m_edit;
};

constexpr int Ctrl = Fw::KeyboardCtrlModifier;
constexpr int Shift = Fw::KeyboardShiftModifier;

TEST_F(UITextEditTest, InsertedTextIsCleanedThenRefusedWholeWhenTooLongOrInvalid)
{
    // "typed" goes in key by key and "pasted" in one piece, after the typing. That is why a paste
    // that is too long leaves nothing behind, where typing fills up to the limit.
    struct Case {
        const char* name;
        std::function<void(UITextEdit&)> setup;
        std::string typed;
        std::string pasted;
        std::string expected;
    };
    // A paste of "xy" onto "abcd" would make 6 characters of at most 5 and is refused. Over a
    // selection the removed text counts as gone: 3 - 2 + 2 = 3 fits. On one line a tab becomes
    // four blanks, a carriage return vanishes and a newline becomes a blank; with many lines the
    // newline stays.
    const std::vector<Case> cases = {
        {"fits the maximum", [](UITextEdit& e) { e.setMaxLength(5), e.appendText("abcd"); }, "x", "", "abcdx"},
        {"beyond the maximum", [](UITextEdit& e) { e.setMaxLength(5), e.appendText("abcd"); }, "", "xy", "abcd"},
        {"one key past the maximum", [](UITextEdit& e) { e.setMaxLength(2); }, "abc", "", "ab"},
        {"replacing a selection within the maximum",
         [](UITextEdit& e) { e.setMaxLength(3), e.appendText("abc"), e.setSelection(0, 2); }, "", "xy", "xyc"},
        {"an invalid character", [](UITextEdit& e) { e.setValidCharacters("0123456789"); }, "", "12a3", ""},
        {"valid characters", [](UITextEdit& e) { e.setValidCharacters("0123456789"); }, "", "123", "123"},
        {"tab and newline on one line", [](UITextEdit&) {}, "", "a\tb\r\nc", "a    b c"},
        {"newline on many lines", [](UITextEdit& e) { e.setMultiline(true); }, "", "a\r\nb", "a\nb"},
        {"Latin-1 bytes", [](UITextEdit&) {}, "", "na\xEFve \xC6", "na\xEFve \xC6"},
        {"not editable", [](UITextEdit& e) { e.setEditable(false); }, "ab", "", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit still has the text and the limits of the previous case, which are undone before
        // this case sets its own.
        m_edit->setText("");
        m_edit->setMaxLength(0);
        m_edit->setValidCharacters("");
        m_edit->setMultiline(false);
        m_edit->setEditable(true);
        c.setup(*m_edit);
        type(c.typed);
        if(!c.pasted.empty()) {
            g_window.setClipboardText(c.pasted);
            press(Fw::KeyV, Ctrl);
        }
        EXPECT_EQ(m_edit->getText(), c.expected);
    }
}

TEST_F(UITextEditTest, KeysMoveTheCursorAndSelectionAndTellWhetherTheyApplied)
{
    struct Step {
        Fw::Key key;
        int modifiers;
        // What press() must return. A key that is not handled remains free for other handlers.
        bool handled;
    };
    struct Case {
        const char* name;
        std::string text;
        bool multiline;
        int cursor;
        std::vector<Step> steps;
        // The text, cursor and selection expected once all steps are done.
        std::string text2;
        int cursor2;
        std::string selection2;
    };
    // Handled does not mean changed: Backspace at the start of "abc" is taken though it removes
    // nothing, while on an empty text it is not. Shift keeps the selection's fixed end: from 2,
    // two steps right and one left put the cursor at 3 and select "2,3". In "abcd" with the cursor
    // at 2, Backspace removes the b and Delete then the c, leaving "ad" with the cursor at 1.
    const std::vector<Case> cases = {
        {"Enter on one line", "ab", false, 2, {{Fw::KeyEnter, 0, false}}, "ab", 2, "0,0"},
        {"Enter on many lines", "ab", true, 1, {{Fw::KeyEnter, 0, true}}, "a\nb", 2, "0,0"},
        {"Backspace at the start", "abc", false, 0, {{Fw::KeyBackspace, 0, true}}, "abc", 0, "0,0"},
        {"Backspace on an empty text", "", false, 0, {{Fw::KeyBackspace, 0, false}}, "", 0, "0,0"},
        {"Backspace and Delete",
         "abcd",
         false,
         2,
         {{Fw::KeyBackspace, 0, true}, {Fw::KeyDelete, 0, true}},
         "ad",
         1,
         "0,0"},
        {"Shift+Right twice, Shift+Left",
         "abcdef",
         false,
         2,
         {{Fw::KeyRight, Shift, true}, {Fw::KeyRight, Shift, true}, {Fw::KeyLeft, Shift, true}},
         "abcdef",
         3,
         "2,3"},
        {"Shift+Home", "abcdef", false, 4, {{Fw::KeyHome, Shift, true}}, "abcdef", 0, "0,4"},
        {"Shift+End then Delete",
         "abcdef",
         false,
         4,
         {{Fw::KeyEnd, Shift, true}, {Fw::KeyDelete, 0, true}},
         "abcd",
         4,
         "0,0"},
        {"Home at the start", "ab", false, 0, {{Fw::KeyHome, 0, false}}, "ab", 0, "0,0"},
        {"Left clears a selection", "abc", false, 3, {{Fw::KeyA, Ctrl, true}, {Fw::KeyLeft, 0, true}}, "abc", 2, "0,0"},
        {"Ctrl+A on an empty text", "", false, 0, {{Fw::KeyA, Ctrl, false}}, "", 0, "0,0"},
        {"Up and Down on many lines",
         "a\nb",
         true,
         1,
         {{Fw::KeyUp, 0, true}, {Fw::KeyDown, 0, true}},
         "a\nb",
         1,
         "0,0"},
        {"Up on one line", "ab", false, 1, {{Fw::KeyUp, 0, false}}, "ab", 1, "0,0"},
        {"Alt is no command", "ab", false, 1, {{Fw::KeyA, Fw::KeyboardAltModifier, false}}, "ab", 1, "0,0"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line mode is set before the text, which may hold a newline, and the text before the
        // cursor, which is a position within it.
        m_edit->setMultiline(c.multiline);
        m_edit->setText(c.text);
        m_edit->setCursorPos(c.cursor);
        for(const Step& step : c.steps)
            EXPECT_EQ(press(step.key, step.modifiers), step.handled) << int(step.key);
        EXPECT_EQ(m_edit->getText(), c.text2);
        EXPECT_EQ(m_edit->getCursorPos(), c.cursor2);
        EXPECT_EQ(selection(), c.selection2);
    }
}

TEST_F(UITextEditTest, CopyCutAndPasteGoThroughTheWindowClipboard)
{
    m_edit->setText("hello world");
    m_edit->setSelection(0, 5);
    EXPECT_TRUE(press(Fw::KeyC, Ctrl));
    EXPECT_EQ(g_window.getClipboardText(), "hello");
    // An end of -1 means the end of the text, so this selects from 5 to 11, the blank included.
    m_edit->setSelection(5, -1);
    EXPECT_TRUE(press(Fw::KeyX, Ctrl));
    EXPECT_EQ(g_window.getClipboardText(), " world");
    EXPECT_EQ(m_edit->getText(), "hello");
    // A cut without a selection must also leave the clipboard alone, as the paste that follows
    // still expects " world" there.
    EXPECT_FALSE(press(Fw::KeyX, Ctrl)) << "nothing selected";
    EXPECT_TRUE(press(Fw::KeyV, Ctrl));
    EXPECT_EQ(m_edit->getText(), "hello world");
}

// A masked text never reaches the clipboard, and so it is never cut either: it would be lost. The keys are
// then not taken, so a handler further up may use them.
TEST_F(UITextEditTest, HiddenTextIsNeitherCopiedNorCut)
{
    // Text put there beforehand shows up even a clipboard that was merely emptied.
    g_window.setClipboardText("kept");
    m_edit->setText("secret");
    m_edit->setTextHidden(true);
    EXPECT_EQ(m_edit->getDisplayedText(), "******");
    m_edit->selectAll();
    // Masking changes what is displayed and what may leave by copy() or cut(); getSelection()
    // still returns the plain text to the program.
    EXPECT_EQ(m_edit->getSelection(), "secret");
    EXPECT_FALSE(press(Fw::KeyC, Ctrl));
    EXPECT_FALSE(press(Fw::KeyX, Ctrl));
    EXPECT_EQ(m_edit->copy(), "");
    EXPECT_EQ(m_edit->cut(), "");
    EXPECT_EQ(g_window.getClipboardText(), "kept");
    EXPECT_EQ(m_edit->getText(), "secret");
    EXPECT_EQ(m_edit->getSelection(), "secret");
}

TEST_F(UITextEditTest, QuickTypingIsOneUndoStepAndPausesOrMovesSplitIt)
{
    // No time passes between these three keys, so they form one step. The pause makes "d" a second
    // step, and moving the cursor makes "e" a third, though it follows at once. As the cursor is
    // then at 3, "e" lands before "d".
    type("abc");
    advance(1000);
    type("d");
    press(Fw::KeyLeft);
    type("e");
    EXPECT_EQ(m_edit->getText(), "abced");
    // One undo for each step, newest first: the "e", the "d", then "abc" as a whole.
    const std::vector<std::string> undone = {"abcd", "abc", ""};
    for(const std::string& text : undone) {
        EXPECT_TRUE(press(Fw::KeyZ, Ctrl));
        EXPECT_EQ(m_edit->getText(), text);
    }
    EXPECT_TRUE(press(Fw::KeyZ, Ctrl)) << "nothing left to undo, still handled";
    EXPECT_EQ(m_edit->getText(), "");
    // Ctrl+Y and Ctrl+Shift+Z both redo, and the steps come back in the order they were typed,
    // with the cursor behind the restored "d".
    EXPECT_TRUE(press(Fw::KeyY, Ctrl));
    EXPECT_EQ(m_edit->getText(), "abc");
    EXPECT_TRUE(press(Fw::KeyZ, Ctrl | Shift));
    EXPECT_EQ(m_edit->getText(), "abcd");
    EXPECT_EQ(m_edit->getCursorPos(), 4);
}

TEST_F(UITextEditTest, NewEditDropsRedoStepsAndReplacingASelectionUndoesToIt)
{
    // Unlike typed keys, these calls are not merged although the clock stands still: two undos
    // take back " three" and " two" and leave "one".
    m_edit->appendText("one");
    m_edit->appendText(" two");
    m_edit->appendText(" three");
    m_edit->undo();
    m_edit->undo();
    m_edit->appendText("!");
    EXPECT_EQ(m_edit->getText(), "one!");
    // The "!" was a new edit and dropped the two undone steps, so there is nothing to redo.
    m_edit->redo();
    EXPECT_EQ(m_edit->getText(), "one!");

    // Selects "ne". Removing it and inserting the "X" count as one step, so a single undo brings
    // back both the text and the selection.
    m_edit->setSelection(1, 3);
    type("X");
    EXPECT_EQ(m_edit->getText(), "oX!");
    m_edit->undo();
    EXPECT_EQ(m_edit->getText(), "one!");
    EXPECT_EQ(selection(), "1,3");
    EXPECT_EQ(m_edit->getSelection(), "ne");
}

TEST_F(UITextEditTest, HistoryKeepsTheLastHundredStepsAndHalfAMegabyte)
{
    // One step more than the history holds, so the first is dropped. Of the 101 undos a hundred
    // take effect and the last finds nothing, which leaves the first "x".
    for(int i = 0; i < 101; ++i)
        m_edit->appendText("x");
    for(int i = 0; i < 101; ++i)
        m_edit->undo();
    EXPECT_EQ(m_edit->getText(), "x");

    m_edit->setText("");
    // A single step above the size limit is not kept at all: the paste goes through, the history
    // is empty and the undo changes nothing.
    m_edit->paste(std::string(600000, 'p'));
    EXPECT_EQ(m_edit->getText().size(), 600000u);
    EXPECT_EQ(m_edit->getHistory().size(), 0u);
    m_edit->undo();
    EXPECT_EQ(m_edit->getText().size(), 600000u);
}

TEST_F(UITextEditTest, OutsideTextChangesHidingAndReadOnlyLeaveNothingToUndo)
{
    type("abc");
    // Text set by the program drops the typed steps; an undo across it would otherwise bring back
    // text that belongs to an earlier state.
    m_edit->setText("set from outside");
    m_edit->setCursorPos(-1);
    EXPECT_TRUE(press(Fw::KeyZ, Ctrl));
    EXPECT_EQ(m_edit->getText(), "set from outside");

    m_edit->appendText("!");
    // The "!" could be undone, but an edit that is not editable refuses even that.
    m_edit->setEditable(false);
    m_edit->undo();
    EXPECT_EQ(m_edit->getText(), "set from outside!");
    m_edit->setEditable(true);

    m_edit->setTextHidden(true);
    m_edit->setTextHidden(false);
    m_edit->appendText("?");
    m_edit->undo();
    EXPECT_EQ(m_edit->getText(), "set from outside!?");
}

TEST_F(UITextEditTest, StyleKeysAndLuaCallbacks)
{
    // The selection is given backwards: "4 1" is taken as 1 to 4, which in "styled" is "tyl". The
    // style's text is set although the same style makes the edit read-only, and onTextChange hears
    // of it with an empty old text.
    run(R"(
        edit = UITextEdit.create()
        root:addChild(edit)
        edit.onTextChange = function(self, text, old) note(old .. '>' .. text) end
        edit:applyStyle({text = 'styled', ['max-length'] = 8, multiline = true, editable = false,
                         ['text-hidden'] = true, selection = '4 1'})
        note(edit:getCursorPos() .. ' ' .. edit:getMaxLength() .. ' ' .. tostring(edit:isMultiline()) .. ' ' ..
             tostring(edit:isEditable()) .. ' ' .. edit:getDisplayedText() .. ' ' .. edit:getSelection())
    )");
    EXPECT_EQ(events(), ">styled 6 8 true false ****** tyl");
}

}

namespace {

// A headless window that can make cursors, so that g_mouse keeps a real stack.
class CursorWindow : public PlatformWindow {
public:
    // Hands out 0, 1, 2 and so on without opening an image, so each added cursor gets its own
    // number.
    int loadMouseCursor(const std::string&, const Point&) override { return m_next++; }

private:
    int m_next = 0;
};

TEST_F(UITextEditTest, HoverShowsTheTextCursorUnlessTurnedOff)
{
    CursorWindow window;
    g_mouse.init(window);
    g_mouse.addCursor("text", "text.png", Point(0, 0));
    g_mouse.addCursor("busy", "busy.png", Point(0, 0));

    // (20, 15) is inside the edit's rectangle and (300, 300) outside it, so the moves enter and
    // leave it.
    input(Fw::MouseMoveInputEvent, Point(20, 15));
    EXPECT_TRUE(g_mouse.isCursorChanged());
    input(Fw::MouseMoveInputEvent, Point(300, 300));
    EXPECT_FALSE(g_mouse.isCursorChanged());

    // Entering while another cursor shows takes "text" off rather than stacking it.
    g_mouse.pushCursor("busy");
    input(Fw::MouseMoveInputEvent, Point(20, 15));
    input(Fw::MouseMoveInputEvent, Point(300, 300));
    g_mouse.popCursor("busy");
    EXPECT_FALSE(g_mouse.isCursorChanged());

    // Turned off while the mouse is outside, so the next entry finds the setting in place.
    m_edit->setChangeCursorImage(false);
    input(Fw::MouseMoveInputEvent, Point(20, 15));
    EXPECT_FALSE(g_mouse.isCursorChanged());
    input(Fw::MouseMoveInputEvent, Point(300, 300));

    // The mouse was given a window that lives only as long as this test, so it has to let go of it
    // before the test returns. The plain init() sets it up again for the tests that follow.
    g_mouse.terminate();
    g_mouse.init();
}

}
