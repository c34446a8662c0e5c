#pragma once

#include <client/const.h>

#include <cstdint>
#include <ostream>

// A map coordinate. The default is the invalid position (65535, 65535, 255).
class Position {
public:
    Position() = default;
    Position(std::int32_t x, std::int32_t y, std::int16_t z) : x(x), y(y), z(z) {}

    // A square a map can hold: x and y from 0 to 65534, floors 0 to 15.
    bool isValid() const { return x >= 0 && x <= 65534 && y >= 0 && y <= 65534 && z >= 0 && z <= 15; }

    // One square away in the direction; any other value gives the same position. The floor never changes.
    Position translatedToDirection(Krc::Direction direction) const
    {
        Position moved = *this;
        switch(direction) {
        case Krc::North:
            --moved.y;
            break;
        case Krc::East:
            ++moved.x;
            break;
        case Krc::South:
            ++moved.y;
            break;
        case Krc::West:
            --moved.x;
            break;
        case Krc::NorthEast:
            ++moved.x, --moved.y;
            break;
        case Krc::SouthEast:
            ++moved.x, ++moved.y;
            break;
        case Krc::SouthWest:
            --moved.x, ++moved.y;
            break;
        case Krc::NorthWest:
            --moved.x, --moved.y;
            break;
        default:
            break;
        }
        return moved;
    }

    bool operator==(const Position& other) const = default;
    // Floor, then row, then column: the order of ordered tables keyed by position.
    bool operator<(const Position& other) const
    {
        if(z != other.z)
            return z < other.z;
        return y != other.y ? y < other.y : x < other.x;
    }

    std::int32_t x = 65535;
    std::int32_t y = 65535;
    std::int16_t z = 255;
};

// Text form: "x y z".
inline std::ostream& operator<<(std::ostream& out, const Position& position)
{
    return out << position.x << ' ' << position.y << ' ' << position.z;
}

// Hash for tables keyed by position.
struct PositionHasher {
    std::size_t operator()(const Position& p) const
    {
        return static_cast<std::size_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(p.x) * 8192u + static_cast<std::uint32_t>(p.y)) * 16u +
            static_cast<std::uint32_t>(p.z))));
    }
};
