#pragma once

#include <framework/util/rect.h>

#include <cstddef>
#include <memory>

// A growable array of floats, two per vertex. Capacity doubles when full and is never zero, and clear keeps
// it, so an owner that refills the same array stops allocating once it reached its working size.
class VertexArray {
public:
    explicit VertexArray(std::size_t capacity = 64);
    VertexArray(const VertexArray& other);
    VertexArray& operator=(const VertexArray& other);

    void addVertex(float x, float y)
    {
        append(x);
        append(y);
    }
    // Two triangles covering the rect's pixels: the right and bottom edges lie one past the inclusive
    // corners, so a rect of width w spans exactly w pixels.
    void addRect(const Rect& rect);
    // Moves every vertex (x, y) to ((x - cx) * kx + cx, (y - cy) * ky + cy), in float.
    void scale(float cx, float cy, float kx, float ky)
    {
        for(std::size_t i = 0; i + 1 < m_size; i += 2) {
            m_data[i] = (m_data[i] - cx) * kx + cx;
            m_data[i + 1] = (m_data[i + 1] - cy) * ky + cy;
        }
    }
    void clear() { m_size = 0; }

    const float* vertices() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    int vertexCount() const { return static_cast<int>(m_size / 2); }

private:
    void append(float value)
    {
        if(m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = value;
    }
    void grow(std::size_t needed);

    std::size_t m_size = 0;
    std::size_t m_capacity;
    std::unique_ptr<float[]> m_data;
};
