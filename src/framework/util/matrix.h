#pragma once

#include <array>

// A 3 × 3 matrix of floats stored row by row; points are row vectors (x, y, 1) multiplied from the left.
class Matrix3f {
public:
    // The identity.
    Matrix3f() = default;
    explicit Matrix3f(const std::array<float, 9>& values) : m_values(values) {}

    float operator()(int row, int column) const { return m_values[row * 3 + column]; }
    float& operator()(int row, int column) { return m_values[row * 3 + column]; }
    const float* data() const { return m_values.data(); }

    bool operator==(const Matrix3f& other) const = default;

private:
    std::array<float, 9> m_values{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
