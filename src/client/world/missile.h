#pragma once

#include <client/world/thing.h>

#include <framework/core/timer.h>

// A projectile flying in a straight line from a source square to a target square. It stays at its source
// position; drawing offsets it by the part of the flight already done. When the flight time is over, a timed
// event removes it from its map. Logic thread only.
class Missile : public Thing {
public:
    Missile() { setAppearanceKey(0, ThingCategoryMissile); }

    bool isMissile() override { return true; }
    // Keeps the low 16 bits; an id outside the missile catalogue becomes 0 (never drawn).
    void setId(std::uint32_t id) override;
    std::uint32_t getId() override { return m_id; }
    ThingTypePtr getThingType() override;
    ThingType* rawGetThingType() override;
    // The picture facing the flight, moved from dest (the source square) by the part of the flight done so far.
    void draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView) override;

    // Fixes the position (from), the direction, the pixel delta and the flight time, and schedules the removal.
    // False, changing nothing, when either position is not a map square.
    bool setPath(const Position& from, const Position& to);

    int getColorOrder() const { return m_colorOrder; }
    void setColorOrder(int colorOrder) { m_colorOrder = colorOrder; }
    Krc::Direction getDirection() const { return m_direction; }
    Point getDelta() const { return m_delta; }
    float getDuration() const { return m_duration; }
    std::int64_t getTicksElapsed() const { return m_animationTimer.ticksElapsed(); }

private:
    Timer m_animationTimer;
    Point m_delta;
    float m_duration = 0.0f;
    std::uint16_t m_id = 0;
    int m_colorOrder = 0;
    Krc::Direction m_direction = Krc::North;
};
