/*
 * Gives a missile its look, its flight and its end. setPath turns two positions into a direction,
 * a pixel distance and a duration, starts the timer and schedules the removal from the map; draw
 * then works out from that timer how far along the missile is, so no per-frame update is needed.
 * An id has to be set through setId as well, since draw shows nothing for id 0.
 */
#include "missile.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/effect.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The flight time grows with the square root of the distance: 1 tile takes 150 ms, 4 tiles 300 ms
// and 9 tiles 450 ms.
constexpr double msPerSqrtTile = 150.0;
constexpr float pixelsPerTile = 32.0f;
constexpr float fullTurn = 6.2831855f;
constexpr double degreesPerRadian = 57.29577951308232;

// Eight 45° sectors, the first centred on east, counter-clockwise (screen north is up).
constexpr std::array<Krc::Direction, 8> sectorDirections = {Krc::East, Krc::NorthEast, Krc::North, Krc::NorthWest,
                                                            Krc::West, Krc::SouthWest, Krc::South, Krc::SouthEast};

// The picture of the 3 × 3 grid (column 0 west to 2 east, row 0 north to 2 south) by flight direction.
struct Pattern {
    Krc::Direction direction;
    int x, y;
};
constexpr std::array<Pattern, 8> directionPatterns = {{{Krc::North, 1, 0},
                                                       {Krc::East, 2, 1},
                                                       {Krc::South, 1, 2},
                                                       {Krc::West, 0, 1},
                                                       {Krc::NorthEast, 2, 0},
                                                       {Krc::SouthEast, 2, 2},
                                                       {Krc::SouthWest, 0, 2},
                                                       {Krc::NorthWest, 0, 0}}};

Pattern patternOf(Krc::Direction direction)
{
    for(const Pattern& pattern : directionPatterns)
        if(pattern.direction == direction)
            return pattern;
    // A direction outside the table gets the middle picture of the grid.
    return {direction, 1, 1};
}

Krc::Direction directionOf(int dx, int dy)
{
    if(dx == 0 && dy == 0)
        return Krc::East;
    // dy is negated because y grows downwards on the map. A flight of 3 right and 3 up has dy = -3
    // and gives 45°; the sector is then int(22.5 / 45) + 1 = 1, north-east.
    float angle = static_cast<float>(std::atan2(static_cast<double>(-dy), static_cast<double>(dx)));
    if(angle < 0.0f)
        angle += fullTurn;
    const float degrees = static_cast<float>(angle * degreesPerRadian);
    // East straddles the zero angle, so it is tested by itself before the division.
    if(degrees >= 337.5f || degrees < 22.5f)
        return Krc::East;
    const int sector = static_cast<int>((degrees - 22.5f) / 45.0f) + 1;
    // The limit keeps the index in the table when rounding just below 337.5° would yield 8.
    return sectorDirections[std::min(sector, 7)];
}

}

void Missile::setId(std::uint32_t id)
{
    auto id16 = static_cast<std::uint16_t>(id);
    // An id without a missile type becomes 0, which draw skips. The test sees the id already cut
    // to 16 bits.
    if(id16 != 0 && id16 >= g_things.getThingTypeCount(ThingCategoryMissile))
        id16 = 0;
    m_id = id16;
    setAppearanceKey(m_id, ThingCategoryMissile);
}

ThingTypePtr Missile::getThingType()
{
    return g_things.getThingType(m_id, ThingCategoryMissile);
}

ThingType* Missile::rawGetThingType()
{
    return appearance();
}

// All checks come before the first change, so a false return leaves the missile as it was and
// schedules nothing.
bool Missile::setPath(const Position& from, const Position& to)
{
    if(!from.isValid() || !to.isValid())
        return false;
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    // Computed in double, because the squares of large distances would overflow an int.
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const double flight = msPerSqrtTile * std::sqrt(distance);
    if(!std::isfinite(flight) || flight > std::numeric_limits<std::int32_t>::max())
        return false;

    m_position = from;
    m_direction = directionOf(dx, dy);
    // The whole way in unscaled pixels: 3 tiles make 96.
    m_delta = Point(static_cast<int>(static_cast<float>(dx) * pixelsPerTile),
                    static_cast<int>(static_cast<float>(dy) * pixelsPerTile));
    // At least 1 ms, even from a square to itself, because draw divides by the duration.
    const double lasting = std::max(flight, 1.0);
    m_duration = static_cast<float>(lasting);
    m_animationTimer.restart();

    // The event keeps the missile, and a map that shared pointers own, alive until it has run.
    MissilePtr self(this);
    std::shared_ptr<Map> map = lockMap();
    g_dispatcher.scheduleEvent([self, map] { self->removeFromMap(map); }, static_cast<int>(lasting));
    return true;
}

void Missile::draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView)
{
    if(m_id == 0 || !animate)
        return;
    const Pattern pattern = patternOf(m_direction);
    const bool faded = g_effectOpacity < 1.0f && !g_opacityExcludedMissiles.contains(m_id);
    if(faded)
        emitSetOpacity(g_effectOpacity);
    emitSetColor(Color::white);
    // Not clamped: a frame between the end of the flight and the removal draws just beyond the target.
    const float fraction = static_cast<float>(m_animationTimer.ticksElapsed()) / m_duration;
    // Cut to whole pixels before scaling: 96 pixels at 0.3 of the flight give 28, and at scale 1.5
    // the offset is 42.
    const auto travelled = [&](int delta) {
        const int pixels = static_cast<int>(static_cast<float>(delta) * fraction);
        return static_cast<int>(static_cast<float>(pixels) * scaleFactor);
    };
    const Point offset(travelled(m_delta.x), travelled(m_delta.y));
    appearance()->draw(dest + offset, scaleFactor, 0, pattern.x, pattern.y, 0, 0, lightView, m_colorOrder);
    // Undoes the opacity set above, so that what is drawn next is not faded too.
    if(faded)
        emitResetOpacity();
}
