/*
 * A pair of coordinates with component-wise arithmetic and a plain text form for streams.
 */
#pragma once

#include <istream>
#include <ostream>

template <typename T> class TPoint {
public:
    TPoint() = default;
    TPoint(T x, T y) : x(x), y(y) {}

    bool isNull() const { return x == 0 && y == 0; }

    TPoint operator+(const TPoint& other) const { return TPoint(x + other.x, y + other.y); }
    TPoint operator-(const TPoint& other) const { return TPoint(x - other.x, y - other.y); }
    TPoint operator*(T factor) const { return TPoint(x * factor, y * factor); }
    // With integers each part is truncated toward zero, so (7, -7) / 2 gives (3, -3); the divisor
    // must not be zero.
    TPoint operator/(T divisor) const { return TPoint(x / divisor, y / divisor); }
    TPoint& operator+=(const TPoint& other) { return *this = *this + other; }
    TPoint& operator-=(const TPoint& other) { return *this = *this - other; }
    bool operator==(const TPoint& other) const = default;

    T x = 0;
    T y = 0;
};

using Point = TPoint<int>;

// Text form: "x y".
template <typename T> std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << ' ' << point.y;
}

template <typename T> std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // Both numbers are read into locals first, so input such as "5 x" fails and leaves the point
    // unchanged.
    T x, y;
    if(in >> x >> y)
        point = TPoint<T>(x, y);
    return in;
}
