#pragma once

#include <client/world/declarations.h>
#include <client/world/position.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

// The static texts of a map, in arrival order for drawing and by square for everything else: merging a new text,
// finding one and cleaning a square cost what that square holds, never what the whole map holds (a server may
// leave a text on every square it describes). Logic thread only.
class StaticTextIndex {
public:
    // Appends the text on that square; a text already held leaves its old place first.
    void add(const StaticTextPtr& text, const Position& position);
    // False when the text is not held.
    bool remove(const StaticText* text);
    // The texts on that square, oldest first.
    const std::vector<StaticTextPtr>& at(const Position& position) const;
    // Removes the texts on that square for which predicate(text) holds.
    template <typename Predicate> void removeAt(const Position& position, Predicate predicate);
    // Removes every text for which predicate(text, square) holds.
    template <typename Predicate> void removeIf(Predicate predicate);
    void clear();
    // Every text, oldest first.
    const std::vector<StaticTextPtr>& inArrivalOrder() const;

private:
    void invalidateOrder();
    // The 32 × 32 area of one floor that holds the square. A description asks about every square it covers, most
    // of them without a text: the small table of areas that hold texts answers those from the cache.
    static std::uint64_t areaOf(const Position& position);

    struct Placement {
        std::uint64_t arrival;
        Position position;
    };

    std::unordered_map<Position, std::vector<StaticTextPtr>, PositionHasher> m_squares;
    std::unordered_map<std::uint64_t, std::uint32_t> m_textsPerArea;
    std::unordered_map<const StaticText*, Placement> m_placements;
    std::map<std::uint64_t, StaticText*> m_arrivals;
    std::uint64_t m_nextArrival = 0;
    // Rebuilt from m_arrivals on the first read after a change.
    mutable std::vector<StaticTextPtr> m_ordered;
    mutable bool m_orderedStale = false;
};

template <typename Predicate> void StaticTextIndex::removeAt(const Position& position, Predicate predicate)
{
    std::vector<const StaticText*> matches;
    for(const StaticTextPtr& text : at(position))
        if(predicate(text))
            matches.push_back(text.get());
    for(const StaticText* text : matches)
        remove(text);
}

template <typename Predicate> void StaticTextIndex::removeIf(Predicate predicate)
{
    std::vector<const StaticText*> matches;
    for(const auto& [square, texts] : m_squares)
        for(const StaticTextPtr& text : texts)
            if(predicate(text, square))
                matches.push_back(text.get());
    for(const StaticText* text : matches)
        remove(text);
}
