#pragma once

#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/packed_any.h>

#include <limits>
#include <memory>
#include <string>

namespace stdext {

#pragma pack(push, 1)

// Attribute store built for memory, for objects that exist in large numbers and carry a handful of keys:
// byte-packed entries in an array exactly as long as the count, linear search. Entries keep the order in
// which their keys were first stored.
template <typename K, typename S> class packed_storage {
public:
    struct value_pair {
        K key{};
        packed_any value;
    };

    packed_storage() = default;
    packed_storage(const packed_storage& other) : m_values(copyOf(other, other.m_size)), m_size(other.m_size) {}
    packed_storage(packed_storage&& other) noexcept { swap(other); }
    packed_storage& operator=(const packed_storage& other)
    {
        packed_storage(other).swap(*this);
        return *this;
    }
    packed_storage& operator=(packed_storage&& other) noexcept
    {
        packed_storage(std::move(other)).swap(*this);
        return *this;
    }
    ~packed_storage() { delete[] m_values; }

    void swap(packed_storage& other) noexcept
    {
        value_pair* values = m_values;
        m_values = other.m_values;
        other.m_values = values;
        const S size = m_size;
        m_size = other.m_size;
        other.m_size = size;
    }

    // Stores or replaces; a new key grows the array by exactly one entry. A key beyond what the count can
    // hold is refused with stdext::exception and the storage stays as it was.
    template <typename T> void set(K key, const T& value)
    {
        if(value_pair* entry = find(key)) {
            entry->value = packed_any(value);
            return;
        }
        if(m_size == std::numeric_limits<S>::max())
            throw exception("packed_storage is full: it holds at most " +
                            std::to_string(std::numeric_limits<S>::max()) + " keys");
        value_pair* grown = copyOf(*this, m_size + 1);
        grown[m_size].key = key;
        grown[m_size].value = packed_any(value);
        delete[] m_values;
        m_values = grown;
        ++m_size;
    }

    // The value of the key, or a default-constructed T when the key is missing or holds another type.
    template <typename T> T get(K key) const
    {
        const value_pair* entry = find(key);
        return entry ? entry->value.template get<T>() : T();
    }

    bool has(K key) const { return find(key) != nullptr; }

    void remove(K key)
    {
        const value_pair* entry = find(key);
        if(!entry)
            return;
        const S index = static_cast<S>(entry - m_values);
        value_pair* shrunk = m_size > 1 ? new value_pair[m_size - 1] : nullptr;
        std::unique_ptr<value_pair[]> guard(shrunk);
        for(S i = 0, j = 0; i < m_size; ++i) {
            if(i != index)
                shrunk[j++] = m_values[i];
        }
        guard.release();
        delete[] m_values;
        m_values = shrunk;
        --m_size;
    }

    S size() const { return m_size; }
    const value_pair* begin() const { return m_values; }
    const value_pair* end() const { return m_values + m_size; }

private:
    value_pair* find(K key) const
    {
        for(S i = 0; i < m_size; ++i) {
            if(m_values[i].key == key)
                return &m_values[i];
        }
        return nullptr;
    }

    // A new array of `length` entries starting with copies of the storage's entries (values cloned).
    static value_pair* copyOf(const packed_storage& storage, std::size_t length)
    {
        if(length == 0)
            return nullptr;
        std::unique_ptr<value_pair[]> values(new value_pair[length]);
        for(S i = 0; i < storage.m_size; ++i)
            values[i] = storage.m_values[i];
        return values.release();
    }

    value_pair* m_values = nullptr;
    S m_size = 0;
};

#pragma pack(pop)

}
