#pragma once

#include <client/world/declarations.h>
#include <client/world/position.h>
#include <client/world/statictext.h>

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// The static texts of a map, in arrival order for drawing and by square for everything else: merging a new text,
// finding one and cleaning a square cost what that square holds, never what the whole map holds (a server may
// leave a text on every square it describes). Each text records where the index keeps it, so adding and removing
// one allocates nothing beyond its square. Logic thread only.
class StaticTextIndex {
public:
    StaticTextIndex() = default;
    StaticTextIndex(const StaticTextIndex&) = delete;
    StaticTextIndex& operator=(const StaticTextIndex&) = delete;
    // The texts move along and know their new index; the other is left empty.
    StaticTextIndex& operator=(StaticTextIndex&& other) noexcept;
    ~StaticTextIndex();

    // Appends the text on that square; a text already held, here or by another map, leaves its old place first.
    void add(const StaticTextPtr& text, const Position& position);
    // False when the text is not held.
    bool remove(const StaticText* text);
    // The texts on that square, oldest first.
    std::span<const StaticTextPtr> at(const Position& position) const;
    // Removes the texts on that square for which predicate(text) holds.
    template <typename Predicate> void removeAt(const Position& position, Predicate predicate);
    // Removes every text for which predicate(const StaticText&, square) holds.
    template <typename Predicate> void removeIf(Predicate predicate);
    void clear();
    // Every text, oldest first.
    const std::vector<StaticTextPtr>& inArrivalOrder() const;

private:
    using Texts = boost::container::small_vector<StaticTextPtr, 1>;
    using Squares = std::unordered_map<Position, Texts, PositionHasher>;

    // Takes the text out of the arrival order and its area's count; the caller takes it off its square.
    void forget(StaticText& text);
    // Removes the square's texts for which predicate(text) holds; true when none is left.
    template <typename Predicate> bool removeFrom(Texts& texts, Predicate predicate);
    bool areaHoldsTexts(const Position& position) const;
    void invalidateOrder();
    // The 32 × 32 area of one floor that holds the square. A description asks about every square it covers, most
    // of them without a text, one square after another: the last area asked about answers those.
    static std::uint64_t areaOf(const Position& position);

    Squares m_squares;
    std::unordered_map<std::uint64_t, std::uint32_t> m_textsPerArea;
    mutable std::uint64_t m_lastArea = ~std::uint64_t{0};
    mutable bool m_lastAreaHoldsTexts = false;
    // One slot per text added since the last compaction, empty once the text has gone.
    std::vector<StaticText*> m_arrivals;
    std::size_t m_emptySlots = 0;
    // Rebuilt from m_arrivals on the first read after a change.
    mutable std::vector<StaticTextPtr> m_ordered;
    mutable bool m_orderedStale = false;
};

template <typename Predicate> void StaticTextIndex::removeAt(const Position& position, Predicate predicate)
{
    if(!areaHoldsTexts(position))
        return;
    const auto square = m_squares.find(position);
    if(square != m_squares.end() && removeFrom(square->second, predicate))
        m_squares.erase(square);
}

template <typename Predicate> void StaticTextIndex::removeIf(Predicate predicate)
{
    std::vector<StaticText*> matches;
    for(StaticText* text : m_arrivals)
        if(text && predicate(static_cast<const StaticText&>(*text), text->m_indexSquare))
            matches.push_back(text);
    for(StaticText* text : matches)
        remove(text);
}

inline bool StaticTextIndex::areaHoldsTexts(const Position& position) const
{
    if(m_textsPerArea.empty())
        return false;
    const std::uint64_t area = areaOf(position);
    if(area != m_lastArea) {
        m_lastArea = area;
        m_lastAreaHoldsTexts = m_textsPerArea.contains(area);
    }
    return m_lastAreaHoldsTexts;
}

inline std::uint64_t StaticTextIndex::areaOf(const Position& position)
{
    return static_cast<std::uint64_t>(static_cast<std::uint8_t>(position.z)) << 54 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(position.x) >> 5) << 27 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(position.y) >> 5);
}

template <typename Predicate> bool StaticTextIndex::removeFrom(Texts& texts, Predicate predicate)
{
    const auto kept = std::remove_if(texts.begin(), texts.end(), [&](const StaticTextPtr& text) {
        if(!predicate(text))
            return false;
        forget(*text);
        return true;
    });
    texts.erase(kept, texts.end());
    return texts.empty();
}
