/*
 * Checks that a profile document given to g_dispatcher as a heavy event is read on the async
 * worker and shown in a window's labels on the logic thread. The test's own thread is the logic
 * thread: nothing comes back until it polls. The tests wait by watching what holds the window, its
 * use count or its destruction, and then look at labels and log. Broken documents and destroyed
 * windows must leave the labels untouched.
 */
#include "uitest.h"

#include <framework/core/asyncdispatcher.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The level is a string here, and its quotes appear in the label; the world name is in lower case
// to show that its words get capitals.
const char* const Profile = R"({"profile": {"name": "Ada", "online": false, "level": "150", "worldname": "new dawn",
    "sex": "female", "residence": "Port", "guild_string": "Keepers", "created": "2020", "catches": 3,
    "completed_achievements": 12, "total_achievements": 40, "achievements_percent": 30, "cards_string": "7",
    "account_status": "Free", "position": "Tutor", "last_login": "today", "house": "none"}})";

// A profile window with some of the labels the card fills (no house label), on the async worker of the program.
class HeavyEventTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_asyncDispatcher.init();
        m_window = UIWidgetPtr(new UIWidget);
        g_ui.getRootWidget()->addChild(m_window);
        // The labels sit one level below the window, so a search of its direct children alone
        // would miss them.
        const UIWidgetPtr box(new UIWidget);
        m_window->addChild(box);
        for(const char* id : {"label_name", "label_info_level", "label_info_world", "label_info_achievements",
                              "label_info_last_login"}) {
            const UIWidgetPtr label(new UIWidget);
            label->setId(id);
            box->addChild(label);
        }
        m_name = m_window->recursiveGetChildById("label_name");
    }

    void TearDown() override
    {
        // The worker stops first, then the fixture lets go of its widgets, so that neither still
        // holds any when the base class takes the UI down.
        g_asyncDispatcher.stop();
        m_window = nullptr;
        m_name = nullptr;
        UITest::TearDown();
    }

    // Polls the logic thread's queue until the card came back from the worker.
    void runCard(int kind, const std::string& text)
    {
        // The pending event holds a reference to the window, so the count rises, say from 2 to 3,
        // and falls back once the event is done. A test must not keep or drop references to the
        // window meanwhile.
        const int before = m_window->getUseCount();
        g_dispatcher.addHeavyEvent(m_window, kind, text);
        // Gives up after 500 rounds, at least a second.
        for(int i = 0; i < 500 && m_window->getUseCount() != before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            poll();
        }
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_EQ(m_window->getUseCount(), before);
    }

    // Only for ids made in SetUp, and only while the window still holds its labels: the lookup's
    // result is used unchecked.
    std::string text(const char* id) { return m_window->recursiveGetChildById(id)->getText(); }

    UIWidgetPtr m_window;
    // Kept: a destroyed window no longer holds its labels.
    UIWidgetPtr m_name;
};

TEST_F(HeavyEventTest, FillsTheProfileLabelsOnTheLogicThreadAndSkipsMissingOnes)
{
    runCard(1, Profile);
    EXPECT_EQ(text("label_name"), "Ada");
    EXPECT_EQ(m_name->getColor(), Color("#8B021D"));
    EXPECT_EQ(text("label_info_level"), "\"150\"");
    EXPECT_EQ(text("label_info_world"), "New Dawn");
    EXPECT_EQ(text("label_info_achievements"), "12/40 (30%)");
    EXPECT_EQ(text("label_info_last_login"), "today");
    // The document names a house and the window has no label for it, which is passed over without
    // a log line.
    EXPECT_TRUE(logged().empty());
}

TEST_F(HeavyEventTest, LeavesTheLabelsAloneForOtherKindsBrokenDocumentsAndDestroyedWindows)
{
    struct Case {
        int kind;
        const char* text;
        bool destroyed;
        const char* log;
    };
    // The destroyed window comes last, because the cases share one window and it is not built
    // again. A null log means that no line may appear.
    for(const Case& c : {Case{2, Profile, false, nullptr}, Case{1, "{", false, nullptr},
                         Case{1, Profile, true, "attemp to use a destroyed widget"}}) {
        if(c.destroyed)
            m_window->destroy();
        runCard(c.kind, c.text);
        EXPECT_EQ(m_name->getText(), "") << c.text;
        const std::vector<std::string> lines = logged();
        ASSERT_EQ(lines.size(), c.log ? 1u : 0u) << c.text;
        if(c.log)
            EXPECT_NE(lines[0].find(c.log), std::string::npos) << lines[0];
    }
}

TEST_F(HeavyEventTest, ADocumentWithAMissingOrMistypedMemberLogsTheFaultAndChangesNoLabel)
{
    // In turn: a mistyped member, missing members, no profile, no object at all, and a wrong type
    // after a good name. The last one shows that the members are read before any label is written,
    // or the name would already stand there.
    for(const char* document :
        {R"({"profile": {"name": "Ada", "online": "yes"}})", R"({"profile": {"name": "Ada"}})", R"({"player": {}})",
         R"([1, 2])", R"({"profile": {"name": "Ada", "online": true, "level": 3, "worldname": 7}})"}) {
        runCard(1, document);
        EXPECT_EQ(text("label_name"), "") << document;
        EXPECT_EQ(m_name->getColor(), Color::white) << document;
        EXPECT_EQ(text("label_info_level"), "") << document;
        // Exactly one line for each document, so the lines of earlier rounds must not come back.
        const std::vector<std::string> lines = logged();
        ASSERT_EQ(lines.size(), 1u) << document;
        EXPECT_NE(lines[0].find("profile document"), std::string::npos) << lines[0];
    }
}

TEST_F(HeavyEventTest, AWindowDroppedWhileItsCardIsReadGoesAwayOnTheLogicThread)
{
    // Notes the thread its destructor runs on. The atomic belongs to the test and has to outlive
    // the widget.
    struct NotingWidget : UIWidget {
        explicit NotingWidget(std::atomic<std::thread::id>& where) : m_where(where) {}
        ~NotingWidget() override { m_where = std::this_thread::get_id(); }
        std::atomic<std::thread::id>& m_where;
    };
    // A default id belongs to no thread and so means not destroyed yet.
    std::atomic<std::thread::id> destroyedOn;
    // The test keeps no reference, so the event alone holds the widget. Were the last one released
    // on the worker, the id noted would differ from this thread's.
    g_dispatcher.addHeavyEvent(UIWidgetPtr(new NotingWidget(destroyedOn)), 1, Profile);
    for(int i = 0; i < 500 && destroyedOn.load() == std::thread::id(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        poll();
    }
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id());
}

}
