/*
 * Pairs a width with a height and works on both sides alike, giving a new value from each
 * arithmetic operator; the compound forms assign that result back. The stream operators write and
 * read the two numbers in the same order, so an int size written out can be read back.
 */
#pragma once

#include <istream>
#include <ostream>

template <typename T> class TSize {
public:
    TSize() = default;
    TSize(T width, T height) : m_width(width), m_height(height) {}

    T width() const { return m_width; }
    T height() const { return m_height; }
    void setWidth(T width) { m_width = width; }
    void setHeight(T height) { m_height = height; }

    bool isNull() const { return m_width == 0 && m_height == 0; }
    // Not the opposite of isNull: 5 by 0 is neither null nor valid, since both sides must be
    // positive here.
    bool isValid() const { return m_width > 0 && m_height > 0; }

    TSize operator+(const TSize& other) const { return TSize(m_width + other.m_width, m_height + other.m_height); }
    TSize operator-(const TSize& other) const { return TSize(m_width - other.m_width, m_height - other.m_height); }
    TSize operator*(T factor) const { return TSize(m_width * factor, m_height * factor); }
    // With integers each side truncates, so 5 by 3 divided by 2 gives 2 by 1; the divisor must not
    // be zero.
    TSize operator/(T divisor) const { return TSize(m_width / divisor, m_height / divisor); }
    TSize& operator+=(const TSize& other) { return *this = *this + other; }
    TSize& operator-=(const TSize& other) { return *this = *this - other; }
    bool operator==(const TSize& other) const = default;

private:
    T m_width = 0;
    T m_height = 0;
};

using Size = TSize<int>;

// Text form: "width height".
template <typename T> std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << ' ' << size.height();
}

template <typename T> std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    T width, height;
    // Reading into locals first leaves size untouched when the second number is missing.
    if(in >> width >> height)
        size = TSize<T>(width, height);
    return in;
}
