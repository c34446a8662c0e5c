/*
 * Runs the game layer's Lua API from scripts and checks what reaches the C++ side. The fixture
 * registers the framework's functions and then the game layer's under an observer that writes to
 * s_steps, which the first test compares with the list in gameluaapi.txt. Scripts collect what
 * went wrong in a Lua table, and failures() joins it into one string that has to be empty. The
 * loading tests poll g_dispatcher by hand and search the Lua registry for callbacks still held.
 * Effect opacity, the draw queue and the bundle sink are globals, which the tests using them put
 * back.
 */
#include "client/lua/worldluatest.h"

#include <client/client.h>
#include <client/mapview/uimap.h>
#include <client/session/game.h>
#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/monster.h>

#include <framework/app/application.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/maprenderbundle.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uimanager.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Kept outside the fixture because noteStep is a free function with no fixture at hand. It
// outlives each test, so SetUp has to clear it.
std::vector<std::string> s_steps;

// Writes a step in the very words of gameluaapi.txt, so that the two compare as plain strings. For
// a class, owner is the class and name its base. A function create of the table Item becomes
// "function Item create", which the scripts split at the spaces into kind, owner and name.
void noteStep(LuaInterface::RegistrationStep step, const std::string& owner, const std::string& name)
{
    switch(step) {
    case LuaInterface::RegistrationStep::Class:
        s_steps.push_back("class " + owner + " " + name);
        break;
    case LuaInterface::RegistrationStep::Singleton:
        s_steps.push_back("table " + owner);
        break;
    case LuaInterface::RegistrationStep::Function:
        s_steps.push_back("function " + owner + " " + name);
        break;
    case LuaInterface::RegistrationStep::Global:
        s_steps.push_back("global " + name);
        break;
    }
}

// The steps the game layer's API is known by, one a line; '#' starts a comment line.
std::vector<std::string> listedSteps()
{
    // A file that does not open gives an empty list rather than an error; the check on the size of
    // the list in the first test catches that.
    std::ifstream file(std::filesystem::path(KORIN_CLIENT_TEST_DIR) / "gameluaapi.txt");
    std::vector<std::string> steps;
    for(std::string line; std::getline(file, line);)
        if(!line.empty() && line[0] != '#')
            steps.push_back(line);
    return steps;
}

// Leaves the list as a Lua array in a global. Lua arrays count from 1, so list[0] goes to index 1
// and ipairs and # see every entry. rawSeti takes the string off the stack and setGlobal takes the
// table, so the stack ends as it began.
void setStringList(const std::string& name, const std::vector<std::string>& list)
{
    g_lua.newTable();
    for(std::size_t i = 0; i < list.size(); ++i) {
        g_lua.pushString(list[i]);
        g_lua.rawSeti(static_cast<int>(i + 1));
    }
    g_lua.setGlobal(name);
}

// The framework's API first, as the program has it, then the game layer's, watched step by step. The
// script records what it finds wrong in the global "failures".
class GameLuaApiTest : public WorldLuaTest {
protected:
    // Calls WorldTest::SetUp directly and opens the Lua state here, because the observer has to be
    // set between the framework's registration and the game layer's.
    void SetUp() override
    {
        WorldTest::SetUp();
        useFreshGameSession();
        g_lua.init();
        Application::registerLuaFunctions();
        s_steps.clear();
        LuaInterface::setRegistrationObserver(noteStep);
        g_client.registerLuaFunctions();
        // Taken off again so that later registrations, such as those of reopenLuaWithReferences or
        // of LuaDrawHook, do not add to s_steps.
        LuaInterface::setRegistrationObserver(nullptr);
        // Only what the test itself makes is looked for.
        m_log.clear();
        // registryHolds compares with rawequal, which tests identity without running an __eq
        // metamethod. A function that C++ holds by reference is a value of the registry table, so
        // this tells a released callback from a kept one.
        run(R"(
            failures = {}
            function fail(text) table.insert(failures, text) end
            -- Whether the registry holds the value itself: a reference taken and not released.
            function registryHolds(value)
                for _, held in pairs(debug.getregistry()) do
                    if rawequal(held, value) then return true end
                end
                return false
            end
        )");
    }

    // The text travels from the script to C++ through the global failureText. The doubled
    // backslash reaches Lua as \n, which Lua itself turns into the line break. With no failures
    // the result is the empty string.
    std::string failures()
    {
        run("failureText = table.concat(failures, '\\n')");
        g_lua.getGlobal("failureText");
        return g_lua.popString();
    }
};

TEST_F(GameLuaApiTest, RegistersEveryNameInItsOrderAndEachIsAFunctionOfItsTable)
{
    const std::vector<std::string> listed = listedSteps();
    // Guards the loops below: with an empty or cut list they would have little to check and the
    // test would pass.
    ASSERT_GT(listed.size(), 800u);
    setStringList("listed", listed);
    setStringList("recorded", s_steps);
    // Each search starts just after the previous match, which enforces the order. With A, C listed
    // and A, B, C recorded, A matches at 1, the search goes on from 2, passes over B and finds C
    // at 3. A missing step leaves the start where it was, so one gap does not fail all that
    // follow. The first and last steps must match exactly, so nothing may be registered before or
    // after the list. rawget ignores metatables, so a function merely inherited from a base does
    // not count as registered.
    run(R"(
        local function words(step)
            local list = {}
            for word in step:gmatch('%S+') do table.insert(list, word) end
            return list
        end

        -- The listed steps come in their order; other steps may come between them.
        local at = 1
        for _, step in ipairs(listed) do
            local found
            for i = at, #recorded do
                if recorded[i] == step then found = i break end
            end
            if found then at = found + 1
            else fail('not registered in its place: ' .. step .. ' (looked from step ' .. at .. ': ' ..
                      tostring(recorded[at]) .. ')') end
        end
        if recorded[1] ~= listed[1] then fail('first step ' .. tostring(recorded[1])) end
        if recorded[#recorded] ~= listed[#listed] then fail('last step ' .. tostring(recorded[#recorded])) end

        -- And what each step made is there once the registration is over.
        for _, step in ipairs(listed) do
            local kind, a, b = unpack(words(step))
            if kind == 'table' then
                if type(rawget(_G, a)) ~= 'table' then fail('no table ' .. a) end
            elseif kind == 'global' then
                if type(rawget(_G, a)) ~= 'function' then fail('no global function ' .. a) end
            elseif kind == 'function' then
                if type(_G[a]) ~= 'table' or type(rawget(_G[a], b)) ~= 'function' then
                    fail('no function ' .. a .. '.' .. b)
                end
            elseif kind == 'class' then
                local class, base = rawget(_G, a), rawget(_G, b)
                local mt = type(class) == 'table' and getmetatable(class)
                if not mt or type(base) ~= 'table' or mt.__index ~= base then fail('class ' .. a .. ' not on ' .. b) end
                if type(rawget(_G, a .. '_mt')) ~= 'table' or type(rawget(_G, a .. '_fieldmethods')) ~= 'table' then
                    fail('class ' .. a .. ' without its companion tables')
                end
            else
                fail('unknown step ' .. step)
            end
        end
    )");
    EXPECT_EQ(failures(), "");
}

TEST_F(GameLuaApiTest, SingletonsClassesAndGlobalsKeepTheirRules)
{
    setGlobal("monster", MonsterPtr(new Monster));
    g_game.setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    // These functions let the script read back C++ state, so it can check what a setter did and
    // not just that the call succeeded.
    g_lua.bindGlobalFunction("effectOpacity", [] { return g_effectOpacity; });
    g_lua.bindGlobalFunction("effectExcluded", [](int id) { return Effect::isOpacityExcludedEffect(id); });
    g_lua.bindGlobalFunction("missileExcluded", [](int id) { return g_opacityExcludedMissiles.contains(id); });
    // The effects of a square as "id/colour order" items.
    g_lua.bindGlobalFunction("effectsAt", [](const Position& position) {
        std::string list;
        // A square without a tile and a tile without effects both give the empty string, which the
        // cases that must add nothing compare with.
        if(const TilePtr tile = g_map.getTile(position))
            for(const EffectPtr& effect : tile->getEffects())
                list += (list.empty() ? "" : ",") + std::to_string(effect->getId()) + "/" +
                        std::to_string(effect->getColorOrder());
        return list;
    });
    setStringList("listed", listedSteps());
    // Each case runs under pcall, so an error in one is noted under its text and the rest still
    // run. Only the value true passes: answersAll returns the name of a missing method, a string
    // that Lua would also take for true, hence the comparisons with true. The coloured effect
    // cases share one square and run in order, so '1/3' also shows that effects 0 and 14 left
    // nothing behind. Id 65537 is 65536 + 1 and keeps only its low 16 bits, which gives 1. The
    // opacity 0.25 is exact in a float, so it can be compared for equality.
    run(R"(
        local here = {x = 20, y = 20, z = 7}
        local function effectsHere() return effectsAt(here) end
        -- The listed methods of a class, class functions left out.
        local function methodsOf(class)
            local names = {}
            for _, step in ipairs(listed) do
                local owner, name = step:match('^function (%S+) (%S+)$')
                if owner == class and name ~= 'create' and name ~= 'createKrb' then table.insert(names, name) end
            end
            return names
        end
        local function answersAll(object, classes)
            for _, class in ipairs(classes) do
                for _, name in ipairs(methodsOf(class)) do
                    if type(object[name]) ~= 'function' then return class .. '.' .. name end
                end
            end
            return true
        end

        local cases = {
            {'a colon gives the table as the first argument, dropped where none is taken',
             function() return g_client:hasWatchStreamArgs() == false end},
            {'a colon gives the table as the first argument, which does not convert',
             function()
                 g_game.setMedalSize(9)
                 return not pcall(function() g_game:setMedalSize(7) end) and g_game.getMedalSize() == 9
             end},
            {'opacity above 1 is 1', function() setEffectOpacity(1.5) return effectOpacity() == 1 end},
            {'opacity below 0 is 0', function() setEffectOpacity(-2) return effectOpacity() == 0 end},
            {'opacity NaN is 1', function() setEffectOpacity(0 / 0) return effectOpacity() == 1 end},
            {'opacity within stays', function() setEffectOpacity(0.25) return effectOpacity() == 0.25 end},
            {'excluded effects are replaced, and emptied without a table',
             function()
                 setOpacityExcludedEffects({10, 20})
                 local before = effectExcluded(10) and effectExcluded(20) and not effectExcluded(30)
                 setOpacityExcludedEffects()
                 return before and not effectExcluded(10) and not effectExcluded(20)
             end},
            {'excluded missiles are the values, not the keys',
             function()
                 setOpacityExcludedMissiles({[5] = 7})
                 return missileExcluded(7) and not missileExcluded(5)
             end},
            {'coloured effect 0 adds nothing', function() addColoredEffect(here, 0, 1) return effectsHere() == '' end},
            {'coloured effect past the loaded ones adds nothing',
             function() addColoredEffect(here, 14, 1) return effectsHere() == '' end},
            {'coloured effect 65537 is effect 1',
             function()
                 addColoredEffect(here, 65537, 3)
                 return effectsHere() == '1/3'
             end},
            {'temple position and position are one',
             function()
                 local town = Town.create()
                 town:setTemplePos({x = 1, y = 2, z = 7})
                 local first = town:getPos()
                 town:setPos({x = 3, y = 4, z = 6})
                 local second = town:getTemplePos()
                 return first.x == 1 and first.y == 2 and second.x == 3 and second.z == 6
             end},
            {'setMixZoom sets the least zoom',
             function()
                 local minimap = UIMinimap.create()
                 minimap:setMixZoom(-3)
                 local answer = minimap:getMinZoom() == -3 and minimap:getParent() == nil
                 -- Its layout holds it until it is destroyed.
                 minimap:destroy()
                 return answer
             end},
            {'create drops its arguments',
             function()
                 local house = House.create(5, 'name')
                 local creature = Creature.create(1, 2)
                 return house:getId() == 0 and creature:isCreature() and not creature:isPlayer() and
                            UIMap.create(1):getParent() == nil
             end},
            {'Item.create takes the id and drops the rest',
             function()
                 local item = Item.create(119, 'extra', 3)
                 return item:getId() == 119 and item:isStackable() == Thing.isStackable(item) and
                            Item.create(0):getId() == 0
             end},
            {'the local player answers its own, Creature and Thing methods',
             function()
                 local me = g_game.getLocalPlayer()
                 return me:isLocalPlayer() and answersAll(me, {'LocalPlayer', 'Creature', 'Thing'}) == true
             end},
            {'a monster answers Creature and Thing methods',
             function() return monster:isMonster() and answersAll(monster, {'Creature', 'Thing'}) == true end},
        }
        for _, case in ipairs(cases) do
            local ok, result = pcall(case[2])
            if not ok or result ~= true then fail(case[1] .. ': ' .. tostring(result)) end
        end
    )");
    EXPECT_EQ(failures(), "");
    // These values belong to no fixture object. The script leaves the opacity at 0.25 and missile
    // 7 excluded, which later tests in the same process would otherwise see.
    g_effectOpacity = 1.0f;
    Effect::setOpacityExcludedEffects({});
    Effect::setOpacityExcludedMissiles({});
}

TEST_F(GameLuaApiTest, MembersAddedForTheApiDoWhatTheirNamesSay)
{
    const CreaturePtr creature(new Creature);
    setGlobal("creature", creature);
    // The last argument of setHealthColors is the row, from 0 to 8. The first call fills row 4; 9
    // and -1 lie just past the ends and must be ignored, so rows 0 and 8 still hold 0, 188, 0.
    run(R"(
        g_game.setHealthColors(1, 2, 3, 4)
        g_game.setHealthColors(7, 7, 7, 9)
        g_game.setHealthColors(7, 7, 7, -1)
        creature:setOutfitShaderFx(2, 0.5, 0.25)
        creature:setOutfitShaderLook(0.125, 1.5, 3)
    )");
    const Game::HealthColors rows = g_game.getHealthColors();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[4], (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(rows[0], (std::array<int, 3>{0, 188, 0}));
    EXPECT_EQ(rows[8], (std::array<int, 3>{0, 188, 0}));
    const EffectFx fx = creature->getOutfitShaderFx();
    // The two setters fill separate halves of the eight values: setOutfitShaderFx the slots 0 to
    // 2, setOutfitShaderLook the slots 4 to 6. Slots 3 and 7 stay 0, and the second call must not
    // wipe what the first one wrote.
    EXPECT_EQ(fx.params, (std::array<float, 8>{2, 0.5f, 0.25f, 0, 0.125f, 1.5f, 3, 0}));
}

TEST_F(GameLuaApiTest, ProtocolRecordReadersTakeARealMessageAndRefuseNil)
{
    // A position takes 5 bytes: x and y with two bytes each, low byte first, then z with one. So
    // 2, 1 reads as 2 + 1 * 256 = 258 and 4, 3 as 4 + 3 * 256 = 772. The nil protocol is passed
    // through ProtocolGame.getPosition with a dot, since a colon call on nil would fail in Lua
    // before reaching the function. The final true of find makes it a plain text search.
    run(R"(
        local protocol = ProtocolGame.create()
        local out = OutputMessage.create()
        protocol:addPosition(out, {x = 258, y = 772, z = 7})
        if out:getMessageSize() ~= 5 then fail('position written as ' .. out:getMessageSize() .. ' bytes') end
        local message = InputMessage.create()
        message:setBuffer(string.char(2, 1, 4, 3, 7))
        local position = protocol:getPosition(message)
        if position.x ~= 258 or position.y ~= 772 or position.z ~= 7 then fail('position read wrong') end
        for name, call in pairs({
            getPosition = function() return protocol:getPosition(nil) end,
            getOutfit = function() return protocol:getOutfit(nil) end,
            setMapDescription = function() return protocol:setMapDescription(nil, 1, 1, 7, 18, 14) end,
            addPosition = function() return protocol:addPosition(nil, {x = 1, y = 1, z = 7}) end,
            noProtocol = function() return ProtocolGame.getPosition(nil, message) end,
        }) do
            local ok, err = pcall(call)
            if ok or not tostring(err):find('a protocol and a message are needed, not nil', 1, true) then
                fail(name .. ': ' .. tostring(err))
            end
        end
    )");
    EXPECT_EQ(failures(), "");
}

// Runs the dispatcher until the appearance load under way has ended.
void finishLoad()
{
    // The limit of 1000 polls keeps a load that never ends from hanging the test. The poll after
    // the loop runs events that the end of the load may have queued.
    for(int i = 0; i < 1000 && g_things.isLoadingAsync(); ++i)
        g_dispatcher.poll();
    g_dispatcher.poll();
}

std::string globalText(const std::string& name)
{
    // Both branches take the value off the stack. An unset global gives "nil", which shows up
    // readably in a failed comparison.
    g_lua.getGlobal(name);
    return g_lua.isNil() ? (g_lua.pop(), std::string("nil")) : g_lua.popString();
}

TEST_F(GameLuaApiTest, LoadDatAsyncChecksItsArgumentsAndReleasesItsFunctionsOnEveryPath)
{
    // The field n holds the number of arguments, because # is not reliable for a table with nil
    // inside. unpack(args, 1, args.n) passes such gaps on: {'world.dat', nil, onDone, n = 3}
    // arrives as three arguments with nil in the middle. A refused call must leave no function in
    // the registry. Calling again during a load raises no error; the second done function is told
    // of the refusal instead, and both second functions are released while the first load keeps
    // its own.
    run(R"(
        calls = {}
        function onProgress(percent) table.insert(calls, 'progress') end
        function onDone(ok, message) table.insert(calls, 'done ' .. tostring(ok) .. ' ' .. message) end
        local refused = {{n = 0}, {'world.dat', n = 1}, {'world.dat', onProgress, n = 2},
                         {'world.dat', nil, onDone, n = 3}, {'world.dat', onProgress, 'onDone', n = 3},
                         {{}, onProgress, onDone, n = 3}, {nil, onProgress, onDone, n = 3}}
        for i, args in ipairs(refused) do
            if pcall(g_things.loadDatAsync, unpack(args, 1, args.n)) then fail('arguments ' .. i .. ' accepted') end
        end
        if registryHolds(onProgress) or registryHolds(onDone) then fail('refused arguments kept') end

        g_things.loadDatAsync('world.dat', onProgress, onDone)
        if not (registryHolds(onProgress) and registryHolds(onDone)) then fail('not kept while loading') end
        local secondProgress = function() end
        local secondDone = function(ok, message) refusal = tostring(ok) .. ' ' .. message end
        g_things.loadDatAsync('world.dat', secondProgress, secondDone)
        if registryHolds(secondProgress) or registryHolds(secondDone) then fail('refused load kept') end
    )");
    // Read before finishLoad, so the refusal has arrived while the first load is still under way.
    EXPECT_EQ(globalText("refusal"), "false load already in progress");
    finishLoad();
    // The entry 'done true ' ends in a space because the message of a successful load is empty.
    // The done call has to be the last entry, after the progress calls.
    run(R"(
        if registryHolds(onProgress) or registryHolds(onDone) then fail('kept after done') end
        if calls[#calls] ~= 'done true ' or calls[1] ~= 'progress' then fail('calls ' .. table.concat(calls, ',')) end

        -- A failing function is reported and the load goes on.
        calls = {}
        failing = function() error('progress broke') end
        g_things.loadDatAsync('world.dat', failing, onDone)
    )");
    finishLoad();
    EXPECT_TRUE(logged("protected lua call failed"));
    EXPECT_TRUE(logged("progress broke"));
    // The failing function adds nothing to calls, so the first entry is already the done call,
    // which shows that the load ran to its end.
    run(R"(
        if registryHolds(failing) or registryHolds(onDone) then fail('kept after a failure') end
        if calls[1] ~= 'done true ' then fail('failure ended the load: ' .. tostring(calls[1])) end

        -- Dropped without completion: shut down while loading.
        calls = {}
        g_things.loadDatAsync('world.dat', onProgress, onDone)
    )");
    // Terminating drops the load half way. The poll afterwards gives a callback still queued the
    // chance to run, so the empty calls table shows that none was left.
    g_things.terminate();
    g_dispatcher.poll();
    run(R"(
        if registryHolds(onProgress) or registryHolds(onDone) then fail('kept after terminate') end
        if #calls ~= 0 then fail('called after terminate: ' .. table.concat(calls, ',')) end
    )");
    EXPECT_EQ(failures(), "");
}

// Closes the Lua state and opens a new one with the game layer's API and references of its own, which a
// release of the old state's references would free.
std::vector<int> reopenLuaWithReferences()
{
    g_lua.terminate();
    g_lua.init();
    g_client.registerLuaFunctions();
    std::vector<int> refs;
    // Reference numbers start afresh in a new state, so a number kept from the old one can
    // coincide with one of these 64. Each reference holds its own count, which lets
    // expectReferencesIntact tell whether it was touched.
    for(int i = 1; i <= 64; ++i) {
        g_lua.pushInteger(i);
        refs.push_back(g_lua.ref());
    }
    return refs;
}

void expectReferencesIntact(const std::vector<int>& refs)
{
    // The reference at index i was made for the number i + 1. If it had been released or taken
    // over, its slot would hold something else.
    for(std::size_t i = 0; i < refs.size(); ++i) {
        g_lua.getRef(refs[i]);
        EXPECT_EQ(g_lua.popInteger(), static_cast<int>(i + 1));
    }
}

TEST_F(GameLuaApiTest, LoadDatAsyncNeverReachesIntoALaterLuaState)
{
    // The load ends after its state was closed: nothing is called, nothing of the new state is freed.
    run("g_things.loadDatAsync('world.dat', function() end, function() end)");
    // Without a load still under way when the state closes, the test would prove nothing, so it
    // stops here.
    ASSERT_TRUE(g_things.isLoadingAsync());
    std::vector<int> refs = reopenLuaWithReferences();
    finishLoad();
    EXPECT_FALSE(g_things.isLoadingAsync());
    expectReferencesIntact(refs);

    // The load is dropped unfinished after its state was closed.
    run("g_things.loadDatAsync('world.dat', function() end, function() end)");
    ASSERT_TRUE(g_things.isLoadingAsync());
    refs = reopenLuaWithReferences();
    g_things.terminate();
    g_dispatcher.poll();
    expectReferencesIntact(refs);
    // Undoes the terminate above, so that g_things is left initialised.
    g_things.init();
}

// Runs the script's hook(pane) while the widget tree draws.
struct LuaDrawHook : UIWidget {
    void drawSelf(Fw::DrawPane pane) override
    {
        // The function is looked up by name at every draw, so the script can define hook after the
        // widget was made. The call passes one argument, the pane, and takes no result.
        g_lua.getGlobal("hook");
        g_lua.pushInteger(pane);
        g_lua.safeCall(1, 0);
    }
};

TEST_F(GameLuaApiTest, MapWidgetDrawsItselfOnlyInsideTheWidgetTreesDraw)
{
    g_lua.registerClass<LuaDrawHook, UIWidget>();
    g_ui.init();
    g_ui.resize(Size(64, 64));
    const auto hook = UIWidgetPtr(new LuaDrawHook);
    hook->setRect(Rect(0, 0, 16, 16));
    g_ui.getRootWidget()->addChild(hook);
    const DrawQueuePtr queue = std::make_shared<DrawQueue>(64);
    MapRenderBundleList bundles;
    g_drawQueue = queue;
    // The sink points at a local list, so it has to be set back to null before the test returns.
    g_mapBundleSink = &bundles;
    // The first drawSelf runs at once, outside any draw, and must be refused. The hook only runs
    // later, from g_ui.render. The map itself has no parent, so the widget tree does not draw it
    // on its own.
    run(R"(
        map = UIMap.create()
        map:drawSelf(2)
        function hook(pane) map:drawSelf(pane) end
    )");
    // Taken now, before the render adds a bundle and the cleanup drops the queue.
    const bool loggedOutside = logged("UIMap drawSelf: called outside the widget tree's draw");
    const std::size_t itemsOutside = queue->getItemCount();
    const std::size_t bundlesOutside = bundles.size();
    // Rendering the tree reaches the hook widget, which calls map:drawSelf from inside the draw.
    // That call yields the single bundle expected below.
    g_ui.render(Fw::BackgroundPane);
    const std::size_t bundlesInside = bundles.size();
    run("ok, err = pcall(function() UIMap.drawSelf(nil, 2) end)");
    g_drawQueue.reset();
    g_mapBundleSink = nullptr;
    g_ui.terminate();

    EXPECT_TRUE(loggedOutside);
    EXPECT_EQ(itemsOutside, 0u);
    EXPECT_EQ(bundlesOutside, 0u);
    EXPECT_EQ(bundlesInside, 1u);
    const auto& lines = m_log.lines();
    // The one line comes from the call outside the draw. Neither the call from the hook nor the
    // one with nil may log another.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("UIMap drawSelf") != std::string::npos; }),
              1);
    EXPECT_FALSE(g_ui.isRendering());
}

}
