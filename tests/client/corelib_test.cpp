// The bundled work directory's Lua library, run on a real Lua state with the game layer registered: its names
// hold the program's own values, and connect lets several handlers share one callback.
#include "framework/lua/luachunk.h"

#include <client/client.h>
#include <client/const.h>
#include <client/mapview/mapview.h>
#include <client/world/creature.h>
#include <client/world/pathfinder.h>

#include <framework/const.h>
#include <framework/document/krmldocument.h>
#include <framework/lua/luainterface.h>
#include <framework/platform/inputenums.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the table below: a global the Lua library must define and the C++ value it must
// equal. The tests look the name up as a field of `added` and compare the two as decimal text.
struct Constant {
    const char* name;
    // Wide enough for enumerators of several unrelated enums, which convert to it implicitly.
    // std::to_string then gives plain digits to hold against what Lua reports.
    long long value;
};

// Every name of the library with the value the program gives it.
const std::vector<Constant> Constants = {
    {"KeyUnknown", Fw::KeyUnknown},
    {"KeyEscape", Fw::KeyEscape},
    {"KeyTab", Fw::KeyTab},
    {"KeyBackspace", Fw::KeyBackspace},
    {"KeyEnter", Fw::KeyEnter},
    {"KeyInsert", Fw::KeyInsert},
    {"KeyDelete", Fw::KeyDelete},
    {"KeyPause", Fw::KeyPause},
    {"KeyPrintScreen", Fw::KeyPrintScreen},
    {"KeyHome", Fw::KeyHome},
    {"KeyEnd", Fw::KeyEnd},
    {"KeyPageUp", Fw::KeyPageUp},
    {"KeyPageDown", Fw::KeyPageDown},
    {"KeyUp", Fw::KeyUp},
    {"KeyDown", Fw::KeyDown},
    {"KeyLeft", Fw::KeyLeft},
    {"KeyRight", Fw::KeyRight},
    {"KeyNumLock", Fw::KeyNumLock},
    {"KeyScrollLock", Fw::KeyScrollLock},
    {"KeyCapsLock", Fw::KeyCapsLock},
    {"KeyCtrl", Fw::KeyCtrl},
    {"KeyShift", Fw::KeyShift},
    {"KeyAlt", Fw::KeyAlt},
    {"KeyMeta", Fw::KeyMeta},
    {"KeyMenu", Fw::KeyMenu},
    {"KeySpace", Fw::KeySpace},
    {"KeyApostrophe", Fw::KeyApostrophe},
    {"KeyComma", Fw::KeyComma},
    {"KeyMinus", Fw::KeyMinus},
    {"KeyPeriod", Fw::KeyPeriod},
    {"KeySlash", Fw::KeySlash},
    {"Key0", Fw::Key0},
    {"Key1", Fw::Key1},
    {"Key2", Fw::Key2},
    {"Key3", Fw::Key3},
    {"Key4", Fw::Key4},
    {"Key5", Fw::Key5},
    {"Key6", Fw::Key6},
    {"Key7", Fw::Key7},
    {"Key8", Fw::Key8},
    {"Key9", Fw::Key9},
    {"KeySemicolon", Fw::KeySemicolon},
    {"KeyEqual", Fw::KeyEqual},
    {"KeyA", Fw::KeyA},
    {"KeyB", Fw::KeyB},
    {"KeyC", Fw::KeyC},
    {"KeyD", Fw::KeyD},
    {"KeyE", Fw::KeyE},
    {"KeyF", Fw::KeyF},
    {"KeyG", Fw::KeyG},
    {"KeyH", Fw::KeyH},
    {"KeyI", Fw::KeyI},
    {"KeyJ", Fw::KeyJ},
    {"KeyK", Fw::KeyK},
    {"KeyL", Fw::KeyL},
    {"KeyM", Fw::KeyM},
    {"KeyN", Fw::KeyN},
    {"KeyO", Fw::KeyO},
    {"KeyP", Fw::KeyP},
    {"KeyQ", Fw::KeyQ},
    {"KeyR", Fw::KeyR},
    {"KeyS", Fw::KeyS},
    {"KeyT", Fw::KeyT},
    {"KeyU", Fw::KeyU},
    {"KeyV", Fw::KeyV},
    {"KeyW", Fw::KeyW},
    {"KeyX", Fw::KeyX},
    {"KeyY", Fw::KeyY},
    {"KeyZ", Fw::KeyZ},
    {"KeyLeftBracket", Fw::KeyLeftBracket},
    {"KeyBackslash", Fw::KeyBackslash},
    {"KeyRightBracket", Fw::KeyRightBracket},
    {"KeyGrave", Fw::KeyGrave},
    {"KeyF1", Fw::KeyF1},
    {"KeyF2", Fw::KeyF2},
    {"KeyF3", Fw::KeyF3},
    {"KeyF4", Fw::KeyF4},
    {"KeyF5", Fw::KeyF5},
    {"KeyF6", Fw::KeyF6},
    {"KeyF7", Fw::KeyF7},
    {"KeyF8", Fw::KeyF8},
    {"KeyF9", Fw::KeyF9},
    {"KeyF10", Fw::KeyF10},
    {"KeyF11", Fw::KeyF11},
    {"KeyF12", Fw::KeyF12},
    {"KeyNumpad0", Fw::KeyNumpad0},
    {"KeyNumpad1", Fw::KeyNumpad1},
    {"KeyNumpad2", Fw::KeyNumpad2},
    {"KeyNumpad3", Fw::KeyNumpad3},
    {"KeyNumpad4", Fw::KeyNumpad4},
    {"KeyNumpad5", Fw::KeyNumpad5},
    {"KeyNumpad6", Fw::KeyNumpad6},
    {"KeyNumpad7", Fw::KeyNumpad7},
    {"KeyNumpad8", Fw::KeyNumpad8},
    {"KeyNumpad9", Fw::KeyNumpad9},
    {"KeyboardNoModifier", Fw::KeyboardNoModifier},
    {"KeyboardCtrlModifier", Fw::KeyboardCtrlModifier},
    {"KeyboardAltModifier", Fw::KeyboardAltModifier},
    {"KeyboardShiftModifier", Fw::KeyboardShiftModifier},
    {"MouseNoButton", Fw::MouseNoButton},
    {"MouseLeftButton", Fw::MouseLeftButton},
    {"MouseRightButton", Fw::MouseRightButton},
    {"MouseMidButton", Fw::MouseMidButton},
    {"MouseXButton1", Fw::MouseXButton1},
    {"MouseXButton2", Fw::MouseXButton2},
    {"MouseNoWheel", Fw::MouseNoWheel},
    {"MouseWheelUp", Fw::MouseWheelUp},
    {"MouseWheelDown", Fw::MouseWheelDown},
    {"LogDebug", Fw::LogDebug},
    {"LogInfo", Fw::LogInfo},
    {"LogWarning", Fw::LogWarning},
    {"LogError", Fw::LogError},
    {"LogFatal", Fw::LogFatal},
    {"AlignNone", Fw::AlignNone},
    {"AlignLeft", Fw::AlignLeft},
    {"AlignRight", Fw::AlignRight},
    {"AlignTop", Fw::AlignTop},
    {"AlignBottom", Fw::AlignBottom},
    {"AlignHorizontalCenter", Fw::AlignHorizontalCenter},
    {"AlignVerticalCenter", Fw::AlignVerticalCenter},
    {"AlignTopLeft", Fw::AlignTopLeft},
    {"AlignTopRight", Fw::AlignTopRight},
    {"AlignBottomLeft", Fw::AlignBottomLeft},
    {"AlignBottomRight", Fw::AlignBottomRight},
    {"AlignLeftCenter", Fw::AlignLeftCenter},
    {"AlignRightCenter", Fw::AlignRightCenter},
    {"AlignTopCenter", Fw::AlignTopCenter},
    {"AlignBottomCenter", Fw::AlignBottomCenter},
    {"AlignCenter", Fw::AlignCenter},
    {"AnchorNone", Fw::AnchorNone},
    {"AnchorTop", Fw::AnchorTop},
    {"AnchorBottom", Fw::AnchorBottom},
    {"AnchorLeft", Fw::AnchorLeft},
    {"AnchorRight", Fw::AnchorRight},
    {"AnchorVerticalCenter", Fw::AnchorVerticalCenter},
    {"AnchorHorizontalCenter", Fw::AnchorHorizontalCenter},
    {"MouseFocusReason", Fw::MouseFocusReason},
    {"KeyboardFocusReason", Fw::KeyboardFocusReason},
    {"ActiveFocusReason", Fw::ActiveFocusReason},
    {"AutoFocusNone", Fw::AutoFocusNone},
    {"AutoFocusFirst", Fw::AutoFocusFirst},
    {"AutoFocusLast", Fw::AutoFocusLast},
    {"North", Krc::North},
    {"East", Krc::East},
    {"South", Krc::South},
    {"West", Krc::West},
    {"NorthEast", Krc::NorthEast},
    {"SouthEast", Krc::SouthEast},
    {"SouthWest", Krc::SouthWest},
    {"NorthWest", Krc::NorthWest},
    {"InvalidDirection", Krc::InvalidDirection},
    {"ThingCategoryItem", ThingCategoryItem},
    {"ThingCategoryCreature", ThingCategoryCreature},
    {"ThingCategoryEffect", ThingCategoryEffect},
    {"ThingCategoryMissile", ThingCategoryMissile},
    {"ThingInvalidCategory", ThingInvalidCategory},
    {"FightOffensive", Krc::FightOffensive},
    {"FightBalanced", Krc::FightBalanced},
    {"FightDefensive", Krc::FightDefensive},
    {"DontChase", Krc::DontChase},
    {"ChaseOpponent", Krc::ChaseOpponent},
    {"Fist", Krc::Fist},
    {"Club", Krc::Club},
    {"Sword", Krc::Sword},
    {"Axe", Krc::Axe},
    {"Distance", Krc::Distance},
    {"Shielding", Krc::Shielding},
    {"Fishing", Krc::Fishing},
    {"LastSkill", Krc::LastSkill},
    {"FirstInventorySlot", Krc::FirstInventorySlot},
    {"LastInventorySlot", Krc::LastInventorySlot},
    {"MessageNone", Krc::MessageNone},
    {"MessageSay", Krc::MessageSay},
    {"MessageWhisper", Krc::MessageWhisper},
    {"MessageYell", Krc::MessageYell},
    {"LastServerMessageMode", Krc::LastServerMessageMode},
    {"MessageInvalid", Krc::MessageInvalid},
    {"PathFindOk", Krc::PathFindOk},
    {"PathFindSamePosition", Krc::PathFindSamePosition},
    {"PathFindImpossible", Krc::PathFindImpossible},
    {"PathFindTooFar", Krc::PathFindTooFar},
    {"PathFindNoWay", Krc::PathFindNoWay},
    {"PathFindAllowNotSeenTiles", Krc::PathFindAllowNotSeenTiles},
    {"PathFindAllowCreatures", Krc::PathFindAllowCreatures},
    {"PathFindAllowNonPathable", Krc::PathFindAllowNonPathable},
    {"PathFindAllowNonWalkable", Krc::PathFindAllowNonWalkable},
    {"NearView", MapView::NearView},
    {"MidView", MapView::MidView},
    {"FarView", MapView::FarView},
    {"HugeFar", MapView::HugeFar},
};

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string rather
// than an error, so callers must guard against it themselves: SetUp asserts that each script has
// text, and the input header test demands a minimum number of matches.
std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as they are on disk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty buffer sets the stream's fail bit, but str() still returns an empty
    // string, so an empty or missing file needs no case of its own.
    text << in.rdbuf();
    return text.str();
}

// A fresh Lua state with the game layer's names, and the library run as its module file lists its scripts.
// The globals the library adds are kept in `added`, name -> value.
class CoreLibTest : public testing::Test {
protected:
    // Runs before each test, so no test sees globals or handlers left by another. The order
    // matters: state, game names, snapshot of the globals, library scripts, then the difference. A
    // failed ASSERT in here ends the set-up, and the test's body is then skipped.
    void SetUp() override
    {
        // Must come first: the registration and the Lua chunks below all need a live state.
        g_lua.init();
        // Done before the snapshot, so that names of the game layer such as g_game and Creature
        // count as already present and stay out of `added`.
        g_client.registerLuaFunctions();
        // `before` is assigned ahead of the loop, so it finds itself in _G and is marked as known
        // along with the rest.
        runLuaChunk("before = {} for name in pairs(_G) do before[name] = true end");
        // KORIN_WORKDIR is a string literal joined to the path at compile time, so the library is
        // read from that folder and not from a copy.
        std::ifstream module(KORIN_WORKDIR "/corelib/corelib.krmod", std::ios::binary);
        const KRMLNodePtr node = KRMLDocument::parse(module, "corelib.krmod")->get("Module");
        ASSERT_TRUE(node);
        EXPECT_EQ(node->valueAt<std::string>("name", ""), "corelib");
        // The library comes before every module of the work directory.
        EXPECT_TRUE(node->valueAt<bool>("autoload", false));
        // The fallback differs from the expected value on purpose: were the key missing, 9999
        // would fail the comparison, where a fallback of 0 would hide the loss. The same holds for
        // the name and for autoload above.
        EXPECT_EQ(node->valueAt<int>("autoload-priority", 9999), 0);
        // Its names are globals, seen by sandboxed modules too.
        EXPECT_FALSE(node->valueAt<bool>("sandboxed", false));
        // Children are run in the order listed, so a later script may use globals an earlier one
        // defined. Reordering the list in the module file changes what this test runs.
        const KRMLNodePtr scripts = node->get("scripts");
        ASSERT_TRUE(scripts);
        for(const KRMLNodePtr& script : scripts->children()) {
            const std::string file = KORIN_WORKDIR "/corelib/" + script->value() + ".lua";
            // A missing script reads as empty text, which is a valid Lua chunk that does nothing.
            // Without the assertion below, the mistake would only show later as names that are
            // nil.
            const std::string text = readFile(file);
            ASSERT_FALSE(text.empty()) << file;
            // By Lua's convention a chunk name starting with '@' is a file name, so errors in the
            // library are reported with the script's path and line.
            g_lua.runBuffer(text, "@" + file);
        }
        // Keeps only globals that did not exist at the snapshot, so a global the library merely
        // replaced is not in here. `added` is created before the loop and therefore also holds
        // itself; that does not disturb the numbers check, which picks values of type number only.
        runLuaChunk("added = {} for name, value in pairs(_G) do if not before[name] then added[name] = value end end");
    }

    // Called even when an assertion ended SetUp early, so each init is matched by a terminate
    // before the next test starts.
    void TearDown() override { g_lua.terminate(); }
};

// Checks both directions: each row of Constants against the library, then each number of the
// library against the rows. A constant added to the Lua side alone fails the second half, one
// added to the table alone fails the first.
TEST_F(CoreLibTest, EveryNameHoldsTheProgramsValue)
{
    // Filled by the first loop and looked up by the second, so the loops cannot be swapped.
    std::set<std::string> names;
    for(const Constant& constant : Constants) {
        SCOPED_TRACE(constant.name);
        names.insert(constant.name);
        // A name the library lacks evaluates to "nil", which never equals a decimal number, so
        // absence fails here as well as a wrong value.
        EXPECT_EQ(evalString(std::string("added.") + constant.name), std::to_string(constant.value));
    }
    // No number of the library goes unchecked.
    runLuaChunk("numbers = {} for name, value in pairs(added) do if type(value) == 'number' then "
                "numbers[#numbers + 1] = name end end table.sort(numbers) numbers = table.concat(numbers, ' ')");
    // Lua joined the names with spaces and sorted them, so failures come in a stable order. The
    // names are free of spaces, so reading word by word gives back exactly the same list.
    // Functions such as connect were filtered out by their type.
    std::istringstream defined(evalString("numbers"));
    for(std::string name; defined >> name;)
        EXPECT_TRUE(names.contains(name)) << name << " is not checked against the program";
}

// Reads the C++ header as text, since enumerators cannot be listed at run time. This finds keys
// that are missing from both the library and the Constants table, which the test above cannot
// notice.
TEST_F(CoreLibTest, EveryInputEnumeratorHasItsName)
{
    // The input header names each value once: a key added there must get its name here too.
    const std::string header = readFile(KORIN_CLIENT_TEST_DIR "/../../src/framework/platform/inputenums.h");
    // Captures a name and its decimal digits: "KeySample = 12" would give "KeySample" and "12".
    // The word boundary keeps a match from starting in the middle of a longer name. An enumerator
    // without a written number does not match, so the header must keep giving explicit values for
    // this test to cover them.
    const std::regex enumerator(R"(\b(Key\w+|Keyboard\w+|Mouse\w+) = (\d+))");
    int count = 0;
    // The iterator's matches point into `header`, which must therefore stay a named string that
    // outlives the loop. A default-constructed iterator marks the end.
    for(auto it = std::sregex_iterator(header.begin(), header.end(), enumerator); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // Names such as these share the prefixes the pattern looks for but are not expected in the
        // library, so they are neither counted nor compared.
        if(name.ends_with("InputEvent"))
            continue;
        ++count;
        EXPECT_EQ(evalString("added." + name), (*it)[2].str()) << name;
    }
    // Guards against a loop that checked nothing: an unreadable header or a changed layout yields
    // few matches or none, and the test would otherwise pass.
    EXPECT_GT(count, 100);
}

// Runs each script once on a plain table and once on a creature, with the same expected outcome
// for both.
TEST_F(CoreLibTest, ConnectedHandlersShareACallback)
{
    struct Case {
        const char* what;
        // The body of a Lua function, so it may declare locals and must return the value to be
        // checked.
        const char* script;
        // The noted names, then " -> " and the returned value. In the third case key 4 reaches
        // both handlers, giving "a4 b4" and nil; for key 5 the first handler returns true, so the
        // second is not called and only "a5" is added, giving "a4 b4 a5 -> nil true".
        const char* calls;
    };
    // Each script works on `target` (a table like g_game, or a creature's userdata) and returns what the
    // callback returned; the handlers note their names into `calls`.
    const std::vector<Case> cases = {
        {"in the order connected, after a handler the field held", R"(
            target.onGameStart = function() note('own') end
            connect(target, {onGameStart = function() note('a') end})
            connect(target, {onGameStart = function() note('b') end})
            return target.onGameStart())",
         "own a b -> nil"},
        {"first = true runs before the others", R"(
            connect(target, {onGameStart = function() note('a') end})
            connect(target, {onGameStart = function() note('b') end}, true)
            return target.onGameStart())",
         "b a -> nil"},
        {"a handler that takes the event stops the rest", R"(
            connect(target, {onKeyPress = function(self, key) note('a' .. key) return key == 5 end})
            connect(target, {onKeyPress = function(self, key) note('b' .. key) end})
            local first = tostring(target.onKeyPress(target, 4))
            return first .. ' ' .. tostring(target.onKeyPress(target, 5)))",
         "a4 b4 a5 -> nil true"},
        {"several callbacks in one call", R"(
            connect(target, {onGameStart = function() note('start') end, onGameEnd = function() note('end') end})
            target.onGameEnd()
            return target.onGameStart())",
         "end start -> nil"},
        {"disconnect removes one and clears the callback when none is left", R"(
            local a = function() note('a') end
            local b = function() note('b') end
            connect(target, {onGameEnd = a})
            connect(target, {onGameEnd = b})
            disconnect(target, {onGameEnd = a})
            target.onGameEnd()
            disconnect(target, {onGameEnd = b})
            return target.onGameEnd)",
         "b -> nil"},
        {"a handler may disconnect itself while the callback runs", R"(
            local once
            once = function() note('once') disconnect(target, {onGameStart = once}) end
            connect(target, {onGameStart = once})
            connect(target, {onGameStart = function() note('always') end})
            target.onGameStart()
            return target.onGameStart())",
         "once always always -> nil"},
    };
    for(const char* kind : {"table", "creature"}) {
        for(const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.what);
            // `calls` and `target` are made anew for each case, so handlers connected by an
            // earlier one cannot run again. Wrapping the script in a function lets its return
            // statement supply `result` instead of ending the chunk. The kind is compared as a
            // std::string because comparing two char pointers would compare addresses.
            runLuaChunk(std::string("calls = {} function note(text) calls[#calls + 1] = text end target = ") +
                        (std::string(kind) == "table" ? "{}" : "Creature.create()") + " result = (function() " +
                        c.script + " end)()");
            // tostring is needed because the result may be nil, which Lua refuses to concatenate.
            EXPECT_EQ(evalString("table.concat(calls, ' ') .. ' -> ' .. tostring(result)"), c.calls);
        }
    }
}

// Here the callbacks are raised from C++ rather than from Lua, through a global table's field and
// through an object's own field.
TEST_F(CoreLibTest, TheClientRaisesEveryConnectedHandler)
{
    // As the session raises g_game's callbacks and the world an object's own.
    const CreaturePtr creature(new Creature);
    // Lets the chunk connect to the very object that C++ raises onDeath on below.
    setLuaGlobal("creature", creature);
    runLuaChunk(R"(
        calls = {}
        connect(g_game, {onTextMessage = function(mode, text) calls[#calls + 1] = 'a ' .. mode .. ' ' .. text end})
        connect(g_game, {onTextMessage = function(mode, text) calls[#calls + 1] = 'b ' .. text end})
        connect(creature, {onDeath = function(self) calls[#calls + 1] = 'c ' .. tostring(self == creature) end})
        connect(creature, {onDeath = function(self) calls[#calls + 1] = 'd' end})
    )");
    // The handlers receive just the two arguments given, without the table in front: 17 arrives as
    // `mode` and "hello" as `text`.
    g_lua.callGlobalField("g_game", "onTextMessage", 17, std::string("hello"));
    // No argument is passed, yet the handler gets the creature itself as `self`, which its
    // comparison with the global confirms by noting "c true".
    creature->callLuaField("onDeath");
    // Joined with '|' because the entries contain spaces. The order shows that for both callbacks
    // the handler connected first ran first.
    EXPECT_EQ(evalString("table.concat(calls, '|')"), "a 17 hello|b hello|c true|d");
}

TEST_F(CoreLibTest, ConnectRefusesWhatIsNoFunction)
{
    // pcall turns the error into values, so the chunk runs to its end and leaves `ok` and
    // `message` as globals for the checks below.
    runLuaChunk("ok, message = pcall(connect, {}, {onGameStart = 5})");
    EXPECT_EQ(evalString("ok"), "false");
    // Searches for the text instead of comparing the whole message, since Lua can put the script's
    // position in front of it.
    EXPECT_NE(evalString("message").find("the handler of 'onGameStart' is not a function"), std::string::npos);
    // A refused call adds none of its handlers, whichever order they are met in.
    runLuaChunk("object = {}; ok = pcall(connect, object, {onA = print, onB = 5, onC = print, onD = 'x'})");
    EXPECT_EQ(evalString("ok"), "false");
    // next returns nil only for an empty table. Lua visits fields in no fixed order, so a connect
    // that added handlers while still checking could leave onA or onC behind, depending on when it
    // met the number or the string.
    EXPECT_EQ(evalString("next(object)"), "nil");
}

// Coordinates are joined by commas in the order x, y, z. A missing position is accepted and gives
// "nil" rather than raising an error.
TEST_F(CoreLibTest, PositionsReadAsText)
{
    EXPECT_EQ(evalString("postostring({x = 100, y = 200, z = 7})"), "100,200,7");
    EXPECT_EQ(evalString("postostring(nil)"), "nil");
}

}
