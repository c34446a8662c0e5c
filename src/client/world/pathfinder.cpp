#include "pathfinder.h"

#include <client/world/map.h>
#include <client/world/tile.h>

#include <cmath>
#include <deque>
#include <memory_resource>
#include <queue>

namespace {

struct Node {
    float cost = 0.0f;
    float totalCost = 0.0f;
    Position position;
    Node* previous = nullptr;
    Krc::Direction direction = Krc::InvalidDirection;
    bool evaluated = false;
};

// An open entry carries its estimate, so the heap orders without reading the nodes.
struct OpenEntry {
    float totalCost;
    Node* node;
};

struct CheaperOnTop {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const { return a.totalCost > b.totalCost; }
};

// What a step onto a square may find there.
struct SquareFacts {
    bool fromMap = true;
    bool seen = true;
    bool creature = false;
    bool notWalkable = false;
    bool notPathable = false;
    int speed = 100;
};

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

SquareFacts factsOf(const Map& map, const Position& position)
{
    SquareFacts facts;
    if(g_map.isAwareOfPosition(position)) {
        if(Tile::PathFacts cached; map.getPathFacts(position, cached)) {
            facts.creature = cached.creature;
            facts.notWalkable =
                !cached.walkableWithoutCreatures || (cached.creature && !map.getTile(position)->isWalkable(false));
            facts.notPathable = !cached.pathable;
            facts.speed = cached.groundSpeed;
        } else {
            facts.notWalkable = facts.notPathable = true;
        }
        return facts;
    }
    const MinimapTile remembered = g_minimapLink ? g_minimapLink->getTile(position) : MinimapTile();
    facts.fromMap = false;
    facts.seen = remembered.wasSeen();
    facts.notPathable = (remembered.flags & MinimapTile::NotPathable) != 0;
    facts.notWalkable = (remembered.flags & MinimapTile::NotWalkable) != 0;
    facts.speed = remembered.speed * 10;
    return facts;
}

bool admitted(const SquareFacts& facts, bool isGoal, int flags)
{
    const bool anyWalkable = (flags & Krc::PathFindAllowNonWalkable) != 0;
    if(!facts.fromMap && !facts.seen)
        return (flags & Krc::PathFindAllowNotSeenTiles) != 0;
    if(isGoal)
        return !facts.notWalkable || anyWalkable;
    if(facts.creature && !(flags & Krc::PathFindAllowCreatures))
        return false;
    if(facts.notPathable && !(flags & Krc::PathFindAllowNonPathable))
        return false;
    return !facts.notWalkable || anyWalkable;
}

// One entry per square looked at: what a step may find there (worked out once), and its search node once the
// square is registered.
struct Square {
    Node node;
    bool registered = false;
    bool admitted = false;
    int speed = 0;
};

// The squares of one search by x and y (the floor never changes): open addressing over a power-of-two table,
// the squares themselves in a deque so that nodes never move.
class SquareTable {
public:
    explicit SquareTable(std::pmr::memory_resource* resource) : m_slots(initialSlots, resource), m_squares(resource) {}

    // The square of that position, and whether it was just added.
    std::pair<Square*, bool> emplace(const Position& position)
    {
        if((m_count + 1) * 2 > m_slots.size())
            grow();
        const std::size_t mask = m_slots.size() - 1;
        for(std::size_t i = slotOf(position.x, position.y, mask);; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if(!slot.square) {
                Square& square = m_squares.emplace_back();
                slot = {position.x, position.y, &square};
                ++m_count;
                return {&square, true};
            }
            if(slot.x == position.x && slot.y == position.y)
                return {slot.square, false};
        }
    }

private:
    static constexpr std::size_t initialSlots = 4096;
    struct Slot {
        std::int32_t x = 0;
        std::int32_t y = 0;
        Square* square = nullptr;
    };

    // A square's home slot: the 4 × 4 squares of an aligned block share a run of 16 slots, so that the
    // neighbours a step looks at lie in a few cache lines; blocks are scattered by a multiplicative hash.
    static std::size_t slotOf(std::int32_t x, std::int32_t y, std::size_t mask)
    {
        const std::uint64_t block =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(x) >> 2) << 32 | (static_cast<std::uint32_t>(y) >> 2);
        const std::size_t inBlock = static_cast<std::size_t>((x & 3) | (y & 3) << 2);
        return (static_cast<std::size_t>((block * 0x9E3779B97F4A7C15ull) >> 32) << 4 | inBlock) & mask;
    }

    void grow()
    {
        std::pmr::vector<Slot> old(m_slots.size() * 2, m_slots.get_allocator());
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for(const Slot& slot : old) {
            if(!slot.square)
                continue;
            std::size_t i = slotOf(slot.x, slot.y, mask);
            while(m_slots[i].square)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::pmr::vector<Slot> m_slots;
    std::pmr::deque<Square> m_squares;
    std::size_t m_count = 0;
};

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

    // Nodes live until the search ends: they come from one arena released at once.
    std::pmr::monotonic_buffer_resource arena(1 << 16);
    SquareTable squares(&arena);
    std::pmr::vector<OpenEntry> heap(&arena);
    heap.reserve(4096);
    std::priority_queue<OpenEntry, std::pmr::vector<OpenEntry>, CheaperOnTop> open(CheaperOnTop(), std::move(heap));
    Square& first = *squares.emplace(start).first;
    first.registered = true;
    first.node.position = start;
    long long registered = 1;
    Node* current = &first.node;
    Node* found = nullptr;
    const long long maxExpansions = static_cast<long long>(std::max(maxComplexity, 0)) * ExpansionsPerSquare + 1;
    long long expansions = 0;

    while(current) {
        if(registered > maxComplexity || ++expansions > maxExpansions) {
            outcome = Krc::PathFindTooFar;
            break;
        }
        if(current->position == goal && (!found || current->cost < found->cost))
            found = current;
        if(found && current->totalCost >= found->cost)
            break;

        for(const Step& step : steps) {
            const Position next(current->position.x + step.dx, current->position.y + step.dy, start.z);
            const auto [entry, added] = squares.emplace(next);
            Square& square = *entry;
            if(added) {
                const SquareFacts facts = factsOf(m_map, next);
                square.admitted = admitted(facts, next == goal, flags);
                square.speed = facts.speed;
            }
            if(!square.admitted)
                continue;
            const float cost = current->cost + static_cast<float>(square.speed) * step.factor / 100.0f;
            Node* node = &square.node;
            if(square.registered && cost >= node->cost)
                continue;
            if(!square.registered) {
                square.registered = true;
                ++registered;
                node->position = next;
            }
            node->previous = current;
            node->cost = cost;
            const double dx = goal.x - next.x;
            const double dy = goal.y - next.y;
            node->totalCost = static_cast<float>(cost + std::sqrt(dx * dx + dy * dy));
            node->direction = step.direction;
            node->evaluated = false;
            open.push({node->totalCost, node});
        }
        current->evaluated = true;

        current = nullptr;
        while(!open.empty()) {
            Node* top = open.top().node;
            open.pop();
            if(!top->evaluated) {
                current = top;
                break;
            }
        }
    }

    if(found) {
        for(Node* node = found; node->previous; node = node->previous)
            route.insert(route.begin(), node->direction);
        outcome = Krc::PathFindOk;
    }
    return result;
}
