#pragma once

#include <framework/util/stdext/any.h>

#include <cstddef>
#include <vector>

namespace stdext {

// Attribute store trading memory for constant-time access: one slot per possible key up to the highest key
// set. An empty slot means the key is not set; the array never shrinks.
template <typename K> class dynamic_storage {
public:
    template <typename T> void set(K key, const T& value)
    {
        const auto index = static_cast<std::size_t>(key);
        if(index >= m_data.size())
            m_data.resize(index + 1);
        m_data[index] = any(value);
    }

    void remove(K key)
    {
        const auto index = static_cast<std::size_t>(key);
        if(index < m_data.size())
            m_data[index] = any();
    }

    bool has(K key) const
    {
        const auto index = static_cast<std::size_t>(key);
        return index < m_data.size() && !m_data[index].empty();
    }

    // The value of the key, or a default-constructed T when the key is not set or holds another type.
    template <typename T> T get(K key) const
    {
        return has(key) ? m_data[static_cast<std::size_t>(key)].template get<T>() : T();
    }

    std::size_t size() const { return m_data.size(); }

private:
    std::vector<any> m_data;
};

}
