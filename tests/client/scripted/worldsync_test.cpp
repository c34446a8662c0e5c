/*
 * Runs a client session against a scripted server and checks, step by step, that the client's map
 * agrees with the server's model. The light level carries the step number: a test pumps until that
 * light arrives, checks the client's state, then sends a ping before waiting for the next step.
 * The first scenario compares text, partly built in Lua through the script bindings and partly in
 * C++, with one expected file per step. The second uses the same exchange to follow the flag of a
 * pending map refresh.
 */
#include "../world/worldtest.h"
#include "client/harness/gamesessiontest.h"

#include <client/protocol/protocolgame.h>
#include <client/world/animatedtext.h>
#include <client/world/effect.h>
#include <client/world/missile.h>

#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <regex>

namespace {

// The world test's catalogue with effect ids up to 1100, where effects built from items are stored.
struct WideCatalogue : WorldTest {
    static std::string bytes()
    {
        fixtures::DatFile file = testCatalogue();
        // The subtraction is unsigned, so the starting highestEffect must not exceed 1100. The
        // raised limit and the added entries go together: from a limit of 1000, for example, 100
        // empty entries would be appended.
        const std::uint32_t extra = 1100 - file.highestEffect;
        file.highestEffect = 1100;
        for(std::uint32_t i = 0; i < extra; ++i)
            file.entries.push_back(fixtures::classicEntry(fixtures::Entry()));
        return fixtures::datFile(file);
    }
    // googletest declares TestBody pure virtual; the empty body keeps this type concrete, though
    // only its static bytes() is used here.
    void TestBody() override {}
};

// What the Lua side sees of g_map: the centre, every tile stack in a box around the play area, and the named
// creatures; the same text the scripted server writes of its own model.
constexpr const char* LuaDump = R"(
function dumpWorld(ids)
  local lines = {}
  local c = g_map.getCentralPosition()
  lines[#lines + 1] = string.format('centre %d %d %d', c.x, c.y, c.z)
  for z = 0, 15 do
    for x = 80, 130 do
      for y = 80, 130 do
        local tile = g_map.getTile({x = x, y = y, z = z})
        local things = tile and tile:getThings() or {}
        if #things > 0 then
          local parts = {}
          for _, thing in ipairs(things) do
            if thing:isCreature() then
              parts[#parts + 1] = 'c' .. tostring(thing:getId())
            else
              parts[#parts + 1] = 'i' .. thing:getId() .. 'x' .. thing:getCount()
            end
          end
          lines[#lines + 1] = string.format('tile %d %d %d: %s', x, y, z, table.concat(parts, ' '))
        end
      end
    end
  end
  for _, id in ipairs(ids) do
    local creature = g_map.getCreatureById(id)
    if creature then
      local o = creature:getOutfit()
      lines[#lines + 1] = string.format(
        'creature %s %s hp=%d dir=%d outfit=%d/%d/%d/%d/%d speed=%d skull=%d shield=%d emblem=%d color=%d ' ..
        'scale=%d shader=%s summon=%d', tostring(id), creature:getName(), creature:getHealthPercent(),
        creature:getDirection(), o.type, o.head, o.body, o.legs, o.feet, creature:getSpeed(), creature:getSkull(),
        creature:getShield(), creature:getEmblem(), creature:getColorOrder(),
        math.floor(creature:getDrawScale() * 100 + 0.5), creature:getOutfitShaderName(),
        creature:isSummon() and 1 or 0)
    else
      lines[#lines + 1] = 'creature ' .. tostring(id) .. ' missing'
    end
  end
  return table.concat(lines, '\n') .. '\n'
end
)";

class WorldSyncTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useCatalogue(m_dir, WideCatalogue::bytes());
        // Lies inside the range widened to 1100, so the ids from here on have entries in the
        // catalogue.
        ProtocolGame::m_virtual_effect_id = 1086;
        // Defines dumpWorld once per test; luaDump() relies on it being there.
        runLuaChunk(LuaDump);
    }

    // Pastes the ids into a Lua table as number literals and fetches the result through the global
    // "dumped". Ids 7 and 9 give "{7,9,}": Lua accepts the trailing comma, and no ids give an
    // empty table.
    static std::string luaDump(const std::vector<std::string>& ids)
    {
        std::string list;
        for(const std::string& id : ids)
            list += id + ",";
        runLuaChunk("dumped = dumpWorld({" + list + "})");
        g_lua.getGlobal("dumped");
        return g_lua.popString();
    }

    // The short-lived things, which Lua does not list.
    static std::string transientDump()
    {
        // The result is compared verbatim, so the order is part of the format: effects by floor, x
        // and y, then missiles by floor, then animated texts. The box is the one dumpWorld covers,
        // 80 to 130 both ways.
        std::string text;
        for(int z = 0; z <= Map::MaxFloor; ++z)
            for(int x = 80; x <= 130; ++x)
                for(int y = 80; y <= 130; ++y) {
                    const TilePtr& tile = g_map.getTile(Position(x, y, z));
                    if(!tile || tile->getEffects().empty())
                        continue;
                    text += stdext::format("effect %d %d %d:", x, y, z);
                    for(const EffectPtr& effect : tile->getEffects())
                        text += " " + std::to_string(effect->getId());
                    text += "\n";
                }
        // Missiles are listed per floor rather than per tile, so they need a pass of their own and
        // are not limited to the box.
        for(int z = 0; z <= Map::MaxFloor; ++z)
            for(const MissilePtr& missile : g_map.getFloorMissiles(z)) {
                const Position p = missile->getPosition();
                text += stdext::format("missile %d %d %d: %d\n", p.x, p.y, p.z, missile->getId());
            }
        for(const AnimatedTextPtr& animated : g_map.getAnimatedTexts()) {
            const Position p = animated->getPosition();
            text += stdext::format("text %d %d %d: %s\n", p.x, p.y, p.z, animated->getText());
        }
        return text;
    }

    TempDir m_dir;
};

// A file that cannot be opened yields an empty string, which then shows up as a mismatch in the
// comparison rather than as an error here.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WorldSyncTest, MapStaysInStepWithTheServersWorld)
{
    // Also the prefix of the per-step files: step 3 is read from report.txt.step3, and
    // report.txt.end marks the end of the scenario.
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("world", report);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();

    int step = 1;
    for(;; ++step) {
        const auto marked = [step] { return g_map.getLight().intensity == step && g_map.getLight().color == 0xAB; };
        const auto ended = [&] { return std::filesystem::exists(report + ".end") || !g_game.isOnline(); };
        // A step whose mark has arrived is still compared even if the scenario has ended
        // meanwhile; only an end or a timeout without the mark leaves the loop.
        if(!pumpStill([&] { return marked() || ended(); }) || !marked())
            break;
        std::string expected = readFile(report + ".step" + std::to_string(step));
        std::vector<std::pair<int, bool>> settings;
        std::smatch match;
        static const std::regex setting("set feature (\\d+) (\\d)\n");
        // Only settings at the very start are taken off, since they are instructions and not part
        // of the world text. "set feature 24 1" becomes the pair (24, true). The pair is stored
        // before expected is overwritten, because match points into that string.
        while(std::regex_search(expected, match, setting) && match.position(0) == 0) {
            settings.emplace_back(std::stoi(match[1]), match[2] == "1");
            expected = match.suffix();
        }
        std::vector<std::string> ids;
        static const std::regex creature("creature (\\d+) ");
        // Takes the ids from the expected text, so both sides describe the same creatures in the
        // same order. A line such as "creature 5 missing" matches too, which makes Lua confirm the
        // absence.
        for(auto it = std::sregex_iterator(expected.begin(), expected.end(), creature); it != std::sregex_iterator();
            ++it)
            ids.push_back((*it)[1]);

        EXPECT_EQ(luaDump(ids) + transientDump(), expected) << "after step " << step << "\n" << logText();
        // Applied after the comparison and before the ping, so they affect the next step and not
        // the one just checked.
        for(const auto& [feature, on] : settings)
            g_game.setFeature(Krc::GameFeature(feature), on);
        g_game.getProtocolGame()->sendPing();
    }
    // On leaving the loop, step is the first number that was not reached, so at least 20 steps
    // must have been compared. Without this, a scenario that broke off early could pass.
    EXPECT_GT(step, 20);
    EXPECT_FALSE(logged("parse message exception")) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// However many references a desynced map fails to resolve, it asks for one refresh until the server describes
// the map again; the next desync asks anew. The server checks what arrives before each step's ping.
TEST_F(WorldSyncTest, DesyncedMapAsksForOneRefreshUntilTheDescriptionArrives)
{
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("map_refresh", report);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();

    int step = 0;
    // The flag expected after each step: set by the first desync, still set after the second,
    // cleared by the description, set again by the next desync.
    for(const bool pending : {true, true, false, true}) {
        ++step;
        SCOPED_TRACE(step);
        ASSERT_TRUE(pumpUntil([step] { return g_map.getLight().intensity == step; })) << logText();
        // Longer than the request's delay, so a second request would be out before the ping.
        settle();
        settle();
        settle();
        EXPECT_EQ(g_game.isMapRefreshPending(), pending);
        g_game.getProtocolGame()->sendPing();
    }
    // Steps end at 4, so a level of 7 cannot be mistaken for one of their marks.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

}
