#pragma once

#include <cstdint>
#include <ostream>

// A map coordinate. The default is the invalid position (65535, 65535, 255).
class Position {
public:
    Position() = default;
    Position(std::int32_t x, std::int32_t y, std::int16_t z) : x(x), y(y), z(z) {}

    bool isValid() const { return !(x == 65535 && y == 65535 && z == 255); }

    bool operator==(const Position& other) const = default;

    std::int32_t x = 65535;
    std::int32_t y = 65535;
    std::int16_t z = 255;
};

// Text form: "x y z".
inline std::ostream& operator<<(std::ostream& out, const Position& position)
{
    return out << position.x << ' ' << position.y << ' ' << position.z;
}
