#pragma once

#include <framework/util/stdext/any.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace stdext {

namespace detail {

// Inline values carry a one-byte tag naming their type instead of a pointer to it; tags are handed out on
// first use of a type, 1 to 255.
class inline_types {
public:
    template <typename T> static std::uint8_t tag()
    {
        static const std::uint8_t tag = add(typeid(T));
        // Never 0, the mark of a held value; saying so lets the compiler drop the held path of inline values.
        if(tag == 0)
            __builtin_unreachable();
        return tag;
    }
    static const std::type_info& type(std::uint8_t tag);

private:
    static std::uint8_t add(const std::type_info& type);
};

}

#pragma pack(push, 1)

// Compact any: 9 bytes. Trivially copyable values of up to 8 bytes live in the value word itself (no heap
// allocation); others are held through a heap placeholder whose pointer fills the word. The word is
// accessed by memcpy only, since the packing leaves it unaligned.
class packed_any {
public:
    using placeholder = any::placeholder;
    template <typename T> using holder = any::holder<T>;

    template <typename T>
    static constexpr bool stores_inline = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(std::uint64_t);

    packed_any() = default;
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, packed_any>) packed_any(const T& value)
    {
        using V = std::decay_t<T>;
        if constexpr(stores_inline<V>) {
            std::memcpy(m_word, &value, sizeof(V));
            m_tag = detail::inline_types::tag<V>();
        } else
            setHeld(new holder<V>(value));
    }
    packed_any(const packed_any& other) : m_tag(other.m_tag)
    {
        if(m_tag != held_tag)
            std::memcpy(m_word, other.m_word, sizeof(m_word));
        else if(const placeholder* content = other.held())
            setHeld(content->clone());
    }
    packed_any(packed_any&& other) noexcept { swap(other); }
    packed_any& operator=(const packed_any& other)
    {
        packed_any(other).swap(*this);
        return *this;
    }
    packed_any& operator=(packed_any&& other) noexcept
    {
        packed_any(std::move(other)).swap(*this);
        return *this;
    }
    ~packed_any() { delete held(); }

    void swap(packed_any& other) noexcept
    {
        unsigned char word[sizeof(m_word)];
        std::memcpy(word, m_word, sizeof(word));
        std::memcpy(m_word, other.m_word, sizeof(word));
        std::memcpy(other.m_word, word, sizeof(word));
        const std::uint8_t tag = m_tag;
        m_tag = other.m_tag;
        other.m_tag = tag;
    }

    bool empty() const { return m_tag == held_tag && !held(); }
    bool is_inline() const { return m_tag != held_tag; }
    const std::type_info& type() const
    {
        if(m_tag != held_tag)
            return detail::inline_types::type(m_tag);
        const placeholder* content = held();
        return content ? content->type() : typeid(void);
    }

    // The held value, or a default-constructed T when empty or holding another type.
    template <typename T> T get() const
    {
        if constexpr(stores_inline<T>) {
            if(m_tag != detail::inline_types::tag<T>())
                return T();
            T value;
            std::memcpy(&value, m_word, sizeof(T));
            return value;
        } else {
            const placeholder* content = held();
            if(m_tag != held_tag || !content || content->type() != typeid(T))
                return T();
            return static_cast<const holder<T>*>(content)->held;
        }
    }

private:
    static constexpr std::uint8_t held_tag = 0;

    placeholder* held() const
    {
        if(m_tag != held_tag)
            return nullptr;
        placeholder* content;
        std::memcpy(&content, m_word, sizeof(content));
        return content;
    }
    void setHeld(placeholder* content) { std::memcpy(m_word, &content, sizeof(content)); }

    unsigned char m_word[sizeof(std::uint64_t)] = {};
    std::uint8_t m_tag = held_tag;
};

#pragma pack(pop)

}
