/*
 * Manages the float buffer behind a vertex list: copying, growing and splitting rects into
 * triangles. Copies are deep, so two arrays never share a buffer.
 */
#include <framework/graphics/vertexarray.h>

#include <algorithm>

// At least 1, because grow doubles the capacity and would loop forever from zero.
VertexArray::VertexArray(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_data(new float[m_capacity])
{
}

VertexArray::VertexArray(const VertexArray& other) : VertexArray(other.m_size)
{
    std::copy_n(other.m_data.get(), other.m_size, m_data.get());
    m_size = other.m_size;
}

VertexArray& VertexArray::operator=(const VertexArray& other)
{
    if(this == &other)
        return *this;
    // A buffer that is already large enough is reused, so repeated assignment need not allocate.
    if(m_capacity < other.m_size) {
        m_data.reset(new float[other.m_size]);
        m_capacity = other.m_size;
    }
    std::copy_n(other.m_data.get(), other.m_size, m_data.get());
    m_size = other.m_size;
    return *this;
}

void VertexArray::addRect(const Rect& rect)
{
    const auto left = static_cast<float>(rect.x());
    const auto top = static_cast<float>(rect.y());
    const auto right = static_cast<float>(rect.bottomRight().x + 1);
    const auto bottom = static_cast<float>(rect.bottomRight().y + 1);
    // Six vertices, twelve floats: the triangles share the diagonal from top right to bottom left.
    addVertex(left, top);
    addVertex(right, top);
    addVertex(left, bottom);
    addVertex(left, bottom);
    addVertex(right, top);
    addVertex(right, bottom);
}

void VertexArray::grow(std::size_t needed)
{
    std::size_t capacity = m_capacity;
    // From 64 with 65 needed, one doubling gives 128.
    while(capacity < needed)
        capacity *= 2;
    std::unique_ptr<float[]> data(new float[capacity]);
    std::copy_n(m_data.get(), m_size, data.get());
    m_data = std::move(data);
    m_capacity = capacity;
}
