/*
 * Keeps each text in two places, its square and a slot of the arrival list, plus a count per area
 * that answers quickly for empty surroundings. The squares own the references; the arrival list
 * holds plain pointers, so a text must leave it before its square lets go. Each change also
 * discards the ordered copy, which is rebuilt when next read.
 */
#include "statictextindex.h"

#include <client/world/statictext.h>

#include <utility>

namespace {

// Slots of removed texts are reclaimed once they are this many and at least half of all slots.
constexpr std::size_t MinEmptySlotsToCompact = 64;

}

StaticTextIndex::~StaticTextIndex()
{
    clear();
}

StaticTextIndex& StaticTextIndex::operator=(StaticTextIndex&& other) noexcept
{
    if(this == &other)
        return *this;
    clear();
    m_squares = std::exchange(other.m_squares, {});
    m_textsPerArea = std::exchange(other.m_textsPerArea, {});
    m_arrivals = std::exchange(other.m_arrivals, {});
    m_emptySlots = std::exchange(other.m_emptySlots, 0);
    // The exchanges have emptied the other's arrival list, so this resets only its remembered area
    // and ordered copy and does not detach the moved texts.
    other.clear();
    for(StaticText* text : m_arrivals)
        if(text)
            text->m_index = this;
    invalidateOrder();
    return *this;
}

void StaticTextIndex::add(const StaticTextPtr& text, const Position& position)
{
    if(!text)
        return;
    if(text->m_index)
        text->m_index->remove(text.get());
    text->m_index = this;
    text->m_arrivalSlot = m_arrivals.size();
    text->m_indexSquare = position;
    m_arrivals.push_back(text.get());
    m_squares[position].push_back(text);
    // The remembered answer may say that this area is empty, so the first text there discards it.
    // An area key uses at most 62 bits and never equals the all-ones marker.
    if(m_textsPerArea[areaOf(position)]++ == 0)
        m_lastArea = ~std::uint64_t{0};
    invalidateOrder();
}

bool StaticTextIndex::remove(const StaticText* text)
{
    if(!text || text->m_index != this)
        return false;
    const auto square = m_squares.find(text->m_indexSquare);
    Texts& texts = square->second;
    const auto held =
        std::find_if(texts.begin(), texts.end(), [&](const StaticTextPtr& each) { return each.get() == text; });
    // Must come before the erase, which may drop the last reference and destroy the text.
    forget(**held);
    texts.erase(held);
    if(texts.empty())
        m_squares.erase(square);
    return true;
}

void StaticTextIndex::forget(StaticText& text)
{
    // Emptying the slot instead of erasing it keeps the slot numbers of the other texts valid.
    m_arrivals[text.m_arrivalSlot] = nullptr;
    ++m_emptySlots;
    const auto area = m_textsPerArea.find(areaOf(text.m_indexSquare));
    if(--area->second == 0) {
        m_textsPerArea.erase(area);
        m_lastArea = ~std::uint64_t{0};
    }
    text.m_index = nullptr;
    invalidateOrder();
    // With 100 slots, the 64th empty one triggers compaction down to 36; with 200 slots it waits
    // for 100 empty ones. The erase keeps the arrival order, and the survivors are then
    // renumbered.
    if(m_emptySlots < MinEmptySlotsToCompact || 2 * m_emptySlots < m_arrivals.size())
        return;
    std::erase(m_arrivals, nullptr);
    for(std::size_t slot = 0; slot < m_arrivals.size(); ++slot)
        m_arrivals[slot]->m_arrivalSlot = slot;
    m_emptySlots = 0;
}

std::span<const StaticTextPtr> StaticTextIndex::at(const Position& position) const
{
    if(!areaHoldsTexts(position))
        return {};
    const auto square = m_squares.find(position);
    if(square == m_squares.end())
        return {};
    // The span points into the square's own storage, so adding or removing a text there can
    // invalidate it.
    return {square->second.data(), square->second.size()};
}

void StaticTextIndex::clear()
{
    // Detaches the texts while the squares still keep them alive.
    for(StaticText* text : m_arrivals)
        if(text)
            text->m_index = nullptr;
    m_squares.clear();
    m_textsPerArea.clear();
    m_lastArea = ~std::uint64_t{0};
    m_arrivals.clear();
    m_emptySlots = 0;
    m_ordered.clear();
    m_orderedStale = false;
}

// The copy lets go of its references at once, so that a removed text does not outlive its removal.
void StaticTextIndex::invalidateOrder()
{
    // A stale copy is already empty.
    if(m_orderedStale)
        return;
    m_ordered.clear();
    m_orderedStale = true;
}

const std::vector<StaticTextPtr>& StaticTextIndex::inArrivalOrder() const
{
    if(m_orderedStale) {
        m_ordered.clear();
        m_ordered.reserve(m_arrivals.size() - m_emptySlots);
        for(StaticText* text : m_arrivals)
            if(text)
                m_ordered.emplace_back(text);
        m_orderedStale = false;
    }
    return m_ordered;
}
