/*
 * Keeps a contiguous list in raw memory, where only the first m_size slots hold living objects.
 * Entries are therefore constructed in place and destroyed by hand, and the memory is released
 * separately. Both ways of adding an entry go through insert, which calls reserve when the block
 * is full; reserve moves the entries to a larger block. Erasing and clearing lower the size but
 * keep the capacity.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace stdext {

// A vector whose size and capacity are counted in SizeT, so that it holds at most SizeT's largest value of
// entries: a pointer and two small counts, for short lists kept by objects that exist in great numbers.
// Growing past the limit throws std::length_error. Iterators are pointers; any insertion or erasure may
// invalidate them.
template <typename T, typename SizeT = std::uint8_t> class packed_vector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static constexpr std::size_t max_entries = std::numeric_limits<SizeT>::max();

    packed_vector() = default;
    packed_vector(const packed_vector& other)
    {
        // Allocates exactly the source's size, so spare capacity is not copied; an empty source
        // leaves the pointer null.
        reserve(other.size());
        for(const T& value : other)
            new(m_data + m_size++) T(value);
    }
    // The source is left empty with a null pointer, so its destructor has nothing to free and it
    // can be filled again.
    packed_vector(packed_vector&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    // Taking the argument by value serves both copy and move assignment. Any copying is done
    // before the swap, and the argument's destructor then releases the old entries.
    packed_vector& operator=(packed_vector other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~packed_vector()
    {
        clear();
        ::operator delete(m_data);
    }

    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T& operator[](std::size_t index) { return m_data[index]; }
    const T& operator[](std::size_t index) const { return m_data[index]; }
    T& front() { return m_data[0]; }
    const T& front() const { return m_data[0]; }
    // Requires a non-empty list, as does front; neither checks.
    T& back() { return m_data[m_size - 1]; }
    const T& back() const { return m_data[m_size - 1]; }

    void reserve(std::size_t capacity)
    {
        if(capacity <= m_capacity)
            return;
        if(capacity > max_entries)
            throw std::length_error("packed_vector: too many entries");
        T* data = static_cast<T*>(::operator new(capacity * sizeof(T)));
        for(SizeT i = 0; i < m_size; ++i) {
            // The new block is raw memory, so each entry is move-constructed there and its old
            // object destroyed before the old block is freed.
            new(data + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        ::operator delete(m_data);
        m_data = data;
        m_capacity = static_cast<SizeT>(capacity);
    }

    void push_back(T value) { insert(end(), std::move(value)); }

    // The value is taken before anything moves, so it may be a copy of an entry.
    iterator insert(const_iterator position, T value)
    {
        // Kept as an index because reserve may replace the block and leave position dangling.
        const std::size_t index = static_cast<std::size_t>(position - m_data);
        if(m_size == m_capacity) {
            if(m_capacity == max_entries)
                throw std::length_error("packed_vector: too many entries");
            // Doubles from 1 and stops at the limit: with 8-bit counts 128 grows to 255, not 256,
            // which the count could not hold.
            reserve(std::min<std::size_t>(max_entries, m_capacity == 0 ? 1 : 2 * std::size_t(m_capacity)));
        }
        if(index == m_size)
            new(m_data + m_size) T(std::move(value));
        else {
            // The slot past the end holds no object yet, so the last entry is constructed there
            // and the others are shifted by assignment. Inserting x at 1 in a, b, c builds c at 3,
            // moves b to 2 and assigns x to 1.
            new(m_data + m_size) T(std::move(m_data[m_size - 1]));
            std::move_backward(m_data + index, m_data + m_size - 1, m_data + m_size);
            m_data[index] = std::move(value);
        }
        ++m_size;
        return m_data + index;
    }

    iterator erase(const_iterator position)
    {
        const std::size_t index = static_cast<std::size_t>(position - m_data);
        // Position must name an entry, not end(). Later entries shift down by one, and the
        // leftover last object is destroyed; erasing the last entry returns the new end().
        std::move(m_data + index + 1, m_data + m_size, m_data + index);
        m_data[--m_size].~T();
        return m_data + index;
    }

    void clear()
    {
        while(m_size > 0)
            m_data[--m_size].~T();
    }

private:
    T* m_data = nullptr;
    SizeT m_size = 0;
    SizeT m_capacity = 0;
};

}
