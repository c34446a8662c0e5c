#pragma once

#include <client/world/declarations.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

// The things of a tile's stack, bottom first, in one block with what the tile keeps of each of them: four bits of
// facts per entry and the stamp those facts were read at. The block grows to MaxEntries at most, as a tile never
// holds more. Logic thread only.
class ThingStack {
public:
    using iterator = ThingPtr*;
    using const_iterator = const ThingPtr*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // An insertion beyond it throws std::length_error.
    static constexpr std::size_t MaxEntries = 11;

    ThingStack() = default;
    ThingStack(const ThingStack&) = delete;
    ThingStack& operator=(const ThingStack&) = delete;
    ~ThingStack();

    iterator begin() { return m_block ? things() : nullptr; }
    iterator end() { return m_block ? things() + m_block->size : nullptr; }
    const_iterator begin() const { return m_block ? things() : nullptr; }
    const_iterator end() const { return m_block ? things() + m_block->size : nullptr; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t size() const { return m_block ? m_block->size : 0; }
    bool empty() const { return size() == 0; }
    ThingPtr& operator[](std::size_t index) { return things()[index]; }
    const ThingPtr& operator[](std::size_t index) const { return things()[index]; }
    ThingPtr& front() { return things()[0]; }
    const ThingPtr& front() const { return things()[0]; }
    ThingPtr& back() { return things()[m_block->size - 1]; }
    const ThingPtr& back() const { return things()[m_block->size - 1]; }

    // Inserts at index (at most size()) with its facts (the low four bits); the facts of the entries above move up
    // with them.
    void insert(std::size_t index, ThingPtr thing, unsigned facts)
    {
        if(!m_block || m_block->size == m_block->capacity)
            grow();
        ThingPtr* entries = things();
        const std::size_t size = m_block->size;
        std::memmove(static_cast<void*>(entries + index + 1), entries + index, (size - index) * sizeof(ThingPtr));
        new(entries + index) ThingPtr(std::move(thing));
        m_block->size = static_cast<std::uint8_t>(size + 1);
        const std::uint64_t below = (std::uint64_t{1} << (4 * index)) - 1;
        m_block->facts =
            (m_block->facts & below) | ((m_block->facts & ~below) << 4) | (std::uint64_t{facts & 15u} << (4 * index));
    }
    // Removes the entry at index and hands it over; the facts of the entries above move down with them.
    ThingPtr take(std::size_t index)
    {
        ThingPtr* entries = things();
        ThingPtr taken = std::move(entries[index]);
        entries[index].~ThingPtr();
        const std::size_t size = m_block->size;
        std::memmove(static_cast<void*>(entries + index), entries + index + 1, (size - index - 1) * sizeof(ThingPtr));
        m_block->size = static_cast<std::uint8_t>(size - 1);
        const std::uint64_t below = (std::uint64_t{1} << (4 * index)) - 1;
        m_block->facts = (m_block->facts & below) | ((m_block->facts >> 4) & ~below);
        return taken;
    }

    unsigned factsAt(std::size_t index) const { return (m_block->facts >> (4 * index)) & 15; }
    void setFacts(std::size_t index, unsigned facts)
    {
        const unsigned shift = 4 * static_cast<unsigned>(index);
        m_block->facts = (m_block->facts & ~(std::uint64_t{15} << shift)) | (std::uint64_t{facts & 15u} << shift);
    }

    // The stamp stored with the facts; 0, and nothing stored, before the first insertion.
    std::uint32_t stamp() const { return m_block ? m_block->stamp : 0; }
    void setStamp(std::uint32_t stamp)
    {
        if(m_block)
            m_block->stamp = stamp;
    }

private:
    struct Block {
        std::uint64_t facts;
        std::uint32_t stamp;
        std::uint8_t size;
        std::uint8_t capacity;
    };
    static_assert(4 * MaxEntries <= 64 && MaxEntries <= 16);
    static_assert(sizeof(Block) % alignof(ThingPtr) == 0);

    ThingPtr* things() const { return reinterpret_cast<ThingPtr*>(m_block + 1); }
    void grow();

    Block* m_block = nullptr;
};
