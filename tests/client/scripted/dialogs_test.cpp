/*
 * Feeds hand-built message bodies to the protocol parser and compares the Lua window events that
 * come out, recorded as text, with the expected calls. The byte helpers compose a body, message()
 * wraps it for reading, and a ProtocolGame parses it. The first test goes through the dispatcher,
 * once for a main connection and once for a stream; the second calls the modal dialog reader
 * directly. The protocol version and feature 12 are held by the global g_game and decide how the
 * bytes are read, so they must be set before a body is parsed.
 */
#include "../tempdir.h"
#include "../world/worldtest.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/protocol/proto.h>
#include <client/protocol/protocolgame.h>

#include <framework/core/resourcemanager.h>
#include <framework/net/inputmessage.h>

namespace {

// The window events append "name|arg|..." to `calls`: lists as {...}, creatures as look<type>, items as
// item<id>x<count>.
constexpr const char* Recorded = "onOpenOutfitWindow onQuestLog onQuestLine onItemInfo onModalDialog";

std::string u8(int v)
{
    // The cast keeps the low eight bits, which lets u16 pass its high part without masking it.
    return std::string(1, static_cast<char>(v));
}

std::string u16(int v)
{
    // Low byte first: u16(300) gives the bytes 2c 01.
    return u8(v & 0xFF) + u8(v >> 8);
}

std::string u32(uint32_t v)
{
    // Low half first, so u32(5) gives 05 00 00 00.
    return u16(static_cast<int>(v & 0xFFFF)) + u16(static_cast<int>(v >> 16));
}

std::string str(const std::string& text)
{
    // The length counts bytes and no terminator is written: "Rats" becomes 04 00 and four letters,
    // and an empty text is just 00 00.
    return u16(static_cast<int>(text.size())) + text;
}

// Look type, then head, body, legs and feet; the mount follows with feature 12.
std::string outfit(int lookType, int mount = -1)
{
    // The look type takes one byte here, so it must stay below 256. A negative mount writes
    // nothing, while mount 0 still writes its two bytes, as the case without a worn mount needs.
    return u8(lookType) + "\x01\x02\x03\x04" + (mount >= 0 ? u16(mount) : "");
}

class DialogsTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useCatalogue(m_dir, TestCatalogue::bytes());
        LuaRecorder::recordCalls(LuaRecorder::ItemsAndLooks, Recorded);
    }

    void TearDown() override
    {
        GameSessionTest::TearDown();
        // The version lives in the global game object; without this the 760 or 1000 of a last case
        // would carry over into later tests.
        g_game.setProtocolVersionForTests(850);
    }

    static InputMessagePtr message(const std::string& body)
    {
        // Parsing uses up a message, so each parse gets a new one built from the same body.
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        return message;
    }

    TempDir m_dir;
};

// Each message on the main connection raises its window's event; a stream's connection reads the same bytes
// and raises nothing.
TEST_F(DialogsTest, WindowMessagesRaiseTheirEventsOnTheMainConnectionOnly)
{
    const auto sessionMap = std::make_shared<Map>();
    const ProtocolGamePtr main(new ProtocolGame);
    main->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    main->setMap(sessionMap.get(), sessionMap);
    const ProtocolGamePtr stream(new ProtocolGame);
    stream->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    stream->setMap(sessionMap.get(), sessionMap);
    stream->setStream(true, 3);

    struct Case {
        const char* what;
        int version;
        bool mounts;
        std::string body;
        std::string call;
    };
    // Both ends of the range count: 128 to 134 gives seven entries, each without a name and with
    // 0, as in {128,,0},{129,,0}.
    std::string sevenOutfits;
    for(int look = 128; look <= 134; ++look)
        sevenOutfits += stdext::format("%s{%d,,0}", look == 128 ? "" : ",", look);
    // Some rows pin down edge values. A range from 5 down to 4 gives an empty list, and in the
    // quest log the state bytes 2 and 1 both arrive as true while 0 arrives as false.
    const Case cases[] = {
        {"named outfits", 850, false,
         "\xc8" + outfit(2) + u8(2) + u16(2) + str("Citizen") + u8(3) + u16(3) + str("Hunter") + u8(0),
         "onOpenOutfitWindow|look2|{{2,Citizen,3},{3,Hunter,0}}|nil|{}"},
        {"a range of outfits", 760, false, "\xc8" + outfit(2) + u8(128) + u8(134),
         "onOpenOutfitWindow|look2|{" + sevenOutfits + "}|nil|{}"},
        {"an empty range", 760, false, "\xc8" + outfit(2) + u8(5) + u8(4), "onOpenOutfitWindow|look2|{}|nil|{}"},
        {"mounts", 850, true, "\xc8" + outfit(2, 3) + u8(0) + u8(1) + u16(3) + str("Horse"),
         "onOpenOutfitWindow|look2|{}|look3|{{3,Horse}}"},
        {"no mount worn", 850, true, "\xc8" + outfit(1, 0) + u8(0) + u8(0), "onOpenOutfitWindow|look1|{}|look0|{}"},
        {"quest log", 850, false,
         "\xf0" + u16(3) + u16(7) + str("Rats") + u8(2) + u16(8) + str("Bats") + u8(0) + u16(9) + str("Orcs") + u8(1),
         "onQuestLog|{{7,Rats,true},{8,Bats,false},{9,Orcs,true}}"},
        {"quest missions", 850, false,
         "\xf1" + u16(7) + u8(2) + str("Cellar") + str("Kill ten") + str("Attic") + str(""),
         "onQuestLine|7|{{Cellar,Kill ten},{Attic,}}"},
        {"no item information", 850, false, "\xf4" + u8(0), "onItemInfo|{}"},
        {"item information", 850, false,
         "\xf4" + u8(2) + u16(Common) + u8(1) + str("a common thing") + u16(Stackable) + u8(37) + str("coins"),
         stdext::format("onItemInfo|{{item%dx1,a common thing},{item%dx37,coins}}", int(Common), int(Stackable))},
    };
    for(const Case& c : cases) {
        g_game.setProtocolVersionForTests(c.version);
        g_game.setFeature(Krc::GameFeature(12), c.mounts);
        // The previous case ended with a deliberately failed parse, whose log lines would
        // otherwise count towards this case.
        m_log.clear();
        const InputMessagePtr onMain = message(c.body);
        main->parseMessage(onMain);
        // A body read to its last byte shows that the reader's layout matches; leftover bytes
        // would be taken for another message.
        EXPECT_TRUE(onMain->eof()) << c.what;
        EXPECT_EQ(takeCalls(), std::vector<std::string>{c.call}) << c.what << "\n" << logText();
        const InputMessagePtr onStream = message(c.body);
        stream->parseMessage(onStream);
        EXPECT_TRUE(onStream->eof()) << c.what;
        EXPECT_TRUE(takeCalls().empty()) << c.what;
        EXPECT_FALSE(logged("exception")) << c.what << "\n" << logText();
        // One byte short: the dispatcher's short-message failure, and nothing raised.
        main->parseMessage(message(c.body.substr(0, c.body.size() - 1)));
        EXPECT_TRUE(logged("InputMessage eof reached")) << c.what << "\n" << logText();
        EXPECT_TRUE(takeCalls().empty()) << c.what;
    }
    main->disconnect();
    stream->disconnect();
}

// No server message leads to the dialog reader; read directly, a repeated button id keeps the later text, the
// enter and escape ids swap places above protocol 970, and a dialog whose buttons are missing is dropped.
TEST_F(DialogsTest, TheModalDialogReaderPassesOnItsEnterAndEscapeButtons)
{
    const auto map = std::make_shared<Map>();
    const ProtocolGamePtr main(new ProtocolGame);
    main->setMap(map.get(), map);
    // Button id 1 occurs twice, first as Yes and then as Again, followed by the choices red with 4
    // and blue with 9. The tail adds the two special button ids and a last byte.
    const std::string head = u32(5) + str("Title") + str("Pick one") + u8(3) + str("Yes") + u8(1) + str("No") + u8(2) +
                             str("Again") + u8(1) + u8(2) + str("red") + u8(4) + str("blue") + u8(9);
    struct Case {
        int version;
        std::string tail;
        std::vector<std::string> calls;
    };
    // Button 1 shows as Again, the later text. The tails 1,2 at version 850 and 2,1 at version
    // 1000 both lead to this call; 7 and 8 name no button, so those dialogs raise nothing although
    // they are read to the end.
    const std::string shown = "onModalDialog|5|Title|Pick one|1|Again|2|No|{{4,red},{9,blue}}";
    const Case cases[] = {
        {850, u8(1) + u8(2) + u8(0), {shown}},
        {1000, u8(2) + u8(1) + u8(0), {shown}},
        {850, u8(7) + u8(2) + u8(0), {}},
        {850, u8(1) + u8(8) + u8(0), {}},
    };
    for(const Case& c : cases) {
        g_game.setProtocolVersionForTests(c.version);
        const InputMessagePtr dialog = message(head + c.tail);
        main->parseShowModalDialog(dialog);
        EXPECT_TRUE(dialog->eof());
        EXPECT_EQ(takeCalls(), c.calls) << c.version << " " << c.tail.size();
    }
    main->disconnect();
}

}
