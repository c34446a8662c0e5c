#include "framework/window/windowtest.h"

#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uitextedit.h>

#include <SDL.h>

#include <cstdlib>

namespace {

// The text edit's Ctrl+C, Ctrl+X and Ctrl+V on the X selection, which other programs read and write as UTF-8.
class X11TextEditClipboard : public WindowTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if(!display || !*display)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        WindowTest::SetUp();
        g_lua.init();
        registerUIWidgetLuaFunctions();
        m_edit = UITextEditPtr(new UITextEdit);
        m_edit->setRect(Rect(0, 0, 200, 20));
    }

    void TearDown() override
    {
        if(!m_edit)
            return;
        m_edit.reset();
        g_lua.terminate();
        WindowTest::TearDown();
    }

    bool ctrl(Fw::Key key) { return m_edit->propagateOnKeyPress(key, Fw::KeyboardCtrlModifier, 0); }

    static std::string selectionUtf8()
    {
        char* text = SDL_GetClipboardText();
        std::string copy = text ? text : "";
        SDL_free(text);
        return copy;
    }

    UITextEditPtr m_edit;
};

TEST_F(X11TextEditClipboard, CopyCutAndPasteRoundTripLatin1Text)
{
    m_edit->setText("na\xEFve \xC6sop");
    m_edit->setSelection(0, 5);
    EXPECT_TRUE(ctrl(Fw::KeyC));
    EXPECT_EQ(selectionUtf8(), "na\xC3\xAFve");

    m_edit->setSelection(5, -1);
    EXPECT_TRUE(ctrl(Fw::KeyX));
    EXPECT_EQ(selectionUtf8(), " \xC3\x86sop");
    EXPECT_EQ(m_edit->getText(), "na\xEFve");

    EXPECT_TRUE(ctrl(Fw::KeyV));
    EXPECT_EQ(m_edit->getText(), "na\xEFve \xC6sop");
}

// Characters outside Latin-1 have no glyph and are left out; a paste past the maximum length is refused whole.
TEST_F(X11TextEditClipboard, PastedTextIsCutToWhatTheFontDrawsAndNeverPastTheMaximum)
{
    ASSERT_EQ(SDL_SetClipboardText("\xE2\x82\xAC"
                                   "5 caf\xC3\xA9"),
              0);
    EXPECT_TRUE(ctrl(Fw::KeyV));
    EXPECT_EQ(m_edit->getText(), "5 caf\xE9");

    m_edit->setMaxLength(8);
    EXPECT_TRUE(ctrl(Fw::KeyV));
    EXPECT_EQ(m_edit->getText(), "5 caf\xE9");
}

TEST_F(X11TextEditClipboard, HiddenTextLeavesTheSelectionAlone)
{
    ASSERT_EQ(SDL_SetClipboardText("other program"), 0);
    m_edit->setText("password");
    m_edit->setTextHidden(true);
    m_edit->selectAll();
    // Not taken either: the keys are left to whoever else may use them.
    EXPECT_FALSE(ctrl(Fw::KeyC));
    EXPECT_FALSE(ctrl(Fw::KeyX));
    EXPECT_EQ(selectionUtf8(), "other program");
    EXPECT_EQ(m_edit->getText(), "password");
}

}
