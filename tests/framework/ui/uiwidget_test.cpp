/*
 * Checks how widgets behave as a tree: adding, ordering and destroying children, then geometry,
 * look-up by place or id, layouts, focus, locks and inherited states. Most tests build widgets in
 * Lua with run(), fetch them with global(), and read what callbacks gave to note() through
 * events() and the log through logged(). Both empty what they return, so a bare call to either
 * discards earlier output. Geometry callbacks wait for poll().
 */
#include "uitest.h"

#include <framework/ui/uianchorlayout.h>
#include <framework/util/stdext/exception.h>

namespace {

using UIWidgetTest = UITest;

// Three children a, b, c of a parent p, made from Lua as scripts do.
const char* const ThreeChildren = R"(
    p = UIWidget.create()
    p:setId('p')
    root:addChild(p)
    for _, id in ipairs({'a', 'b', 'c'}) do
        local w = UIWidget.create()
        w:setId(id)
        p:addChild(w)
        _G[id] = w
    end
)";

// The ids are joined without a separator, which stays clear only while each id is one letter.
std::string childIds(const UIWidgetPtr& parent)
{
    std::string ids;
    for(const UIWidgetPtr& child : parent->getChildren())
        ids += child->getId();
    return ids;
}

// No starting number is assumed: n is read after the six letters of "widget", and the next widget
// must get n + 1. No other widget may be created between the two.
TEST_F(UIWidgetTest, DefaultIdsCountUpInCreationOrder)
{
    const UIWidgetPtr first(new UIWidget);
    const UIWidgetPtr second(new UIWidget);
    const int n = std::stoi(first->getId().substr(6));
    EXPECT_EQ(first->getId(), "widget" + std::to_string(n));
    EXPECT_EQ(second->getId(), "widget" + std::to_string(n + 1));
}

// Insertion and look-up read the index differently. Inserting at 0 or 99 appends, -99 goes to the
// front, and -1 goes before the last child, giving abxc. In look-up, 1 to 3 and -1 to -3 name the
// three children, -1 being the last, while 0, 4 and -4 give null.
TEST_F(UIWidgetTest, InsertsAndLooksUpChildrenByOneBasedIndexFromEitherEnd)
{
    struct Case {
        int index;
        const char* order;
    };
    for(const Case& c :
        {Case{1, "xabc"}, Case{2, "axbc"}, Case{0, "abcx"}, Case{-1, "abxc"}, Case{99, "abcx"}, Case{-99, "xabc"}}) {
        run(ThreeChildren);
        run("x = UIWidget.create(); x:setId('x'); p:insertChild(" + std::to_string(c.index) + ", x)");
        const UIWidgetPtr parent = global("p");
        EXPECT_EQ(childIds(parent), c.order) << c.index;
        // getChildIndex() counts from one and find() from zero: in axbc, x is found at 1 and has
        // index 2.
        EXPECT_EQ(parent->getChildIndex(global("x")), static_cast<int>(std::string(c.order).find('x')) + 1);
        parent->destroy();
    }

    run(ThreeChildren);
    const UIWidgetPtr parent = global("p");
    EXPECT_EQ(parent->getChildByIndex(0), nullptr);
    EXPECT_EQ(parent->getChildByIndex(4), nullptr);
    EXPECT_EQ(parent->getChildByIndex(-4), nullptr);
    EXPECT_EQ(parent->getChildByIndex(-1)->getId(), "c");
    EXPECT_EQ(parent->getChildByIndex(-3)->getId(), "a");
    EXPECT_EQ(parent->getChildAfter(global("b"))->getId(), "c");
    EXPECT_EQ(parent->getChildBefore(global("a")), nullptr);
    EXPECT_TRUE(parent->getLayout() && parent->getLayout()->isUIAnchorLayout());
}

// Each refused call leaves the children as they were and writes one line, so the log lines stand
// in the order of the five calls. The log is emptied beforehand so that nothing from the
// preparation shifts them.
TEST_F(UIWidgetTest, RefusesNullDuplicateAndDestroyedChildrenWithAWarning)
{
    run(ThreeChildren);
    const UIWidgetPtr parent = global("p");
    const UIWidgetPtr dead(new UIWidget);
    dead->destroy();
    logged();
    parent->addChild(nullptr);
    parent->addChild(global("a"));
    parent->addChild(dead);
    parent->insertChild(1, global("b"));
    parent->removeChild(dead);
    EXPECT_EQ(childIds(parent), "abc");
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("attempt to add a null child into a UIWidget"), std::string::npos);
    EXPECT_NE(lines[1].find("attempt to add a child again into a UIWidget"), std::string::npos);
    EXPECT_NE(lines[2].find("attemp to add a destroyed child into a UIWidget"), std::string::npos);
    EXPECT_NE(lines[3].find("attempt to insert a child again into a UIWidget"), std::string::npos);
    EXPECT_NE(lines[4].find("attempt to remove an unknown child from a UIWidget"), std::string::npos);
}

// A widget inside itself would recurse without end: every way of asking for it is refused with an error, and
// the tree stays as it was.
TEST_F(UIWidgetTest, RefusesToPutAWidgetInsideItself)
{
    // The cases put a widget into itself, its parent or the root below it, and, in a pair outside
    // the tree, a parent into its own child.
    for(const char* code : {"a:addChild(a)", "a:insertChild(1, a)", "a:setParent(a)", "a:addChild(p)",
                            "a:insertChild(0, p)", "p:setParent(a)", "a:addChild(root)", "root:setParent(c)",
                            "x = UIWidget.create(); y = UIWidget.create(); x:addChild(y); y:addChild(x); "
                            "assert(x:getParent() == nil and y:getParent() == x and y:getChildCount() == 0)"}) {
        run(ThreeChildren);
        logged();
        run(code);
        const UIWidgetPtr parent = global("p");
        EXPECT_EQ(childIds(parent), "abc") << code;
        EXPECT_EQ(parent->getParent(), g_ui.getRootWidget()) << code;
        EXPECT_EQ(global("a")->getChildCount(), 0) << code;
        EXPECT_EQ(g_ui.getRootWidget()->getParent(), nullptr) << code;
        const std::vector<std::string> lines = logged();
        // Exactly one line also means that setParent() does not report the same refusal twice. The
        // size is asserted because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u) << code;
        EXPECT_NE(lines[0].find("which is itself or lies inside it: a widget cannot contain itself"), std::string::npos)
            << lines[0];
        parent->destroy();
        // A widget holds its parent and its parent holds it: the pair left outside the tree is destroyed as
        // scripts must, or it outlives the test.
        run("if x then x:destroy() end; x = nil; y = nil");
    }
}

// Scripts may empty the root but not destroy it: the screen would never answer again.
TEST_F(UIWidgetTest, TheRootRefusesToBeDestroyedFromLua)
{
    run(ThreeChildren);
    logged();
    run("root:destroy()");
    EXPECT_FALSE(g_ui.getRootWidget()->isDestroyed());
    EXPECT_EQ(logged(), (std::vector<std::string>{"ERROR: the root widget cannot be destroyed; destroy its children "
                                                  "instead (destroyChildren)"}));
    // Emptying the root is allowed. p can still be asked afterwards because the Lua global holds
    // the destroyed object.
    run("root:destroyChildren()");
    EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0);
    EXPECT_TRUE(global("p")->isDestroyed());
}

// A child is alternate at odd one-based positions and middle when it is neither first nor last; a
// single child is first and last at once. The states follow each change without a poll().
TEST_F(UIWidgetTest, IndexStatesFollowTheChildrenOrder)
{
    run("p = UIWidget.create(); root:addChild(p); a = UIWidget.create(); p:addChild(a)");
    const UIWidgetPtr a = global("a");
    EXPECT_TRUE(a->isFirst() && a->isLast() && a->isAlternate() && !a->isMiddle());
    run("b = UIWidget.create(); p:addChild(b)");
    const UIWidgetPtr b = global("b");
    EXPECT_TRUE(a->isFirst() && !a->isLast() && !a->isMiddle());
    EXPECT_TRUE(b->isLast() && !b->isAlternate());
    run("c = UIWidget.create(); p:addChild(c)");
    EXPECT_TRUE(b->isMiddle() && !b->isLast());
    // Raising moves a to the end, giving b, c, a: b at 1 and a at 3 are alternate, c at 2 is not.
    run("p:raiseChild(a)");
    EXPECT_TRUE(a->isLast() && !a->isFirst() && a->isAlternate() && b->isFirst() && b->isAlternate());
    EXPECT_TRUE(!global("c")->isAlternate() && global("c")->isMiddle());
    run("p:moveChildToIndex(a, 1)");
    EXPECT_TRUE(a->isFirst() && a->isAlternate());
}

// The first poll() uses up the initial change before the handler exists. The next two rectangles
// then give one call, from the old 0,0 straight to 7,1; the step at 5,0 is not reported. Moving to
// 8,8 and back to 7,1 ends where it began, so no call follows.
TEST_F(UIWidgetTest, GeometryChangesOfOnePassReachTheWidgetOnceOnTheNextPass)
{
    run(R"(
        w = UIWidget.create()
        root:addChild(w)
        w:setRect({x = 0, y = 0, width = 10, height = 10})
    )");
    poll();
    run(R"(
        local function text(r) return r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height end
        function w.onGeometryChange(self, old, new) note(text(old) .. '>' .. text(new)) end
        w:setRect({x = 5, y = 0, width = 10, height = 10})
        w:setRect({x = 7, y = 1, width = 20, height = 10})
    )");
    EXPECT_EQ(events(), "");
    poll();
    EXPECT_EQ(events(), "0,0,10,10>7,1,20,10");

    run("w:move(8, 8); w:move(7, 1)");
    poll();
    EXPECT_EQ(events(), "");
}

// Padding shrinks the rectangle on both sides (100 - 2 × 5 = 90), a margin widens it (100 + 2 × 3
// = 106), and resize() keeps the top left corner. The background's vertical offset moves its top
// edge but not its bottom, so rows 5 to 9 remain of 0 to 9. Opacity is held between 0 and 1.
TEST_F(UIWidgetTest, GeometryAccessorsAndRectangleForms)
{
    const UIWidgetPtr widget(new UIWidget);
    g_ui.getRootWidget()->addChild(widget);
    widget->setRect(Rect(10, 20, 100, 50));
    widget->setPadding(5);
    widget->setMarginHorizontal(3);
    EXPECT_EQ(widget->getPaddingRect(), Rect(15, 25, 90, 40));
    EXPECT_EQ(widget->getMarginRect(), Rect(7, 20, 106, 50));
    widget->resize(30, 40);
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 30, 40));
    widget->setBackgroundRect(Rect(0, 0, 10, 10));
    widget->setBackgroundOffsetY(5);
    EXPECT_EQ(widget->getBackgroundRect(), Rect(Point(0, 5), Point(9, 9)));
    widget->setOpacity(1.5f);
    EXPECT_EQ(widget->getOpacity(), 1.0f);
    widget->setOpacity(-1.0f);
    EXPECT_EQ(widget->getOpacity(), 0.0f);
    widget->setIconRect(Rect(1, 2, 3, 4));
    widget->setIconOffset(Point(3, 4));
    EXPECT_EQ(widget->getIconOffset(), Point(1, 2));

    // Wider than the parent's padding rectangle: the left edge stays inside.
    const UIWidgetPtr parent(new UIWidget);
    g_ui.getRootWidget()->addChild(parent);
    parent->setRect(Rect(100, 0, 100, 100));
    const UIWidgetPtr wide(new UIWidget);
    parent->addChild(wide);
    wide->setRect(Rect(150, 10, 200, 10));
    // Columns 150 to 349 overrun the parent's 100 to 199. Pulling the right edge in would put x at
    // 0, but the left limit wins and x becomes 100, so the excess hangs out on the right.
    wide->bindRectToParent();
    EXPECT_EQ(wide->getRect(), Rect(100, 10, 200, 10));
}

// Both widgets cover the same area, and ghost, added last, lies on top. Only the recursive search
// for a single widget can pass over it; getChildByPos() and the list of all widgets include
// phantoms, the list starting with the topmost.
TEST_F(UIWidgetTest, SearchByPositionPassesOverPhantomsUnlessAsked)
{
    run(R"(
        base = UIWidget.create(); base:setId('base'); root:addChild(base)
        base:setRect({x = 0, y = 0, width = 100, height = 100})
        ghost = UIWidget.create(); ghost:setId('ghost'); root:addChild(ghost)
        ghost:setRect({x = 0, y = 0, width = 100, height = 100})
        ghost:setPhantom(true)
    )");
    const UIWidgetPtr root = g_ui.getRootWidget();
    EXPECT_EQ(root->recursiveGetChildByPos(Point(50, 50), false)->getId(), "base");
    EXPECT_EQ(root->recursiveGetChildByPos(Point(50, 50), true)->getId(), "ghost");
    EXPECT_EQ(root->getChildByPos(Point(50, 50))->getId(), "ghost");
    const UIWidgetList under = root->recursiveGetChildrenByPos(Point(50, 50));
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[0]->getId(), "ghost");
    EXPECT_EQ(root->recursiveGetChildByPos(Point(500, 500), true), nullptr);
}

// p stands before shallow among the root's children, yet the x inside p loses, because direct
// children are compared before the search goes deeper. The upward search from deep finds s beside
// p, and gives null when no ancestor leads to a match.
TEST_F(UIWidgetTest, LooksUpIdsDirectChildrenFirstThenDeeperThenUpwards)
{
    run(R"(
        p = UIWidget.create(); p:setId('p'); root:addChild(p)
        deep = UIWidget.create(); deep:setId('x'); p:addChild(deep)
        shallow = UIWidget.create(); shallow:setId('x'); root:addChild(shallow)
        sibling = UIWidget.create(); sibling:setId('s'); root:addChild(sibling)
    )");
    EXPECT_EQ(g_ui.getRootWidget()->recursiveGetChildById("x"), global("shallow"));
    EXPECT_EQ(global("deep")->backwardsGetWidgetById("s"), global("sibling"));
    EXPECT_EQ(global("deep")->backwardsGetWidgetById("nothing"), nullptr);
}

// The null has to be refused before the old layout is let go. A proper change updates both links:
// the new layout gets the widget as its parent, and the old layout's parent becomes null. The
// local pointer keeps the old layout alive for that check.
TEST_F(UIWidgetTest, SettingANullLayoutThrowsAndKeepsTheOldOne)
{
    run(ThreeChildren);
    const UIWidgetPtr parent = global("p");
    const UILayoutPtr layout = parent->getLayout();
    EXPECT_THROW(parent->setLayout(nullptr), stdext::exception);
    EXPECT_EQ(parent->getLayout(), layout);

    const UILayoutPtr other(new UIAnchorLayout(nullptr));
    parent->setLayout(other);
    EXPECT_EQ(parent->getLayout(), other);
    EXPECT_EQ(other->getParentWidget(), parent);
    EXPECT_EQ(layout->getParentWidget(), nullptr);
}

// Setting the layout a widget has again keeps its children placed and their anchors.
TEST_F(UIWidgetTest, SettingTheSameLayoutAgainChangesNothing)
{
    // a is tied to the sides of p before the layout is set again. When p then grows to a width of
    // 200, a reaches column 199 only if its anchors were kept.
    run(ThreeChildren + std::string(R"(
        p:setRect({x = 0, y = 0, width = 100, height = 100})
        a:setSize({width = 10, height = 10})
        a:fill('parent')
        p:setLayout(p:getLayout())
        p:setRect({x = 0, y = 0, width = 200, height = 100})
    )"));
    const UIWidgetPtr parent = global("p");
    EXPECT_EQ(parent->getLayout()->getParentWidget(), parent);
    EXPECT_TRUE(global("a")->isAnchored());
    EXPECT_EQ(global("a")->getRect().right(), 199);
}

// Children are told before their parent and siblings in order, so inner comes first, then a, b, c
// and p. Destroying p also ends the keyboard grab held by its child b and takes p out of the root,
// while its id stays readable.
TEST_F(UIWidgetTest, DestroyRaisesOnDestroyDeepestFirstAndASecondCallOnlyWarns)
{
    run(ThreeChildren);
    run(R"(
        inner = UIWidget.create(); inner:setId('inner'); a:addChild(inner)
        for _, w in ipairs({p, a, b, c, inner}) do
            local id = w:getId()
            w.onDestroy = function() note(id) end
        end
        p:focusChild(b, 2)
        b:grabKeyboard()
    )");
    const UIWidgetPtr parent = global("p");
    logged();
    run("p:destroy()");
    EXPECT_EQ(events(), "inner a b c p");
    EXPECT_TRUE(parent->isDestroyed() && !parent->hasChildren() && parent->getParent() == nullptr);
    EXPECT_FALSE(g_ui.getRootWidget()->hasChild(parent));
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    EXPECT_EQ(parent->getId(), "p");
    EXPECT_TRUE(logged().empty());

    // Lua keeps its own callback for the widget's second destruction.
    run("p.onDestroy = function() note('again') end; p:destroy()");
    // There is one warning and no note, so a destroyed widget does not raise onDestroy again.
    const std::vector<std::string> lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("attempt to destroy widget 'p' two times"), std::string::npos);
    EXPECT_EQ(events(), "");
}

TEST_F(UIWidgetTest, DestroyingTheChildrenEmptiesTheWidgetButKeepsIt)
{
    run(ThreeChildren);
    run("for _, w in ipairs({p, a, b, c}) do local id = w:getId(); w.onDestroy = function() note(id) end end");
    const UIWidgetPtr parent = global("p");
    // With b focused and c locked, the parent refers to both of them, and destroyChildren() has to
    // clear the focus and the lock along with the list.
    parent->focusChild(global("b"), Fw::ActiveFocusReason);
    parent->lockChild(global("c"));
    parent->destroyChildren();
    EXPECT_EQ(events(), "a b c");
    EXPECT_FALSE(parent->hasChildren() || parent->getFocusedChild() || parent->isChildLocked(global("c")));
    EXPECT_FALSE(parent->isDestroyed());
    EXPECT_TRUE(global("a")->isDestroyed() && global("a")->getParent() == nullptr);
}

// With its margin of 2, a begins at 8,8, and b ends at column 179 and row 69. That is 172 wide but
// only 62 high, less than the padding rectangle's 100, so the height is raised to 100 and the
// bottom row is 8 + 99 = 107. The hidden c does not count.
TEST_F(UIWidgetTest, ChildrenRectangleCoversTheVisibleChildrenWithTheirMarginsAndAtLeastThePadding)
{
    run(ThreeChildren);
    const UIWidgetPtr parent = global("p");
    parent->setRect(Rect(0, 0, 100, 100));
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect());
    global("a")->setRect(Rect(10, 10, 20, 20));
    global("a")->setMargin(2);
    global("b")->setRect(Rect(150, 40, 30, 30));
    global("c")->setRect(Rect(500, 500, 10, 10));
    global("c")->hide();
    EXPECT_EQ(parent->getChildrenRect(), Rect(Point(8, 8), Point(179, 107)));
}

TEST_F(UIWidgetTest, RemovingTheFocusedChildRefocusesByPolicy)
{
    // The empty string stands for no focused child: after a is removed, the last policy picks c
    // and the none policy picks nobody.
    for(const auto& [policy, expected] : {std::pair{Fw::AutoFocusLast, "c"}, std::pair{Fw::AutoFocusNone, ""}}) {
        run(ThreeChildren);
        const UIWidgetPtr parent = global("p");
        parent->setAutoFocusPolicy(policy);
        parent->focusChild(global("a"), Fw::ActiveFocusReason);
        parent->removeChild(global("a"));
        const UIWidgetPtr focused = parent->getFocusedChild();
        EXPECT_EQ(focused ? focused->getId() : "", expected) << policy;
        parent->destroy();
    }
}

// d cannot take the focus, so c is the last eligible child: going forward stays on c without
// rotation and wraps to a with it, and going back from a passes over d to c. The first notes show
// that the child hears of the change before its parent, and that no child of p had the focus until
// then.
TEST_F(UIWidgetTest, FocusNavigationSkipsIneligibleChildrenAndRotatesOnRequest)
{
    run(ThreeChildren);
    run(R"(
        d = UIWidget.create(); d:setId('d'); d:setFocusable(false); p:addChild(d)
        function p.onChildFocusChange(self, focused, unfocused, reason)
            note((focused and focused:getId() or '-') .. '/' .. (unfocused and unfocused:getId() or '-') .. '/' .. reason)
        end
        function c.onFocusChange(self, focused, reason) note('c ' .. tostring(focused) .. ' ' .. reason) end
    )");
    const UIWidgetPtr parent = global("p");
    parent->focus();
    parent->focusChild(global("c"), Fw::KeyboardFocusReason);
    EXPECT_EQ(events(), "c true 1 c/-/1");
    parent->focusNextChild(Fw::KeyboardFocusReason, false);
    EXPECT_EQ(parent->getFocusedChild()->getId(), "c");
    parent->focusNextChild(Fw::KeyboardFocusReason, true);
    EXPECT_EQ(parent->getFocusedChild()->getId(), "a");
    EXPECT_EQ(global("a")->getLastFocusReason(), Fw::KeyboardFocusReason);
    EXPECT_TRUE(global("a")->isFocused() && global("a")->isActive() && !global("c")->isActive());
    parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
    EXPECT_EQ(parent->getFocusedChild()->getId(), "c");

    // Hiding the focused child moves the focus back, wrapping around.
    run("a:setEnabled(false)");
    events();
    global("b")->setVisible(true);
    parent->focusChild(global("b"), Fw::ActiveFocusReason);
    // Going back from b, a is disabled and d, reached by wrapping, is not focusable, so the focus
    // lands on c.
    global("b")->hide();
    EXPECT_EQ(parent->getFocusedChild()->getId(), "c");
    EXPECT_TRUE(global("b")->isHidden());
}

// Locks stack: locking a over b disables b, and unlocking a brings back the lock of b together
// with its focus. When the last lock goes, all three children are enabled, even c, which had been
// disabled before the first lock.
TEST_F(UIWidgetTest, LockingAChildDisablesItsSiblingsUntilUnlocked)
{
    run(ThreeChildren);
    const UIWidgetPtr parent = global("p");
    parent->focusChild(global("a"), Fw::ActiveFocusReason);
    global("c")->disable();
    parent->lockChild(global("b"));
    EXPECT_TRUE(global("a")->isDisabled() && global("c")->isDisabled() && global("b")->isEnabled());
    EXPECT_EQ(parent->getFocusedChild(), global("b"));
    EXPECT_TRUE(parent->isChildLocked(global("b")));

    parent->lockChild(global("a"));
    EXPECT_TRUE(global("b")->isDisabled() && global("a")->isEnabled());
    parent->unlockChild(global("a"));
    EXPECT_TRUE(global("a")->isDisabled() && global("b")->isEnabled());
    EXPECT_EQ(parent->getFocusedChild(), global("b"));

    global("b")->unlock();
    for(const char* id : {"a", "b", "c"})
        EXPECT_TRUE(global(id)->isEnabled()) << id;
    EXPECT_FALSE(parent->isChildLocked(global("b")));
}

// A widget's own setting is kept apart from what it inherits: inner is disabled with p and hidden
// with a, yet isExplicitlyEnabled() and isExplicitlyVisible() stay true. It therefore recovers as
// soon as the ancestor does, and its callback hears of both changes of visibility.
TEST_F(UIWidgetTest, StatesSpreadDownTheTree)
{
    run(ThreeChildren);
    run("inner = UIWidget.create(); a:addChild(inner); function inner.onVisibilityChange(self, v) note(v) end");
    const UIWidgetPtr inner = global("inner");
    global("p")->disable();
    EXPECT_TRUE(inner->isDisabled() && inner->isExplicitlyEnabled());
    global("p")->enable();
    EXPECT_TRUE(inner->isEnabled());
    global("a")->hide();
    EXPECT_TRUE(inner->isHidden() && inner->isExplicitlyVisible());
    global("a")->show();
    EXPECT_EQ(events(), "false true");
}

}
