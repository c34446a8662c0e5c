/*
 * Stores a value of a copyable type behind a virtual interface, so that code can carry it without
 * knowing its type. The constructor wraps the value in a holder that remembers the type; copying
 * clones that holder, while moving hands over its pointer. Reading checks the remembered type
 * before the downcast.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace stdext {

// Type-erased holder of one copyable value.
class any {
public:
    class placeholder {
    public:
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const = 0;
        virtual placeholder* clone() const = 0;
    };

    template <typename T> class holder final : public placeholder {
    public:
        explicit holder(const T& value) : held(value) {}
        const std::type_info& type() const override { return typeid(T); }
        placeholder* clone() const override { return new holder(held); }

        T held;
    };

    any() = default;
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, any>) any(const T& value) : m_content(new holder<std::decay_t<T>>(value))
    {
    }
    any(const any& other) : m_content(other.m_content ? other.m_content->clone() : nullptr) {}
    any(any&& other) noexcept = default;
    any& operator=(const any& other)
    {
        // The clone is made before anything changes, so a throwing copy leaves this object as it
        // was and self-assignment works; the temporary then frees the old value.
        any(other).swap(*this);
        return *this;
    }
    any& operator=(any&& other) noexcept = default;

    void swap(any& other) noexcept { m_content.swap(other.m_content); }

    bool empty() const { return !m_content; }
    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }

    // The held value, or a default-constructed T when empty or holding another type.
    template <typename T> T get() const
    {
        // The match is exact, with no conversion: a held int 5 read as long gives 0.
        if(!m_content || m_content->type() != typeid(T))
            return T();
        return static_cast<const holder<T>*>(m_content.get())->held;
    }

private:
    std::unique_ptr<placeholder> m_content;
};

}
