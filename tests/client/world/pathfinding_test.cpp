#include "worldtest.h"

#include <client/world/monster.h>

#include <functional>
#include <map>

namespace {

// A minimap that remembers only what the test tells it.
struct RememberingMinimap : MinimapLink {
    void updateTile(const Position&, const TilePtr&) override {}
    void updateItemTile(const Position&, std::uint16_t) override {}
    MinimapTile getTile(const Position& position) const override
    {
        const auto it = tiles.find(position);
        return it == tiles.end() ? MinimapTile() : it->second;
    }
    std::map<Position, MinimapTile> tiles;
};

// Routes on a floor drawn as rows of text: '.' ground of speed 100, '#' not walkable, '0' ground of speed 0,
// 'm' a monster on ground; the top-left square is (100, 100, 7), the map's centre.
class PathFindingTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_map.setCentralPosition(origin);
        g_minimapLink = &minimap;
    }
    void TearDown() override
    {
        g_minimapLink = nullptr;
        WorldTest::TearDown();
    }

    static void draw(const std::vector<std::string>& rows)
    {
        for(std::size_t y = 0; y < rows.size(); ++y)
            for(std::size_t x = 0; x < rows[y].size(); ++x) {
                const Position at = square(static_cast<int>(x), static_cast<int>(y));
                const char c = rows[y][x];
                g_map.addThing(item(c == '0' ? FullGround : GroundNeverHides), at);
                if(c == '#')
                    g_map.addThing(item(Blocking), at);
                if(c == 'm')
                    g_map.addThing(CreaturePtr(new Monster), at);
            }
    }

    static Position square(int x, int y) { return Position(origin.x + x, origin.y + y, origin.z); }

    // Where the route leads from start.
    static Position follow(Position from, const std::vector<Krc::Direction>& route)
    {
        for(Krc::Direction direction : route)
            from = from.translatedToDirection(direction);
        return from;
    }

    static inline const Position origin{100, 100, 7};
    RememberingMinimap minimap;
};

TEST_F(PathFindingTest, TrivialAndImpossibleRequests)
{
    draw({"...."});
    const struct {
        Position goal;
        int maxComplexity;
        int flags;
        Krc::PathFindResult result;
    } cases[] = {
        {{100, 100, 7}, 1000, 0, Krc::PathFindSamePosition},
        {{100, 100, 6}, 1000, 0, Krc::PathFindImpossible},
        {{102, 100, 6}, 1000, 0, Krc::PathFindImpossible},
        {{102, 100, 7}, 0, 0, Krc::PathFindTooFar},    // the start alone exceeds it
        {{100, 105, 7}, 1000, 15, Krc::PathFindNoWay}, // aware goal without a tile
        {{103, 100, 7}, 1000, 0, Krc::PathFindOk},
    };
    for(const auto& c : cases) {
        const auto [route, result] = g_map.findPath(origin, c.goal, c.maxComplexity, c.flags);
        EXPECT_EQ(result, c.result) << c.goal;
        EXPECT_EQ(route.empty(), result != Krc::PathFindOk) << c.goal;
    }
}

TEST_F(PathFindingTest, StraightStepsBeatDiagonalsThatCostThreeTimesAsMuch)
{
    draw({"....", "....", "....", "...."});
    const auto [route, result] = g_map.findPath(origin, square(3, 3), 50000, 0);
    ASSERT_EQ(result, Krc::PathFindOk);
    EXPECT_EQ(route.size(), 6u);
    for(Krc::Direction direction : route)
        EXPECT_TRUE(direction == Krc::East || direction == Krc::South) << direction;
    EXPECT_EQ(follow(origin, route), square(3, 3));
}

TEST_F(PathFindingTest, RoutesGoAroundWallsAndCreaturesAsTheFlagsAllow)
{
    draw({
        ".#.#.",
        ".#.#.",
        ".m.#.",
        "...#.",
    });
    const struct {
        Position goal;
        int flags;
        std::size_t length;
    } cases[] = {
        {square(2, 0), 0, 8},                                                           // around the monster
        {square(2, 0), Krc::PathFindAllowCreatures, 8},                                 // the monster still blocks
        {square(2, 0), Krc::PathFindAllowCreatures | Krc::PathFindAllowNonWalkable, 2}, // straight through walls
        {square(4, 0), 0, 0},                                                           // walled off: no way
    };
    for(const auto& c : cases) {
        const auto [route, result] = g_map.findPath(origin, c.goal, 50000, c.flags);
        if(c.length == 0) {
            EXPECT_EQ(result, Krc::PathFindNoWay);
            continue;
        }
        ASSERT_EQ(result, Krc::PathFindOk) << c.flags;
        EXPECT_EQ(route.size(), c.length) << c.flags;
        EXPECT_EQ(follow(origin, route), c.goal) << c.flags;
    }
    // A goal that cannot be stood on is never reached, whatever the flags.
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(1, 0), 50000, 15)), Krc::PathFindNoWay);
}

TEST_F(PathFindingTest, FreeGroundEndsTheSearch)
{
    // Steps on ground of speed 0 cost nothing: the search must still end, found or not.
    std::vector<std::string> rows(8, std::string(10, '0'));
    rows[5] = "##########";
    draw(rows);
    const auto [route, result] = g_map.findPath(origin, square(9, 4), 50000, 0);
    EXPECT_EQ(result, Krc::PathFindOk);
    EXPECT_EQ(follow(origin, route), square(9, 4));
    const auto [none, blocked] = g_map.findPath(origin, square(5, 7), 50000, 0);
    EXPECT_EQ(blocked, Krc::PathFindNoWay);
}

TEST_F(PathFindingTest, BeyondTheAwareWindowTheMinimapDecides)
{
    draw({".........."});
    // (110, 100) and (111, 100) lie beyond the window's right edge (centre + 9): the minimap never saw them.
    const Position beyond = square(11, 0);
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, beyond, 50000, 0)), Krc::PathFindNoWay);
    const auto [route, result] = g_map.findPath(origin, beyond, 50000, Krc::PathFindAllowNotSeenTiles);
    ASSERT_EQ(result, Krc::PathFindOk);
    EXPECT_EQ(follow(origin, route), beyond);

    // Seen squares pass without the flag; one the minimap knows as not walkable is no goal.
    minimap.tiles[square(10, 0)] = {.flags = MinimapTile::Seen, .speed = 10};
    minimap.tiles[beyond] = {.flags = MinimapTile::Seen, .speed = 10};
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, beyond, 50000, 0)), Krc::PathFindOk);
    minimap.tiles[beyond] = {.flags = MinimapTile::Seen | MinimapTile::NotWalkable, .speed = 10};
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, beyond, 50000, 15)), Krc::PathFindNoWay);
}

TEST_F(PathFindingTest, LongRoutesLeadThroughRememberedCorridorsInEveryDirection)
{
    // Corridors of 700 seen squares far beyond the aware window, longer than the part of the floor a search
    // indexes directly around its start, with a step aside half way that the route must take.
    struct Case {
        int dx, dy;
        Krc::Direction straight, aside;
    };
    const Case cases[] = {{1, 0, Krc::East, Krc::South},
                          {-1, 0, Krc::West, Krc::North},
                          {0, 1, Krc::South, Krc::East},
                          {0, -1, Krc::North, Krc::West}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.straight);
        minimap.tiles.clear();
        const Position start(2000, 2000, 7);
        Position at = start;
        std::vector<Krc::Direction> expected;
        for(int i = 0; i < 700; ++i) {
            minimap.tiles[at] = {.flags = MinimapTile::Seen, .speed = 10};
            // One square aside and back at the middle: a step there is the only way on.
            const bool aside = i == 350;
            const Position next = aside ? Position(at.x + c.dy, at.y + c.dx, 7) : Position(at.x + c.dx, at.y + c.dy, 7);
            expected.push_back(aside ? c.aside : c.straight);
            at = next;
        }
        minimap.tiles[at] = {.flags = MinimapTile::Seen, .speed = 10};

        const auto [route, result] = g_map.findPath(start, at, 50000, 0);

        ASSERT_EQ(result, Krc::PathFindOk);
        EXPECT_EQ(route, expected);
    }
}

}

namespace {

TEST_F(PathFindingTest, ChangesOfATileAreSeenByTheNextSearch)
{
    draw({"...", "###"});
    const ItemPtr crate = item(Common);
    g_map.addThing(crate, square(1, 0));
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, 0)), Krc::PathFindOk);
    // The crate turns into a wall where it lies, then a creature stands on the wall's ground.
    crate->setId(Blocking);
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, 0)), Krc::PathFindNoWay);
    g_map.removeThing(crate);
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, 0)), Krc::PathFindOk);
    const CreaturePtr guard(new Monster);
    g_map.addThing(guard, square(1, 0));
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, 0)), Krc::PathFindNoWay);
    guard->setPassable(true);
    EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, Krc::PathFindAllowCreatures)), Krc::PathFindOk);
}

}

namespace {

// What a search reads of the appearances is read again after they change: a crate (a common item) or a guard
// (a passable creature) stands on the only way.
TEST_F(PathFindingTest, AppearanceChangesAreSeenByTheNextSearch)
{
    const auto blockingCrateFile = [] {
        fixtures::DatFile file = testCatalogue();
        fixtures::Entry crate;
        crate.attributes = fixtures::Bytes().u8(12).data;
        file.entries[Common - Ground] = fixtures::classicEntry(crate);
        return fixtures::datFile(file);
    };
    const auto guardOutfit = [](int itemId) {
        Outfit outfit;
        outfit.setCategory(ThingCategoryItem);
        outfit.setAuxId(itemId);
        return outfit;
    };
    const struct {
        const char* change;
        bool guard;
        std::function<void(const CreaturePtr&)> apply;
        Krc::PathFindResult after;
    } cases[] = {
        {"a second appearance file where the crate blocks", false,
         [&](const CreaturePtr&) {
             write("world.dat", blockingCrateFile());
             ASSERT_TRUE(g_things.loadDat("world.dat"));
         },
         Krc::PathFindNoWay},
        {"a dat edit that makes the crate block", false,
         [&](const CreaturePtr&) {
             write("crate.xdat", fixtures::Bytes().u8(1).u32(Common).u8(12).u8(157).data);
             g_things.loadDatEdit("crate.xdat");
         },
         Krc::PathFindNoWay},
        {"the guard takes a blocking appearance", true,
         [&](const CreaturePtr& guard) { guard->setOutfit(guardOutfit(Blocking)); }, Krc::PathFindNoWay},
        {"the guard takes an appearance searches keep off", true,
         [&](const CreaturePtr& guard) { guard->setOutfit(guardOutfit(NotPathable)); }, Krc::PathFindNoWay},
        {"a catalogue loaded again without the blocking crate", false,
         [&](const CreaturePtr&) {
             write("world.dat", fixtures::datFile(testCatalogue()));
             ASSERT_TRUE(g_things.loadDat("world.dat"));
         },
         Krc::PathFindOk},
    };
    for(const auto& c : cases) {
        // The last row starts from the blocking crate's catalogue, the others from the usual one.
        const bool fromBlocking = c.after == Krc::PathFindOk;
        write("world.dat", fromBlocking ? blockingCrateFile() : fixtures::datFile(testCatalogue()));
        ASSERT_TRUE(g_things.loadDat("world.dat"));
        g_map = Map();
        g_map.setCentralPosition(origin);
        draw({"...", "###"});
        CreaturePtr guard;
        if(c.guard) {
            guard = CreaturePtr(new Monster);
            guard->setPassable(true);
            g_map.addThing(guard, square(1, 0));
        } else
            g_map.addThing(item(Common), square(1, 0));

        const int flags = Krc::PathFindAllowCreatures;
        const Krc::PathFindResult before = fromBlocking ? Krc::PathFindNoWay : Krc::PathFindOk;
        EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, flags)), before) << c.change;
        c.apply(guard);
        EXPECT_EQ(std::get<1>(g_map.findPath(origin, square(2, 0), 1000, flags)), c.after) << c.change;
    }
}

}
