// Style files, UI files and skins read from a work directory in a temporary folder and built through Lua.
#include <framework/core/logcapture.h>
#include <framework/core/vfstest.h>
#include <framework/ui/uifiles.h>
#include <framework/ui/uitestenv.h>

#include <framework/document/krmldocument.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

// Each test loads markup into a UI of 400 x 300 pixels, mostly through Lua calls, and then reads
// the styles, widget rectangles or captured log lines back in C++. The fixture writes the shared
// test files below a game folder and starts the UI after that, so a test can name them by paths
// such as /ui/main. Layouts that fit their children finish on queued events, so a test polls the
// dispatcher before it compares rectangles. Failing loads are judged twice, by the error they log
// and by the tree and styles they must leave as they were. The last test needs no UI and checks
// the markup texts alone.
class UIFileTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
        // The path of a file follows the game folder, so /ui/main.krui is stored as
        // game/ui/main.krui and found again under its own path. The in-memory styles are named
        // [string], have no leading slash and are left out.
        for(const UIFile& file : allUIFiles())
            if(file.path.starts_with("/"))
                put("game" + file.path, sealed(file.text));
        startUI(Size(400, 300));
    }

    void TearDown() override
    {
        // Taken down in the reverse order of the set-up: the UI goes before the files it was
        // reading from.
        stopUI();
        VfsTest::TearDown();
    }

    static void lua(const std::string& code) { g_lua.runBuffer(code, "@uifiles_test"); }

    // An unknown id gives the text "missing", so a comparison fails with a readable message
    // instead of dereferencing a null widget.
    static std::string rectOf(const std::string& id)
    {
        const UIWidgetPtr widget = g_ui.getRootWidget()->recursiveGetChildById(id);
        return widget ? edges(widget->getRect()) : "missing";
    }

    static bool lastLineHas(LogCapture& log, const std::string& text)
    {
        // The empty check has to come first, since back() on an empty vector is undefined.
        return !log.lines().empty() && log.lines().back().find(text) != std::string::npos;
    }
};

TEST_F(UIFileTest, StylesDeclareAndInherit)
{
    // A UI file of declarations only registers them and builds nothing.
    LogCapture log;
    // A nil result alone would not tell success from failure, as a failed load returns nil too.
    // The empty log on the next line makes the difference.
    lua("assert(g_ui.loadUI('/ui/styles', g_ui.getRootWidget()) == nil)");
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_FALSE(g_ui.getRootWidget()->hasChildren());

    // Spaces around '<' are trimmed; the unique Cell ignored its plain redeclaration, not the unique one.
    EXPECT_EQ(g_ui.getStyle("Chip")->valueAt("size"), "12 12");
    EXPECT_EQ(g_ui.getStyle("Chip")->valueAt("margin"), "1");
    // The padding comes from Panel, which Bar derives from; Bar itself declares a height and a
    // layout only.
    EXPECT_EQ(g_ui.getStyle("Bar")->valueAt("padding"), "4");
    // A style is a copy taken when it is declared.
    EXPECT_EQ(g_ui.getStyle("Derived")->valueAt("width"), "5");
    // Neither declaration of Base is unique, so the later one replaces the earlier: 7 instead of
    // 5.
    EXPECT_EQ(g_ui.getStyle("Base")->valueAt("width"), "7");
    // Widget classes are styles of their own; other unknown names are not.
    EXPECT_EQ(g_ui.getStyleClass("Bar"), "UIWidget");
    EXPECT_EQ(g_ui.getStyleClass("UITextEdit"), "UITextEdit");
    EXPECT_EQ(g_ui.getStyle("Nothing"), nullptr);
    EXPECT_EQ(g_ui.getStyleClass("Nothing"), "");
}

TEST_F(UIFileTest, StyleFilesHoldDeclarationsOnly)
{
    LogCapture log;
    lua("assert(not g_ui.importStyle('/ui/widgetinstyles'))");
    EXPECT_TRUE(lastLineHas(log, "Failed to import UI styles from '/ui/widgetinstyles.krui': KRML error in "
                                 "'/ui/widgetinstyles.krui:3': not a valid style declaration"))
        << log.lines().back();
    // The declaration before the fault went with the rest of the file.
    EXPECT_EQ(g_ui.getStyle("Good"), nullptr);

    // The same declaration is accepted from memory, so the missing style above is due to the
    // rejected file and not to the declaration.
    EXPECT_TRUE(g_ui.importStyleFromString(memoryStyles.text));
    EXPECT_EQ(g_ui.getStyle("Good")->valueAt("width"), "1");
}

TEST_F(UIFileTest, UIFileBuildsATreeThatFollowsTheRootSize)
{
    // The styles have to be imported first, because the screen uses Bar, Chip and Cell without
    // declaring them. The setups counter is raised by the screen's @onSetup handler, so 1 means
    // that it ran exactly once.
    lua(R"(
        assert(g_ui.importStyle('/ui/styles'))
        main = g_ui.displayUI('/ui/main')
        assert(main:getParent() == g_ui.getRootWidget())
        assert(main.setups == 1)
    )");
    g_dispatcher.poll();

    // 400 x 300: the chips are 12 (the unique Cell) and 20 wide, 5 apart, with 1 around each. The grid's 335
    // pixels hold 8 cells a row, so its 10 cells take two rows and it grows to them on a later pass; the footer
    // follows it on the pass after.
    const std::vector<std::pair<std::string, std::string>> small = {
        {"main", "0 0 399 299"},    {"bar", "4 4 395 33"},   {"chip1", "9 9 20 28"},    {"chip2", "28 9 47 28"},
        {"side", "346 33 395 295"}, {"list", "4 33 346 80"}, {"footer", "4 80 346 89"},
    };
    // An anchor to a sibling's edge shares that pixel: the list ends at 346, where the side panel
    // starts. It spans 4-346, 343 pixels, and its paddings of 4 leave 335. Two rows of 20 plus the
    // paddings make 48, hence 33-80, and the footer starts at 80. The second chip starts at 28:
    // the first ends at 20, then come its margin of 1, the spacing of 5 and the next margin of 1.
    for(const auto& [id, rect] : small)
        EXPECT_EQ(rectOf(id), rect) << id;
    const UIWidgetPtr list = g_ui.getRootWidget()->recursiveGetChildById("list");
    ASSERT_EQ(list->getChildCount(), 10);
    // Child indexes start at 1. Eight cells fill the first row, so the ninth opens the second one
    // at x 8, and y 57 is 33 + 4 + 20.
    EXPECT_EQ(edges(list->getChildByIndex(9)->getRect()), "8 57 47 76");
    EXPECT_EQ(edges(list->getChildByIndex(10)->getRect()), "48 57 87 76");

    // 640 x 480: one row of 14 cells; the grid shrinks and the footer moves up with it.
    g_ui.resize(Size(640, 480));
    // The grid's new height and the footer that hangs on it are only settled once the queued
    // events have run.
    g_dispatcher.poll();
    const std::vector<std::pair<std::string, std::string>> large = {
        {"main", "0 0 639 479"},    {"bar", "4 4 635 33"},   {"chip2", "28 9 47 28"},
        {"side", "586 33 635 475"}, {"list", "4 33 586 60"}, {"footer", "4 60 586 69"},
    };
    for(const auto& [id, rect] : large)
        EXPECT_EQ(rectOf(id), rect) << id;
    // In a single row the tenth cell has nine cells of 40 before it: 8 + 9 * 40 = 368.
    EXPECT_EQ(edges(list->getChildByIndex(10)->getRect()), "368 37 407 56");
}

TEST_F(UIFileTest, MalformedUIFilesNameFileAndLineAndChangeNothing)
{
    lua("assert(g_ui.importStyle('/ui/styles'))");
    lua("keep = g_ui.displayUI('/ui/main')");
    // The grid must have grown before the footer's rectangle is recorded, or its late move would
    // look like damage done by a broken file.
    g_dispatcher.poll();
    const UIWidgetList before = g_ui.getRootWidget()->recursiveGetChildren();
    const std::string footer = rectOf("footer");

    for(const BrokenUIFile& broken : brokenUIFiles) {
        // A new capture for each file keeps an earlier file's message from satisfying the search.
        LogCapture log;
        lua("assert(g_ui.loadUI('" + broken.file.path + "', g_ui.getRootWidget()) == nil)");
        // Events that a failed load may have queued run here, so their effects would show in the
        // checks below.
        g_dispatcher.poll();
        const std::string expected = "failed to load UI from '" + broken.file.path + "': " + broken.error;
        const std::vector<std::string>& lines = log.lines();
        // The expected text is searched for as a part of a line, because the entry for the unknown
        // class stops where the list of classes begins.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(expected) != std::string::npos;
        })) << expected;

        EXPECT_EQ(g_ui.getRootWidget()->recursiveGetChildren(), before) << broken.file.path;
        // Each broken file gives its main widget the id "broken", so finding that id would mean a
        // half-built tree was left behind.
        EXPECT_EQ(g_ui.getRootWidget()->recursiveGetChildById("broken"), nullptr) << broken.file.path;
        EXPECT_EQ(rectOf("footer"), footer);
    }
    // Declarations of a failed file are not kept either.
    for(const std::string& style : {"Fresh", "Loop1", "Loop2", "Thing", "Outer", "Inner"})
        EXPECT_EQ(g_ui.getStyle(style), nullptr) << style;
}

TEST_F(UIFileTest, AnUnknownClassIsOneErrorThatListsTheClasses)
{
    LogCapture log;
    lua("assert(g_ui.loadUI('/ui/unknownclass', g_ui.getRootWidget()) == nil)");
    // Exactly one line is required, which also makes the index below valid.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(
        log.lines()[0].find("there is no such widget class (the widget classes are UISparkline, UITextEdit, UIWidget)"),
        std::string::npos)
        << log.lines()[0];
}

// A class's create must hand back a new widget: one already in the tree is refused and left as it is, and a
// failed build destroys only what it made.
TEST_F(UIFileTest, AClassCreateThatReturnsAWidgetInUseIsRefused)
{
    // The tables are Lua globals because a style's __class names a global whose create is called.
    // FreshClass notes each widget it makes in "made", so the end of the test can check that they
    // were destroyed.
    lua(R"(
        holder = UIWidget.create()
        holder:setId('holder')
        g_ui.getRootWidget():addChild(holder)
        taken = UIWidget.create()
        taken:setId('taken')
        holder:addChild(taken)
        taken:addChild(UIWidget.create())
        RootClass = { create = function() return g_ui.getRootWidget() end }
        TakenClass = { create = function() return taken end }
        made = {}
        FreshClass = { create = function() local w = UIWidget.create(); made[#made + 1] = w; return w end }
    )");
    ASSERT_TRUE(g_ui.importStyleFromString("Rooted < UIWidget\n  __class: RootClass\nTaken < UIWidget\n"
                                           "  __class: TakenClass\nFresh < UIWidget\n  __class: FreshClass\n"));
    const UIWidgetPtr root = g_ui.getRootWidget();
    struct Case {
        const char* ui;
        const char* error;
    };
    // In the first two cases the main widget itself is refused. In the last two a Fresh widget is
    // made before its child fails, which accounts for the two entries expected in "made".
    for(const Case& c : {Case{"Rooted\n", "the create function of class 'RootClass' returned widget 'root'"},
                         Case{"Taken\n", "the create function of class 'TakenClass' returned widget 'taken'"},
                         Case{"Fresh\n  Taken\n", "returned widget 'taken', which is already in use"},
                         Case{"Fresh\n  Missing\n", "'Missing' is not a defined style"}}) {
        LogCapture log;
        EXPECT_EQ(g_ui.loadUIFromString(c.ui, root), nullptr) << c.ui;
        ASSERT_FALSE(log.lines().empty()) << c.ui;
        EXPECT_NE(log.lines().back().find(c.error), std::string::npos) << log.lines().back();
        EXPECT_FALSE(root->isDestroyed()) << c.ui;
        const UIWidgetPtr taken = root->recursiveGetChildById("taken");
        // Stops the test here if the widget is gone, since the next lines dereference it.
        ASSERT_TRUE(taken) << c.ui;
        EXPECT_EQ(taken->getParent()->getId(), "holder") << c.ui;
        EXPECT_EQ(taken->getChildCount(), 1) << c.ui;
        // The holder is the root's only child, so nothing from the failed build was attached.
        EXPECT_EQ(root->getChildCount(), 1) << c.ui;
    }
    // The widgets the failed builds made are gone.
    lua("for _, w in ipairs(made) do assert(w:isDestroyed()) end assert(#made == 2)");
}

TEST_F(UIFileTest, WidgetsByStyleNameAndFromNodes)
{
    lua(R"(
        assert(g_ui.importStyle('/ui/styles'))
        local bar = g_ui.createWidget('Bar', g_ui.getRootWidget())
        assert(bar:getHeight() == 30 and bar:getLayout():isUIHorizontalLayout())
        assert(g_ui.createWidget('Nothing', bar) == nil)
    )");
    // The node is built in code, and its tags name styles that the Lua code above imported.
    const KRMLNodePtr node = KRMLNode::create("Panel");
    for(int i = 0; i < 2; ++i)
        node->addChild(KRMLNode::create("Chip"));
    const UIWidgetPtr panel = g_ui.createWidgetFromKRML(node, g_ui.getRootWidget());
    // Two child declarations with one tag make two children; the style keeps only the widget's own lines.
    EXPECT_EQ(panel->getChildCount(), 2);
    EXPECT_EQ(panel->getStyle()->get("Chip"), nullptr);
    EXPECT_EQ(panel->getPaddingTop(), 4);
}

TEST_F(UIFileTest, SkinsReplaceImagesInsideTheirOwnFolder)
{
    for(const std::string& image :
        {"images/button.png", "skins/dark/images/button.png", "skins/dark/images/x.png", "skins/other/images/x.png"})
        put("game/" + image, "not read");

    // The keys are the original images and the values their replacements. Both are looked up
    // without regard to the extension; a replaced image comes back without one, an image with no
    // replacement exactly as it was passed.
    EXPECT_TRUE(g_ui.registerSkin("dark", {{"/images/button.png", "/skins/dark/images/button.png"}}));
    EXPECT_EQ(g_ui.resolveSkinImage("/images/button.png", "dark"), "/skins/dark/images/button");
    EXPECT_EQ(g_ui.resolveSkinImage("/images/button", "dark"), "/skins/dark/images/button");
    EXPECT_EQ(g_ui.resolveSkinImage("/images/other.png", "dark"), "/images/other.png");
    EXPECT_EQ(g_ui.resolveSkinImage("/images/button.png", "classic"), "/images/button.png");

    // One fault per entry: a replacement in another skin's folder, a path with ".." although it
    // leads to an existing file, an original that does not exist, and two keys that are the same
    // image once the extension is dropped.
    const std::vector<std::map<std::string, std::string>> refused = {
        {{"/images/button.png", "/skins/other/images/x.png"}},
        {{"/images/button.png", "/skins/dark/images/../images/button.png"}},
        {{"/images/missing.png", "/skins/dark/images/button.png"}},
        {{"/images/button.png", "/skins/dark/images/button.png"}, {"/images/button", "/skins/dark/images/x"}},
    };
    for(const auto& images : refused)
        EXPECT_FALSE(g_ui.registerSkin("dark2", images)) << images.begin()->second;
    // A refused registration leaves no skin behind under that name.
    EXPECT_FALSE(g_ui.hasSkin("dark2"));
    EXPECT_FALSE(g_ui.registerSkin("Dark", {}));
    EXPECT_FALSE(g_ui.registerSkin("classic", {}));

    // Choosing the current skin again succeeds, while an unknown name fails and keeps the current
    // one. The classic skin can be chosen without ever being registered.
    lua(R"(
        assert(g_ui.setSkin('dark') and g_ui.getSkin() == 'dark')
        assert(g_ui.setSkin('dark'))
        assert(not g_ui.setSkin('unknown') and g_ui.getSkin() == 'dark')
        assert(g_ui.setSkin('classic'))
    )");
}

TEST(UIFileTexts, ReadBackToTheSameText)
{
    for(const UIFile& file : allUIFiles()) {
        // This text breaks the indentation rule and cannot be parsed. The other broken files are
        // sound markup whose faults only show when styles and widgets are built.
        if(file.path == "/ui/badindent.krui")
            continue;
        std::istringstream in(file.text);
        // The comparison is exact, so even "Base<UIWidget" has to come back without spaces;
        // trimming around "<" is left to the style import.
        EXPECT_EQ(KRMLDocument::parse(in, file.path)->emit(), file.text) << file.path;
    }
}

}
