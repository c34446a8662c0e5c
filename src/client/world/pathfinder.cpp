/*
 * Searches one floor for a route and returns its directions with an outcome. find() settles the
 * trivial and hopeless cases first, then takes squares from a heap by cost so far plus straight
 * distance, asking factsOf() and admitted() once about each square it looks at. What it learns
 * lives in a Workspace that the searches of a thread share, so it has to be reset before use and
 * marked busy during it. When the goal comes off the heap, the route is rebuilt backwards from the
 * last step stored for each square.
 */
#include "pathfinder.h"

#include <client/world/map.h>
#include <client/world/tile.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// What a step onto a square may find there.
struct SquareFacts {
    bool fromMap = true;
    // Matters only for minimap facts; squares read from the map leave it true.
    bool seen = true;
    bool creature = false;
    bool notWalkable = false;
    bool notPathable = false;
    int speed = 100;
};

SquareFacts factsOf(const Map& map, const Position& position)
{
    SquareFacts facts;
    if(g_map.isAwareOfPosition(position)) {
        if(Tile::PathFacts cached; map.getPathFacts(position, cached)) {
            facts.creature = cached.creature;
            // The cached walkability leaves creatures out, so the tile itself is asked only when a
            // creature stands there.
            facts.notWalkable =
                !cached.walkableWithoutCreatures || (cached.creature && !map.getTile(position)->isWalkable(false));
            facts.notPathable = !cached.pathable;
            facts.speed = cached.groundSpeed;
        } else {
            // Without facts the square is blocked twice over: a route passes through it only with
            // both the non-walkable and the non-pathable flag.
            facts.notWalkable = facts.notPathable = true;
        }
        return facts;
    }
    const MinimapTile remembered = g_minimapLink ? g_minimapLink->getTile(position) : MinimapTile();
    facts.fromMap = false;
    facts.seen = remembered.wasSeen();
    facts.notPathable = (remembered.flags & MinimapTile::NotPathable) != 0;
    facts.notWalkable = (remembered.flags & MinimapTile::NotWalkable) != 0;
    // The minimap keeps speed in steps of ten, so a remembered 15 counts as 150.
    facts.speed = remembered.speed * 10;
    return facts;
}

bool admitted(const SquareFacts& facts, bool isGoal, int flags)
{
    const bool anyWalkable = (flags & Krc::PathFindAllowNonWalkable) != 0;
    // An unseen square is settled by its flag alone, goal or not; its other remembered facts are
    // not consulted.
    if(!facts.fromMap && !facts.seen)
        return (flags & Krc::PathFindAllowNotSeenTiles) != 0;
    // The route ends here, so a creature or a non-pathable mark does not matter; only walkability
    // does.
    if(isGoal)
        return !facts.notWalkable || anyWalkable;
    if(facts.creature && !(flags & Krc::PathFindAllowCreatures))
        return false;
    if(facts.notPathable && !(flags & Krc::PathFindAllowNonPathable))
        return false;
    return !facts.notWalkable || anyWalkable;
}

// The eight steps in the order they are tried (x outer, y inner), with their direction and cost factor.
struct Step {
    int dx, dy;
    Krc::Direction direction;
    float factor;
};
constexpr Step steps[] = {
    {-1, -1, Krc::NorthWest, 3.0f}, {-1, 0, Krc::West, 1.0f},     {-1, 1, Krc::SouthWest, 3.0f},
    {0, -1, Krc::North, 1.0f},      {0, 1, Krc::South, 1.0f},     {1, -1, Krc::NorthEast, 3.0f},
    {1, 0, Krc::East, 1.0f},        {1, 1, Krc::SouthEast, 3.0f},
};

// The step each direction makes, to walk a route back from its end.
constexpr std::array<std::array<int, 2>, 8> stepOf = [] {
    std::array<std::array<int, 2>, 8> table{};
    // This runs at compile time, so a direction value outside 0 to 7 would stop the build instead
    // of writing past the table.
    for(const Step& step : steps)
        table[step.direction] = {step.dx, step.dy};
    return table;
}();

// The squares of one search live in pages of 16 × 16, each square known by a 32-bit id (its page's number
// and its offset in the page). A window of pages around the start is indexed directly; pages beyond it, which
// only long searches reach, through a hash map.
constexpr int PageShift = 4;
constexpr int PageSide = 1 << PageShift;
constexpr int PageSquares = PageSide * PageSide;
constexpr int WindowPages = 32;
constexpr std::uint32_t NoSquare = ~0u;

// What a search has learnt of a square.
enum SquareState : std::uint8_t { Looked = 1, Admitted = 2, Registered = 4, Evaluated = 8 };

struct Page {
    std::int32_t x = 0; // the page's first square
    std::int32_t y = 0;
    std::array<std::uint8_t, PageSquares> state;
    std::array<std::uint8_t, PageSquares> direction; // the last step onto the square
    std::array<std::uint16_t, PageSquares> speed;
    std::array<float, PageSquares> cost;
    std::array<float, PageSquares> totalCost;
};

// The state of one search, kept by each thread and reused so that a search neither allocates nor touches fresh
// memory once the pages it needs exist.
class Workspace {
public:
    void reset(const Position& start)
    {
        m_usedPages = 0;
        // Puts the start's page in the middle: for start.x = 1000 the page is 62 and the window
        // spans pages 46 to 77, which is x from 736 to 1247.
        m_windowX = (start.x >> PageShift) - WindowPages / 2;
        m_windowY = (start.y >> PageShift) - WindowPages / 2;
        m_window.fill(0);
        m_beyond.clear();
        m_open.clear();
        // A search that needed many pages does not keep them all.
        if(m_pages.size() > MaxKeptPages)
            m_pages.resize(MaxKeptPages);
    }

    std::uint32_t squareAt(std::int32_t x, std::int32_t y)
    {
        // The shift rounds down for negative coordinates too: x = -1 lies in page -1, at column
        // 15.
        const std::int32_t pageX = x >> PageShift;
        const std::int32_t pageY = y >> PageShift;
        // As unsigned numbers, pages before the window wrap to huge values, so one comparison per
        // axis rejects both sides.
        const auto windowX = static_cast<std::uint32_t>(pageX - m_windowX);
        const auto windowY = static_cast<std::uint32_t>(pageY - m_windowY);
        std::uint32_t* slot;
        if(windowX < WindowPages && windowY < WindowPages)
            slot = &m_window[windowY * WindowPages + windowX];
        else
            slot = &m_beyond[static_cast<std::uint64_t>(static_cast<std::uint32_t>(pageX)) << 32 |
                             static_cast<std::uint32_t>(pageY)];
        // A slot holds the page's number plus one, so that 0, which is also what a new hash entry
        // starts with, means no page yet.
        if(*slot == 0)
            *slot = addPage(pageX << PageShift, pageY << PageShift) + 1;
        // In page 0, x = 100 and y = 200 give column 4 and row 8, so the id is 8 * 16 + 4 = 132.
        return (*slot - 1) << (2 * PageShift) | static_cast<std::uint32_t>((y & (PageSide - 1)) << PageShift) |
               static_cast<std::uint32_t>(x & (PageSide - 1));
    }

    Page& pageOf(std::uint32_t square) { return *m_pages[square >> (2 * PageShift)]; }
    static std::uint32_t offsetOf(std::uint32_t square) { return square & (PageSquares - 1); }

    // Open entries: the estimate's bits above the square's id. Estimates are never negative, so their bits
    // order as the numbers do; only the estimate orders, as it always has.
    void push(float totalCost, std::uint32_t square)
    {
        m_open.push_back(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(totalCost)) << 32 | square);
        std::push_heap(m_open.begin(), m_open.end(), CheaperOnTop());
    }
    bool empty() const { return m_open.empty(); }
    std::uint32_t pop()
    {
        std::pop_heap(m_open.begin(), m_open.end(), CheaperOnTop());
        // The cast keeps the low half of the entry, the square's id, and drops the estimate.
        const auto square = static_cast<std::uint32_t>(m_open.back());
        m_open.pop_back();
        return square;
    }

    // Set while a search uses this workspace; a search begun meanwhile on the same thread must not
    // reset it.
    bool busy = false;

private:
    static constexpr std::size_t MaxKeptPages = 256;

    struct CheaperOnTop {
        // The heap functions put the largest element on top, so the reversed comparison brings up
        // the cheapest.
        bool operator()(std::uint64_t a, std::uint64_t b) const { return (a >> 32) > (b >> 32); }
    };

    std::uint32_t addPage(std::int32_t x, std::int32_t y)
    {
        if(m_usedPages == m_pages.size())
            m_pages.push_back(std::make_unique_for_overwrite<Page>());
        Page& page = *m_pages[m_usedPages];
        page.x = x;
        page.y = y;
        // Clearing the state is enough: the other arrays are read only where a state bit shows
        // that this search has written them.
        page.state.fill(0);
        return static_cast<std::uint32_t>(m_usedPages++);
    }

    // Held by pointer so that pages keep their addresses when the vector grows: find() holds on to
    // a Page reference while squareAt() adds pages.
    std::vector<std::unique_ptr<Page>> m_pages;
    std::size_t m_usedPages = 0;
    std::int32_t m_windowX = 0;
    std::int32_t m_windowY = 0;
    std::array<std::uint32_t, WindowPages * WindowPages> m_window{};
    std::unordered_map<std::uint64_t, std::uint32_t> m_beyond;
    std::vector<std::uint64_t> m_open;
};

// Turns down a blocked goal before any search. It takes no flags, so such a goal gives
// PathFindNoWay even under PathFindAllowNonWalkable.
bool goalReachable(const Map& map, const Position& goal)
{
    if(g_map.isAwareOfPosition(goal)) {
        const TilePtr& tile = map.getTile(goal);
        return tile && tile->isWalkable(false);
    }
    const MinimapTile remembered = g_minimapLink ? g_minimapLink->getTile(goal) : MinimapTile();
    return (remembered.flags & MinimapTile::NotWalkable) == 0;
}

}

PathFindRoute PathFinder::find(const Position& start, const Position& goal, int maxComplexity, int flags) const
{
    PathFindRoute result(std::vector<Krc::Direction>(), Krc::PathFindNoWay);
    // Both names refer into result, so assigning to them fills the tuple that is returned.
    auto& [route, outcome] = result;
    if(start.x == goal.x && start.y == goal.y) {
        outcome = start.z == goal.z ? Krc::PathFindSamePosition : Krc::PathFindImpossible;
        return result;
    }
    if(start.z != goal.z) {
        outcome = Krc::PathFindImpossible;
        return result;
    }
    if(!goalReachable(m_map, goal))
        return result;

    static thread_local Workspace shared;
    std::unique_ptr<Workspace> own;
    // Falls back to a temporary workspace when the thread's own is in use by an outer search.
    Workspace& squares = shared.busy ? *(own = std::make_unique<Workspace>()) : shared;
    squares.busy = true;
    squares.reset(start);

    const std::uint32_t first = squares.squareAt(start.x, start.y);
    {
        Page& page = squares.pageOf(first);
        const std::uint32_t at = Workspace::offsetOf(first);
        // The start is never stepped onto again.
        page.state[at] = Looked | Registered;
        page.cost[at] = 0.0f;
        page.totalCost[at] = 0.0f;
        page.direction[at] = Krc::InvalidDirection;
    }
    long long registered = 1;
    std::uint32_t current = first;
    std::uint32_t found = NoSquare;
    // A limit of 100 squares allows 801 expansions. The product is formed in 64 bits so that a
    // large limit cannot overflow.
    const long long maxExpansions = static_cast<long long>(std::max(maxComplexity, 0)) * ExpansionsPerSquare + 1;
    long long expansions = 0;

    while(current != NoSquare) {
        // Checked once per expansion, so the last one may overshoot the limit by up to eight
        // squares. The start counts as one, so a limit of 0 or less ends here at once.
        if(registered > maxComplexity || ++expansions > maxExpansions) {
            outcome = Krc::PathFindTooFar;
            break;
        }
        Page& page = squares.pageOf(current);
        const std::uint32_t at = Workspace::offsetOf(current);
        const std::int32_t x = page.x + static_cast<std::int32_t>(at & (PageSide - 1));
        const std::int32_t y = page.y + static_cast<std::int32_t>(at >> PageShift);
        const float currentCost = page.cost[at];
        if(x == goal.x && y == goal.y &&
           (found == NoSquare || currentCost < squares.pageOf(found).cost[Workspace::offsetOf(found)]))
            found = current;
        // At the goal the remaining distance is 0, so its total equals its cost and the search
        // stops as soon as the goal is taken up.
        if(found != NoSquare && page.totalCost[at] >= squares.pageOf(found).cost[Workspace::offsetOf(found)])
            break;

        // Inside its page a square's neighbours are found by offset alone.
        const std::uint32_t column = at & (PageSide - 1);
        const std::uint32_t row = at >> PageShift;
        // Holds for columns and rows 1 to 14; from the page's rim a step may lead into another
        // page, which squareAt() finds or adds.
        const bool inside = column > 0 && column < PageSide - 1 && row > 0 && row < PageSide - 1;
        for(const Step& step : steps) {
            const std::int32_t nextX = x + step.dx;
            const std::int32_t nextY = y + step.dy;
            const std::uint32_t next = inside ? current + static_cast<std::uint32_t>(step.dy * PageSide + step.dx)
                                              : squares.squareAt(nextX, nextY);
            Page& nextPage = squares.pageOf(next);
            const std::uint32_t nextAt = Workspace::offsetOf(next);
            std::uint8_t state = nextPage.state[nextAt];
            // The map or minimap is asked at the first look only; refused squares are remembered
            // as well, by the missing Admitted bit.
            if(!(state & Looked)) {
                const Position position(nextX, nextY, start.z);
                const SquareFacts facts = factsOf(m_map, position);
                state = Looked | (admitted(facts, position == goal, flags) ? Admitted : 0);
                nextPage.state[nextAt] = state;
                nextPage.speed[nextAt] = static_cast<std::uint16_t>(facts.speed);
            }
            // The start drops out here as well, since its state was set without Admitted.
            if(!(state & Admitted))
                continue;
            // Ground speed 150 costs 1.5 for a straight step and 4.5 for a diagonal one.
            const float cost = currentCost + static_cast<float>(nextPage.speed[nextAt]) * step.factor / 100.0f;
            if(state & Registered) {
                if(cost >= nextPage.cost[nextAt])
                    continue;
            } else {
                state |= Registered;
                ++registered;
            }
            nextPage.cost[nextAt] = cost;
            const double dx = goal.x - nextX;
            const double dy = goal.y - nextY;
            const auto totalCost = static_cast<float>(cost + std::sqrt(dx * dx + dy * dy));
            nextPage.totalCost[nextAt] = totalCost;
            nextPage.direction[nextAt] = static_cast<std::uint8_t>(step.direction);
            // Clearing Evaluated reopens a square that was already expanded, so that its cheaper
            // cost reaches its neighbours.
            nextPage.state[nextAt] = static_cast<std::uint8_t>(state & ~Evaluated);
            squares.push(totalCost, next);
        }
        page.state[at] |= Evaluated;

        current = NoSquare;
        // A square improved while waiting has several heap entries. The cheapest comes up first,
        // and the rest are skipped here because the square is Evaluated by then. If the heap runs
        // dry, current stays NoSquare and the outcome remains PathFindNoWay.
        while(!squares.empty()) {
            const std::uint32_t top = squares.pop();
            if(!(squares.pageOf(top).state[Workspace::offsetOf(top)] & Evaluated)) {
                current = top;
                break;
            }
        }
    }

    if(found != NoSquare) {
        std::int32_t x = goal.x;
        std::int32_t y = goal.y;
        // Each stored direction led onto its square, so subtracting it gives the square before:
        // East at (12, 10) leads back to (11, 10). The steps come out last first, hence the
        // reversal.
        while(x != start.x || y != start.y) {
            const std::uint32_t square = squares.squareAt(x, y);
            const auto direction =
                static_cast<Krc::Direction>(squares.pageOf(square).direction[Workspace::offsetOf(square)]);
            route.push_back(direction);
            x -= stepOf[direction][0];
            y -= stepOf[direction][1];
        }
        std::reverse(route.begin(), route.end());
        outcome = Krc::PathFindOk;
    }
    // The early returns above all leave before the flag is set, so this is the one place that
    // clears it.
    squares.busy = false;
    return result;
}
