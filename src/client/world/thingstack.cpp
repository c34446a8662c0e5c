#include "thingstack.h"

#include <client/world/thing.h>

#include <algorithm>
#include <stdexcept>

// A thing reference is one pointer that its owner may move by copying its bytes: the block shifts entries
// with memmove and never runs a reference count for a move.
static_assert(sizeof(ThingPtr) == sizeof(Thing*));

ThingStack::~ThingStack()
{
    if(!m_block)
        return;
    ThingPtr* entries = things();
    for(std::size_t i = 0; i < m_block->size; ++i)
        entries[i].~ThingPtr();
    ::operator delete(m_block);
}

void ThingStack::grow()
{
    const std::size_t capacity = m_block ? m_block->capacity : 0;
    if(capacity == MaxEntries)
        throw std::length_error("ThingStack: too many entries");
    const std::size_t grown = std::min(MaxEntries, capacity == 0 ? std::size_t{1} : 2 * capacity);
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + grown * sizeof(ThingPtr)));
    if(m_block) {
        std::memcpy(static_cast<void*>(block), m_block, sizeof(Block) + m_block->size * sizeof(ThingPtr));
        ::operator delete(m_block);
    } else {
        *block = Block{0, 0, 0, 0};
    }
    block->capacity = static_cast<std::uint8_t>(grown);
    m_block = block;
}
