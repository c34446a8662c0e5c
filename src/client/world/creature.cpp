#include "creature.h"

#include <client/appearance/thingtypemanager.h>
#include <client/session/game.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int invisibleEffect = 13;
constexpr float minDrawScale = 0.2f;
constexpr float maxDrawScale = 5.0f;
constexpr Krc::GameFeature doubledSpeedFeature = static_cast<Krc::GameFeature>(36);
constexpr int beatRoundingProtocol = 900;
constexpr int tripleDiagonalProtocol = 811;

bool isDiagonal(Krc::Direction direction)
{
    return direction >= Krc::NorthEast && direction <= Krc::NorthWest;
}

// The direction of a step between two squares, by the angle in eight 45° sectors; only the floor differing
// gives east.
Krc::Direction stepDirection(const Position& from, const Position& to)
{
    const float full = 6.2831855f;
    float angle =
        static_cast<float>(std::atan2(static_cast<double>(from.y - to.y), static_cast<double>(to.x - from.x)));
    if(angle < 0.0f)
        angle += full;
    const float degrees = angle * 57.2957795f;
    static const Krc::Direction sectors[] = {Krc::NorthEast, Krc::North, Krc::NorthWest, Krc::West,
                                             Krc::SouthWest, Krc::South, Krc::SouthEast};
    if(degrees >= 337.5f || degrees < 22.5f)
        return Krc::East;
    return sectors[std::min(static_cast<int>((degrees - 22.5f) / 45.0f), 6)];
}

}

Creature::Creature() = default;

Creature::~Creature() = default;

ThingTypePtr Creature::getThingType()
{
    if(m_outfit.getCategory() == ThingCategoryCreature)
        return g_things.getThingType(static_cast<std::uint16_t>(m_outfit.getId()), ThingCategoryCreature);
    return g_things.getThingType(static_cast<std::uint16_t>(m_outfit.getAuxId()), m_outfit.getCategory());
}

ThingType* Creature::rawGetThingType()
{
    if(m_outfit.getCategory() == ThingCategoryCreature)
        return g_things.rawGetThingType(static_cast<std::uint16_t>(m_outfit.getId()), ThingCategoryCreature);
    return g_things.rawGetThingType(static_cast<std::uint16_t>(m_outfit.getAuxId()), m_outfit.getCategory());
}

void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if(oldPos == newPos)
        return;
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    m_lastStepDirection = stepDirection(oldPos, newPos);
    m_direction = m_lastStepDirection;
    m_walking = true;
    m_walkTimer.restart();
}

void Creature::setSpeedFormula(double a, double b, double c)
{
    m_speedFormula[0] = a;
    m_speedFormula[1] = b;
    m_speedFormula[2] = c;
}

bool Creature::hasSpeedFormula() const
{
    return std::none_of(std::begin(m_speedFormula), std::end(m_speedFormula), [](double v) { return v == -1.0; });
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareColor = color;
    m_showStaticSquare = true;
}

void Creature::clearOutfitShader()
{
    m_outfitShaderName.clear();
    clearOutfitShaderFx();
}

void Creature::clearOutfitShaderFx()
{
    m_outfitShaderFx = EffectFx();
    m_outfitShaderFx.colors.fill(Color(0.0f, 0.0f, 0.0f, 0.0f));
}

void Creature::setDrawScale(float scale)
{
    m_drawScale = std::clamp(scale, minDrawScale, maxDrawScale);
}

bool Creature::isInvisible() const
{
    return m_outfit.getCategory() == ThingCategoryEffect && m_outfit.getAuxId() == invisibleEffect;
}

bool Creature::canBeSeen()
{
    return !isInvisible() || isPlayer();
}

void Creature::setRecolor(std::shared_ptr<const CreatureRecolorState> state)
{
    std::atomic_store(&m_recolor, std::move(state));
}

std::string Creature::getRecolorPairs() const
{
    const auto state = getRecolor();
    return state ? state->pairs : std::string();
}

bool Creature::getRecolorOutline() const
{
    const auto state = getRecolor();
    return state && state->outline;
}

std::string Creature::getRecolorFilter() const
{
    const auto state = getRecolor();
    return state && state->isFilter() ? state->filter : std::string();
}

std::uint32_t Creature::getRecolorFilterSeed() const
{
    const auto state = getRecolor();
    return state && state->isFilter() ? state->seed : 0;
}

bool Creature::getRecolorFilterOutline() const
{
    const auto state = getRecolor();
    return state && state->isFilter() && state->outline;
}

std::uint8_t Creature::getRecolorFilterCoverage() const
{
    const auto state = getRecolor();
    return state && state->isFilter() ? state->coverage : 0;
}

std::uint8_t Creature::getRecolorFilterStrength() const
{
    const auto state = getRecolor();
    return state && state->isFilter() ? state->strength : 0;
}

int Creature::getStepDuration(bool ignoreDiagonal, Krc::Direction dir)
{
    int speed = m_speed;
    if(speed < 1)
        return 0;
    const bool doubled = g_game.getFeature(doubledSpeedFeature);
    if(doubled)
        speed *= 2;

    Position destination = dir == Krc::InvalidDirection ? m_lastStepToPosition : m_position.translatedToDirection(dir);
    if(destination == Position())
        destination = m_position;
    std::int64_t interval = 1000;
    if(const TilePtr& tile = getMap()->getTile(destination)) {
        const int groundSpeed = tile->getGroundSpeed();
        interval = static_cast<std::int64_t>(groundSpeed == 0 ? 150 : groundSpeed) * 1000;
    }

    if(doubled && hasSpeedFormula()) {
        const double a = m_speedFormula[0];
        const double b = m_speedFormula[1];
        const double c = m_speedFormula[2];
        double stepSpeed = 1.0;
        if(speed > -b)
            stepSpeed = std::max(1.0, std::floor(a * std::log(m_speed / 2 + b) + c + 0.5));
        interval = static_cast<std::int64_t>(static_cast<double>(interval) / stepSpeed);
    } else {
        interval /= speed;
    }

    const int protocol = g_game.getProtocolVersion();
    const int beat = g_game.getServerBeat();
    double factor = 2.0;
    if(protocol >= beatRoundingProtocol) {
        if(beat > 0)
            interval -= interval % beat;
        factor = 3.0;
    } else if(protocol >= tripleDiagonalProtocol) {
        factor = 3.0;
    }
    if(interval <= beat)
        interval = beat;
    if(!ignoreDiagonal && isDiagonal(m_lastStepDirection))
        interval = static_cast<std::int64_t>(static_cast<double>(interval) * factor);
    return static_cast<int>(interval);
}

float Creature::getStepProgress()
{
    const std::int64_t duration = getStepDuration();
    if(duration <= 0)
        return 0.0f;
    return static_cast<float>(getWalkTicksElapsed() / duration);
}

float Creature::getStepTicksLeft()
{
    return static_cast<float>(getStepDuration() - getWalkTicksElapsed());
}
