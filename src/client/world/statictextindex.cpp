#include "statictextindex.h"

#include <client/world/statictext.h>

#include <algorithm>

namespace {

const std::vector<StaticTextPtr> noTexts;

}

std::uint64_t StaticTextIndex::areaOf(const Position& position)
{
    return static_cast<std::uint64_t>(static_cast<std::uint8_t>(position.z)) << 54 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(position.x) >> 5) << 27 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(position.y) >> 5);
}

void StaticTextIndex::add(const StaticTextPtr& text, const Position& position)
{
    if(!text)
        return;
    remove(text.get());
    const std::uint64_t arrival = m_nextArrival++;
    m_squares[position].push_back(text);
    ++m_textsPerArea[areaOf(position)];
    m_placements.emplace(text.get(), Placement{arrival, position});
    m_arrivals.emplace(arrival, text.get());
    invalidateOrder();
}

bool StaticTextIndex::remove(const StaticText* text)
{
    const auto placement = m_placements.find(text);
    if(placement == m_placements.end())
        return false;
    const auto [arrival, position] = placement->second;
    m_placements.erase(placement);
    m_arrivals.erase(arrival);
    const auto square = m_squares.find(position);
    std::vector<StaticTextPtr>& texts = square->second;
    texts.erase(
        std::find_if(texts.begin(), texts.end(), [&](const StaticTextPtr& held) { return held.get() == text; }));
    if(texts.empty())
        m_squares.erase(square);
    const auto area = m_textsPerArea.find(areaOf(position));
    if(--area->second == 0)
        m_textsPerArea.erase(area);
    invalidateOrder();
    return true;
}

const std::vector<StaticTextPtr>& StaticTextIndex::at(const Position& position) const
{
    if(!m_textsPerArea.contains(areaOf(position)))
        return noTexts;
    const auto square = m_squares.find(position);
    return square == m_squares.end() ? noTexts : square->second;
}

void StaticTextIndex::clear()
{
    m_squares.clear();
    m_textsPerArea.clear();
    m_placements.clear();
    m_arrivals.clear();
    m_ordered.clear();
    m_orderedStale = false;
}

// The copy lets go of its references at once, so that a removed text does not outlive its removal.
void StaticTextIndex::invalidateOrder()
{
    if(m_orderedStale)
        return;
    m_ordered.clear();
    m_orderedStale = true;
}

const std::vector<StaticTextPtr>& StaticTextIndex::inArrivalOrder() const
{
    if(m_orderedStale) {
        m_ordered.clear();
        m_ordered.reserve(m_arrivals.size());
        for(const auto& [arrival, text] : m_arrivals)
            m_ordered.emplace_back(text);
        m_orderedStale = false;
    }
    return m_ordered;
}
