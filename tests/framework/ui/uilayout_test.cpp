/*
 * Checks when a layout really does its placing, by counting the calls of internalUpdate() in a
 * subclass. One test asks for updates from inside the Lua callback of a placement and polls the
 * dispatcher to see the postponed pass; the other nests disables and then takes the widget away.
 */
#include "uitest.h"

#include <framework/ui/uilayout.h>

// Counts its placements; outside the anonymous namespace, as Lua knows classes by name.
class CountingTestLayout : public UILayout {
public:
    using UILayout::UILayout;
    int placements = 0;

protected:
    bool internalUpdate() override
    {
        ++placements;
        return false;
    }
};

namespace {

using UILayoutTest = UITest;

TEST_F(UILayoutTest, AnUpdateAskedForDuringAnUpdateRunsOnceOnALaterPass)
{
    run("w = UIWidget.create(); root:addChild(w)");
    g_lua.registerClass<CountingTestLayout, UILayout>();
    const stdext::shared_object_ptr<CountingTestLayout> layout(new CountingTestLayout(nullptr));
    global("w")->setLayout(layout);
    run(R"(
        function w.onLayoutUpdate(self)
            note('placed')
            if again then
                again = false
                self:getLayout():update()
                self:getLayout():update()
            end
        end
    )");
    // Runs and forgets what setLayout() set off, so that the counts below start from a quiet
    // layout.
    poll();
    events();
    const int before = layout->placements;
    run("again = true");
    // The callback clears "again" before its two nested calls, so the postponed pass asks for
    // nothing more and the pair adds one placement: before + 1 now, before + 2 after the poll.
    layout->update();
    EXPECT_EQ(layout->placements, before + 1);
    EXPECT_EQ(events(), "placed");
    EXPECT_FALSE(layout->isUpdating());
    poll();
    EXPECT_EQ(layout->placements, before + 2);
    EXPECT_EQ(events(), "placed");
}

TEST_F(UILayoutTest, UpdatesWaitUntilEveryDisableIsUndone)
{
    const UIWidgetPtr widget(new UIWidget);
    const stdext::shared_object_ptr<CountingTestLayout> layout(new CountingTestLayout(widget));
    layout->disableUpdates();
    layout->disableUpdates();
    layout->enableUpdates();
    layout->update();
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->placements, 0);
    EXPECT_TRUE(layout->isUpdateDisabled());
    // This undoes the second disable; the surplus call after it must leave updates enabled.
    layout->enableUpdates();
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->update();
    EXPECT_EQ(layout->placements, 1);
    // Without a widget there is nothing to place.
    layout->setParent(nullptr);
    layout->update();
    EXPECT_EQ(layout->placements, 1);
}

}
