#pragma once

#include <algorithm>

#include <framework/util/point.h>
#include <framework/util/size.h>

// A rectangle keeps both corners inside it: width = x2 - x1 + 1. The null rectangle has x2 = x1 - 1 and
// y2 = y1 - 1 (width and height 0).
template <typename T> class TRect {
public:
    TRect() = default;
    TRect(T x, T y, T width, T height) : m_x1(x), m_y1(y), m_x2(x + width - 1), m_y2(y + height - 1) {}
    TRect(const TPoint<T>& topLeft, const TSize<T>& size) : TRect(topLeft.x, topLeft.y, size.width(), size.height()) {}
    TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : m_x1(topLeft.x), m_y1(topLeft.y), m_x2(bottomRight.x), m_y2(bottomRight.y)
    {
    }

    T x() const { return m_x1; }
    T y() const { return m_y1; }
    // The inclusive edges.
    T left() const { return m_x1; }
    T top() const { return m_y1; }
    T right() const { return m_x2; }
    T bottom() const { return m_y2; }
    T width() const { return m_x2 - m_x1 + 1; }
    T height() const { return m_y2 - m_y1 + 1; }
    TSize<T> size() const { return TSize<T>(width(), height()); }
    TPoint<T> topLeft() const { return TPoint<T>(m_x1, m_y1); }
    TPoint<T> bottomRight() const { return TPoint<T>(m_x2, m_y2); }

    bool isNull() const { return m_x2 == m_x1 - 1 && m_y2 == m_y1 - 1; }
    bool isValid() const { return m_x1 <= m_x2 && m_y1 <= m_y2; }

    bool contains(const TPoint<T>& point) const
    {
        return point.x >= m_x1 && point.x <= m_x2 && point.y >= m_y1 && point.y <= m_y2;
    }
    bool intersects(const TRect& other) const
    {
        if(!isValid() || !other.isValid())
            return false;
        return other.m_x1 <= m_x2 && other.m_x2 >= m_x1 && other.m_y1 <= m_y2 && other.m_y2 >= m_y1;
    }

    // The common part, invalid when there is none. A null rectangle (zero width and height) stands for no limit:
    // the other one is the result.
    TRect intersection(const TRect& other) const
    {
        if(isNull())
            return other;
        if(other.isNull())
            return *this;
        return TRect(TPoint<T>(std::max(m_x1, other.m_x1), std::max(m_y1, other.m_y1)),
                     TPoint<T>(std::min(m_x2, other.m_x2), std::min(m_y2, other.m_y2)));
    }

    void translate(T dx, T dy)
    {
        m_x1 += dx;
        m_x2 += dx;
        m_y1 += dy;
        m_y2 += dy;
    }
    void translate(const TPoint<T>& offset) { translate(offset.x, offset.y); }

    // Moves the rectangle, keeping its size, so that it lies inside bounds. One larger than bounds ends up
    // aligned with the left and top edges and sticks out on the right and at the bottom.
    void bind(const TRect& bounds)
    {
        if(isNull() || bounds.isNull())
            return;
        if(bounds.m_x2 < m_x2) {
            m_x1 += bounds.m_x2 - m_x2;
            m_x2 = bounds.m_x2;
        }
        if(bounds.m_y2 < m_y2) {
            m_y1 += bounds.m_y2 - m_y2;
            m_y2 = bounds.m_y2;
        }
        if(bounds.m_x1 > m_x1) {
            m_x2 += bounds.m_x1 - m_x1;
            m_x1 = bounds.m_x1;
        }
        if(bounds.m_y1 > m_y1) {
            m_y2 += bounds.m_y1 - m_y1;
            m_y1 = bounds.m_y1;
        }
    }

    bool operator==(const TRect& other) const = default;

private:
    T m_x1 = 0;
    T m_y1 = 0;
    T m_x2 = -1;
    T m_y2 = -1;
};

using Rect = TRect<int>;

// Text form: "x y width height".
template <typename T> std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    return out << rect.x() << ' ' << rect.y() << ' ' << rect.width() << ' ' << rect.height();
}

template <typename T> std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x, y, width, height;
    if(in >> x >> y >> width >> height)
        rect = TRect<T>(x, y, width, height);
    return in;
}
