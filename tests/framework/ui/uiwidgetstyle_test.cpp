/*
 * Applies styles written as text to widgets and checks the resulting properties, Lua callbacks and
 * log lines. A style's plain keys go to the widget, while its $ blocks apply as long as the
 * widget's states match their words. Keys starting with !, @ or & run Lua code, and a line that
 * fails is logged with its place in the text. Some effects are queued, so tests call poll() before
 * looking at them. Both events() and logged() return what has gathered since their last call,
 * which makes the order of these calls part of each test.
 */
#include "uitest.h"

namespace {

using UIWidgetStyleTest = UITest;

// A styled widget "w" inside the root, its style applied from the text.
UIWidgetPtr styled(const std::string& style)
{
    const UIWidgetPtr widget(new UIWidget);
    g_ui.getRootWidget()->addChild(widget);
    widget->setStyleFromNode(UITest::styleNode(style));
    return widget;
}

TEST_F(UIWidgetStyleTest, StateBlocksApplyWhileTheirStatesHoldAndBaseValuesComeBack)
{
    const UIWidgetPtr widget = styled(R"(Button
  color: white
  $on:
    color: red
    opacity: 0.5
  $on checked:
    color: blue
)");
    EXPECT_EQ(widget->getColor(), Color::white);
    widget->setOn(true);
    EXPECT_EQ(widget->getColor(), Color::red);
    // Now both blocks match, and the colour of the later one, which asks for both states, wins.
    widget->setChecked(true);
    EXPECT_EQ(widget->getColor(), Color::blue);
    // The states are dropped one at a time. With neither block matching any longer, the colour
    // returns to the base value white.
    widget->setChecked(false);
    widget->setOn(false);
    EXPECT_EQ(widget->getColor(), Color::white);
    // A key that only a block sets has no base value to come back to.
    EXPECT_EQ(widget->getOpacity(), 0.5f);
}

TEST_F(UIWidgetStyleTest, ConditionWordsMatchHeldStatesNegationsAndUnknownWords)
{
    struct Case {
        const char* condition;
        bool matches;
    };
    // Words in a condition must all hold, extra spaces do not matter and neither does case. An
    // unknown word counts as a state that is not held, so its negation matches. The widget is
    // alone under the root and thus both first and last, which makes "$first !last" fail.
    for(const Case& c :
        {Case{"$!disabled", true}, Case{"$disabled", false}, Case{"$!nonsense", true}, Case{"$nonsense", false},
         Case{"$ first  last ", true}, Case{"$first !last", false}, Case{"$FIRST", true}}) {
        // The base colour is white, so red can only come from the block whose condition is tested.
        const UIWidgetPtr widget =
            styled(std::string("Label\n  color: white\n  ") + c.condition + ":\n    color: red\n");
        EXPECT_EQ(widget->getColor() == Color::red, c.matches) << c.condition;
        // Needed for the next case: with this widget still under the root, the new one would not
        // be its first child.
        widget->destroy();
    }
}

TEST_F(UIWidgetStyleTest, AStateChangedByTheStyleItselfUpdatesOnTheNextPass)
{
    // The handler notes the name of each applied style, which shows both how often and in what
    // order styles are applied.
    run("w = UIWidget.create(); root:addChild(w); function w.onStyleApply(self, name) note('apply ' .. name) end");
    global("w")->setStyleFromNode(styleNode("Box\n  checked: true\n  $checked:\n    color: red\n"));
    EXPECT_TRUE(global("w")->isChecked());
    // The style, then its state style; the update that checked asked for while the style applied comes later.
    EXPECT_EQ(events(), "apply Box apply $checked");
    EXPECT_EQ(global("w")->getColor(), Color::red);
    poll();
    EXPECT_EQ(events(), "apply $checked");
    // The second poll must find nothing: applying the $checked block again does not ask for yet
    // another update, so the passes come to an end.
    poll();
    EXPECT_EQ(events(), "");
}

TEST_F(UIWidgetStyleTest, ExpressionAndLuaFieldKeys)
{
    run(R"(
        w = UIWidget.create(); root:addChild(w)
        counter = 0
        function nextCount() counter = counter + 1; return counter end
    )");
    // The ! key is evaluated and its result used as the value, 0.25 * 2 giving 0.5. The @ key
    // holds the body of a callback that gets self, and the & key stores its result in a Lua field
    // of that name.
    const KRMLNodePtr style = styleNode(R"(Label
  !opacity: 0.25 * 2
  @onClick: note('clicked ' .. self:getId())
  &serial: nextCount()
)");
    const UIWidgetPtr widget = global("w");
    widget->applyStyle(style);
    EXPECT_EQ(widget->getOpacity(), 0.5f);
    // Evaluated in place: the node keeps the plain key.
    EXPECT_EQ(style->get("opacity")->value(), "0.5");
    EXPECT_EQ(style->get("!opacity"), nullptr);
    // The id is set only after the style was applied, so seeing it in the note shows that the
    // callback's code runs at the call and not while the style applies.
    run("w:setId('w'); w.onClick(w); note(w.serial)");
    EXPECT_EQ(events(), "clicked w 1");

    // Later applications keep the Lua callbacks but evaluate the "&" keys again.
    widget->applyStyle(styleNode("Label\n  @onClick: note('replaced')\n  &serial: nextCount()\n"));
    // The first callback still answers, so "replaced" must not appear, while the second evaluation
    // of nextCount() has moved serial from 1 to 2.
    run("w.onClick(w); note(w.serial)");
    EXPECT_EQ(events(), "clicked w 2");
}

TEST_F(UIWidgetStyleTest, MarginAndPaddingTakeOneToFourValues)
{
    struct Case {
        const char* value;
        std::array<int, 4> edges; // top, right, bottom, left
    };
    // Missing edges are copied from the opposite side, so "1 2 3" gives left the 2 of right.
    // Values are split at single spaces: "1  2" has an empty middle value, read as 0, and counts
    // as three. Five values leave the edges at 0.
    for(const Case& c : {Case{"7", {7, 7, 7, 7}}, Case{"1 2", {1, 2, 1, 2}}, Case{"1 2 3", {1, 2, 3, 2}},
                         Case{"1 2 3 4", {1, 2, 3, 4}}, Case{"1  2", {1, 0, 2, 0}}, Case{"1 2 3 4 5", {0, 0, 0, 0}}}) {
        const UIWidgetPtr widget =
            styled(std::string("Panel\n  margin: ") + c.value + "\n  padding: " + c.value + "\n");
        EXPECT_EQ((std::array{widget->getMarginTop(), widget->getMarginRight(), widget->getMarginBottom(),
                              widget->getMarginLeft()}),
                  c.edges)
            << c.value;
        EXPECT_EQ((std::array{widget->getPaddingTop(), widget->getPaddingRight(), widget->getPaddingBottom(),
                              widget->getPaddingLeft()}),
                  c.edges)
            << c.value;
        widget->destroy();
    }
}

TEST_F(UIWidgetStyleTest, BaseKeysSetGeometryColoursFlagsAndBorders)
{
    // Shorthand keys are mixed with plain ones here: background sets the background colour, border
    // sets width and colour for the edges, and icon-align takes two words for one corner.
    const UIWidgetPtr widget = styled(R"(Panel
  id: panel
  size: 40 30
  pos: 5 6
  background: #ff000080
  border: 2 red
  phantom: true
  focusable: false
  auto-focus: first
  icon-align: bottom right
  rotation: 90
)");
    EXPECT_EQ(widget->getId(), "panel");
    EXPECT_EQ(widget->getRect(), Rect(5, 6, 40, 30));
    // The last two hex digits are the alpha, so this red is not the same as Color::red.
    EXPECT_EQ(widget->getBackgroundColor(), Color("#ff000080"));
    EXPECT_EQ(widget->getBorderLeftWidth(), 2);
    EXPECT_EQ(widget->getBorderTopColor(), Color::red);
    EXPECT_TRUE(widget->isPhantom() && !widget->isFocusable());
    EXPECT_EQ(widget->getAutoFocusPolicy(), Fw::AutoFocusFirst);
    EXPECT_EQ(widget->getIconAlign(), Fw::AlignBottomRight);
    EXPECT_EQ(widget->getRotation(), 90.0f);
}

// A bad line costs only itself: it is reported with its file and line, and the lines after it still apply.
TEST_F(UIWidgetStyleTest, AFailingLineIsReportedWhereItStandsAndTheRestStillApplies)
{
    struct Case {
        const char* lines;
        const char* error;
    };
    // The cases fail at different stages: converting a value, choosing a layout, resolving an
    // anchor and compiling Lua. For the last one only the key is looked for, as the rest of the
    // text comes from the Lua compiler.
    for(const Case& c :
        {Case{"  border: 2\n",
              "failed to cast node value '2' of key 'border': expected its width followed by its colour"},
         Case{"  layout: table\n", "unknown layout type 'table'"}, Case{"  opacity: lots\n", "failed to cast"},
         Case{"  color: #zz\n", "failed to cast node value '#zz'"},
         Case{"  anchors.top: parent\n", "invalid anchor description 'parent'"},
         Case{"  anchors.top: parent.middle\n", "invalid anchor target edge 'middle'"},
         Case{"  @onClick: function(self\n", "onClick"}}) {
        // The faulty line is put third, with one good key before it and two after it, so the
        // checks below see whether work went on past it.
        const UIWidgetPtr widget =
            styled(std::string("Panel\n  background-color: red\n") + c.lines + "  phantom: true\n  text: after\n");
        EXPECT_EQ(widget->getBackgroundColor(), Color::red) << c.lines;
        EXPECT_TRUE(widget->isPhantom()) << c.lines;
        EXPECT_EQ(widget->getText(), "after") << c.lines;
        const std::vector<std::string> lines = logged();
        // One bad line gives one log line. This must be fatal because the checks after it read
        // lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.lines;
        EXPECT_NE(lines[0].find("failed to apply style to widget"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("test.krui:3"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        widget->destroy();
    }
}

// What a module author reads of a line that does not convert: its file and line, the key, the value and what the
// key takes, in words; no native type name.
TEST_F(UIWidgetStyleTest, AValueThatDoesNotConvertIsReportedWithWhatTheKeyTakes)
{
    // The parts in says may stand anywhere in the message, while level has to be its beginning.
    struct Case {
        const char* lines;
        const char* where;
        std::vector<const char*> says;
        const char* level;
    };
    const Case cases[] = {
        {"  border: 1 #70809\n",
         "test.krui:3",
         {"'1 #70809'", "'border'", "a whole number, then #rrggbb, #rrggbbaa or a colour name"},
         "ERROR"},
        {"  margin: a b\n", "test.krui:3", {"'a b'", "'margin'", "one to four whole numbers"}, "ERROR"},
        {"  border-color: #70809\n", "test.krui:3", {"'#70809'", "'border-color'", "a colour as #rrggbb"}, "ERROR"},
        {"  size: 10\n", "test.krui:3", {"'10'", "'size'", "a size as two whole numbers: width height"}, "ERROR"},
        {"  layout:\n    type: verticalbox\n",
         "test.krui:4",
         {"'verticalbox'", "horizontalBox, verticalBox, grid, anchor"},
         "ERROR"},
        {"  anchors.top: parent.middle\n",
         "test.krui:3",
         {"'middle'", "'parent.middle'", "top, bottom, left, right, verticalCenter, horizontalCenter"},
         "ERROR"},
        {"  text-align: middle\n",
         "test.krui:3",
         {"text-align", "'middle'", "left, right, top, bottom, center, topLeft, topRight, bottomLeft, bottomRight"},
         "WARNING"},
    };
    for(const Case& c : cases) {
        const UIWidgetPtr widget = styled(std::string("Panel\n  background-color: red\n") + c.lines);
        const std::vector<std::string> lines = logged();
        ASSERT_EQ(lines.size(), 1u) << c.lines;
        const std::string& line = lines[0];
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(line.rfind(c.level, 0), 0u) << line;
        EXPECT_NE(line.find(c.where), std::string::npos) << line;
        for(const char* part : c.says)
            EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
        // Names of C++ types must not reach the reader. The quotes around 'int' keep the search
        // from hitting ordinary words that contain those letters.
        for(const char* typeName : {"std::", "basic_string", "Color'", "TRect", "TSize", "TPoint", "'int'"})
            EXPECT_EQ(line.find(typeName), std::string::npos) << typeName << " in " << line;
        widget->destroy();
    }
}

// A key that nothing applies is a misspelling: warned once with its file, line and key. Keys of a derived
// class, Lua fields, state blocks and child widgets are no such keys.
TEST_F(UIWidgetStyleTest, AnUnknownKeyIsWarnedOnceWithItsFileAndLine)
{
    // Only the third line is misspelt at a place that applies now. The "colr" in the $hover block
    // stays unreported because that state is not held.
    const std::string style = "Panel\n  id: panel\n  bakground-color: red\n  color: blue\n  @onClick: note('x')\n"
                              "  &custom: 1\n  $hover:\n    colr: red\n  UIWidget\n    id: child\n";
    const UIWidgetPtr widget = styled(style);
    EXPECT_EQ(widget->getColor(), Color::blue);
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "WARNING: test.krui:3: unknown style key 'bakground-color' in the style of widget 'panel'; the line is "
              "ignored");
    // The same file line applied again (another widget, a later state change) is not reported again.
    styled(style)->destroy();
    // Reports are remembered by place in the text and not by widget: a new widget with the same
    // style logs nothing.
    EXPECT_TRUE(logged().empty());
    widget->destroy();

    // A state block's misspelling is found when the state first applies.
    const UIWidgetPtr hovered = styled("Panel\n  id: hovered\n  $on:\n    colr: red\n");
    hovered->setOn(true);
    poll();
    const std::vector<std::string> stateLines = logged();
    ASSERT_EQ(stateLines.size(), 1u);
    EXPECT_NE(stateLines[0].find("test.krui:4: unknown style key 'colr'"), std::string::npos) << stateLines[0];
    hovered->destroy();
}

TEST_F(UIWidgetStyleTest, FirstApplicationTakesTheFocusByTheParentsPolicy)
{
    struct Case {
        Fw::AutoFocusPolicy policy;
        bool parentHasFocus;
        bool takesFocus;
    };
    // With AutoFocusLast the new widget takes the focus even from a sibling. With AutoFocusFirst
    // it does so only if the parent has no focused child yet, and with AutoFocusNone it does not.
    for(const Case& c : {Case{Fw::AutoFocusLast, true, true}, Case{Fw::AutoFocusFirst, true, false},
                         Case{Fw::AutoFocusFirst, false, true}, Case{Fw::AutoFocusNone, false, false}}) {
        const UIWidgetPtr parent(new UIWidget);
        g_ui.getRootWidget()->addChild(parent);
        parent->setAutoFocusPolicy(c.policy);
        const UIWidgetPtr first(new UIWidget);
        parent->addChild(first);
        if(c.parentHasFocus)
            first->focus();
        const UIWidgetPtr widget(new UIWidget);
        parent->addChild(widget);
        // The widget already has its parent at this point, which matters because the parent's
        // policy decides about the focus.
        widget->setStyleFromNode(styleNode("Field\n  color: red\n"));
        EXPECT_EQ(widget->isFocused(), c.takesFocus) << c.policy << c.parentHasFocus;
        // Only the first application.
        widget->setFocusable(false);
        // Switching focusable off and on drops the focus the first application may have given, yet
        // leaves the widget able to take it again.
        widget->setFocusable(true);
        // With the sibling focused, AutoFocusLast is the one policy here that would still move the
        // focus, so that case proves that a second application does not.
        first->focus();
        widget->setStyleFromNode(styleNode("Field\n  color: blue\n"));
        EXPECT_EQ(widget->isFocused(), false);
        parent->destroy();
    }
}

TEST_F(UIWidgetStyleTest, SkinChangesReportTheOverriddenKeysAndReachInheritingChildren)
{
    // A skin without replacements is enough, as this test looks at names and notifications and not
    // at images.
    g_ui.registerSkin("dark", {});
    run(R"(
        w = UIWidget.create(); root:addChild(w)
        child = UIWidget.create(); w:addChild(child)
        function w.onSkinChange(self, skin, style, image, keys) note('w:' .. skin .. ':' .. style .. ':' .. keys) end
        function child.onSkinChange(self, skin) note('child:' .. skin) end
    )");
    global("w")->setStyleFromNode(styleNode("Button\n  background: red\n  border: 1 red\n  opacity: 1\n  text: hi\n"));
    // Shorthands are reported under their full names, border as border-color and border-width. The
    // order is not that of the style, and text is not among the reported keys.
    EXPECT_EQ(events(), "w:classic:Button:background-color|opacity|border-color|border-width");
    EXPECT_TRUE(global("w")->setSkin("dark"));
    // No keys follow the style name on a later change of skin. The child has no skin of its own,
    // so it is told about its parent's.
    EXPECT_EQ(events(), "w:dark:Button: child:dark");
    // An unknown name is refused with false, and the skin in use stays without any callback being
    // run.
    EXPECT_FALSE(global("w")->setSkin("unknown"));
    EXPECT_EQ(global("w")->getSkin(), "dark");
    EXPECT_EQ(global("child")->getEffectiveSkin(), "dark");
    EXPECT_EQ(events(), "");
}

}
