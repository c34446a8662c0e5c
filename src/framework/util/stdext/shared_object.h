#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace stdext {

// Intrusive reference count shared by nearly every framework and game object. An object is born with a count
// of 0 (not owned until the first pointer takes it) and is deleted on whichever thread drops the last reference.
class shared_object {
public:
    shared_object() = default;
    // A copy is a new object: it has no owners yet.
    shared_object(const shared_object&) {}
    shared_object& operator=(const shared_object&) { return *this; }
    virtual ~shared_object() = default;

    void add_ref() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void dec_ref() noexcept
    {
        // acq_rel: every write made through other references happens before the delete.
        if(m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    std::uint32_t ref_count() const noexcept { return m_refs.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_refs{0};
};

// Owning pointer to a shared_object. The count is atomic, so copies may be made and dropped on any thread;
// a single pointer variable is not synchronised.
template <typename T> class shared_object_ptr {
public:
    using element_type = T;

    shared_object_ptr() noexcept = default;
    shared_object_ptr(std::nullptr_t) noexcept {}
    // add_ref = false adopts a reference the caller already took.
    explicit shared_object_ptr(T* ptr, bool add_ref = true) noexcept : m_ptr(ptr)
    {
        if(m_ptr && add_ref)
            m_ptr->add_ref();
    }
    shared_object_ptr(const shared_object_ptr& other) noexcept : shared_object_ptr(other.m_ptr) {}
    shared_object_ptr(shared_object_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> shared_object_ptr(const shared_object_ptr<U>& other)
    noexcept : shared_object_ptr(other.get()) {}
    ~shared_object_ptr()
    {
        if(m_ptr)
            m_ptr->dec_ref();
    }

    // The new target is taken before the old one is released, so self-assignment is safe.
    shared_object_ptr& operator=(const shared_object_ptr& other) noexcept
    {
        shared_object_ptr(other).swap(*this);
        return *this;
    }
    shared_object_ptr& operator=(shared_object_ptr&& other) noexcept
    {
        shared_object_ptr(std::move(other)).swap(*this);
        return *this;
    }

    void reset() noexcept { shared_object_ptr().swap(*this); }
    void reset(T* ptr) noexcept { shared_object_ptr(ptr).swap(*this); }
    void swap(shared_object_ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

template <typename T, typename U> bool operator==(const shared_object_ptr<T>& a, const shared_object_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}

template <typename T> bool operator==(const shared_object_ptr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}

}

template <typename T> struct std::hash<stdext::shared_object_ptr<T>> {
    std::size_t operator()(const stdext::shared_object_ptr<T>& ptr) const noexcept
    {
        return std::hash<T*>()(ptr.get());
    }
};
