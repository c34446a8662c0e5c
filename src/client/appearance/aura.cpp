/*
 * Answers, for one aura, which looktype and colour order to show now and how far to shift it
 * against the creature wearing it. The looktype and the colour order each come from a list cycled
 * by the clock, or from a fixed value when that list is empty. Offsets come from a table or from
 * the sizes of the two appearances, depending on the strategy. Only the looktype and colour
 * getters advance the cycles; the offset methods read the state they left.
 */
#include <client/appearance/aura.h>

#include <client/appearance/thingtypemanager.h>

#include <framework/core/clock.h>

Aura::Aura(std::int32_t id, std::int32_t looktype, std::int32_t frameSpeed, const xmldata::OffsetTable& offsets,
           AuraStrategy strategy, bool dynamic)
    : m_id(id), m_looktype(looktype), m_frameSpeed(frameSpeed), m_offsets(offsets), m_strategy(strategy),
      m_dynamic(dynamic)
{
}

Aura::Aura(std::int32_t id, std::int32_t looktype, std::int32_t frameSpeed, const std::vector<std::int32_t>& colors,
           std::int32_t recolorSpeed, const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic)
    : Aura(id, looktype, frameSpeed, offsets, strategy, dynamic)
{
    m_colors.entries = colors;
    m_colors.speed = recolorSpeed;
}

// The single looktype passed on is 0 because get_looktype ignores it as long as the list has
// entries.
Aura::Aura(std::int32_t id, const std::vector<std::int32_t>& looktypes, std::int32_t rainbowSpeed,
           std::int32_t frameSpeed, const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic)
    : Aura(id, 0, frameSpeed, offsets, strategy, dynamic)
{
    m_looktypes.entries = looktypes;
    m_looktypes.speed = rainbowSpeed;
}

Aura::Aura(std::int32_t id, const std::vector<std::int32_t>& looktypes, std::int32_t rainbowSpeed,
           std::int32_t frameSpeed, const std::vector<std::int32_t>& colors, std::int32_t recolorSpeed,
           const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic)
    : Aura(id, looktypes, rainbowSpeed, frameSpeed, offsets, strategy, dynamic)
{
    m_colors.entries = colors;
    m_colors.speed = recolorSpeed;
}

// The entries must not be empty, since the index is used unchecked; both getters test that first.
std::int32_t Aura::Cycle::current()
{
    const std::int64_t now = g_clock.millis();
    if(now > nextChange) {
        index = index + 1 >= static_cast<std::int32_t>(entries.size()) ? 0 : index + 1;
        // The next change counts from this call, not from the moment it was due, so a late call
        // does not catch up. With speed 100, a change due at 1000 but asked for at 1350 moves one
        // entry, and the next move comes after 1450.
        nextChange = now + speed;
    }
    return entries[static_cast<std::size_t>(index)];
}

std::int32_t Aura::get_looktype()
{
    return m_looktypes.entries.empty() ? m_looktype : m_looktypes.current();
}

std::int32_t Aura::get_color_order()
{
    return m_colors.entries.empty() ? 0 : m_colors.current();
}

// A strategy that centres only the other axis ends in the default and gives 0 here.
signed char Aura::get_x_offset(std::int32_t looktype, std::uint8_t direction) const
{
    switch(m_strategy) {
    case AuraStrategyTable:
        return xmldata::lookupOffset(m_offsets, looktype, direction).x;
    case AuraStrategyCenterX:
    case AuraStrategyCenter:
        return centred(looktype, direction, true);
    default:
        return 0;
    }
}

signed char Aura::get_y_offset(std::int32_t looktype, std::uint8_t direction) const
{
    switch(m_strategy) {
    case AuraStrategyTable:
        return xmldata::lookupOffset(m_offsets, looktype, direction).y;
    case AuraStrategyCenterY:
    case AuraStrategyCenter:
        return centred(looktype, direction, false);
    default:
        return 0;
    }
}

signed char Aura::centred(std::int32_t looktype, std::uint8_t direction, bool horizontal) const
{
    // An aura of a looktype list measures the entry it shows now.
    const std::int32_t own =
        m_looktypes.entries.empty() ? m_looktype : m_looktypes.entries[static_cast<std::size_t>(m_looktypes.index)];
    ThingType* aura = g_things.rawGetThingType(static_cast<std::uint16_t>(own), ThingCategoryCreature);
    ThingType* creature = g_things.rawGetThingType(static_cast<std::uint16_t>(looktype), ThingCategoryCreature);
    if(aura->isNull() || creature->isNull())
        return 0;
    const auto extent = [&](ThingType* type) {
        return horizontal ? type->getMaxWidth(0, direction, 0, 0, 0) : type->getMaxHeight(0, direction, 0, 0, 0);
    };
    // An aura 64 wide over a creature 32 wide gives 32 - 1 - 16 = 15. The result has to fit in a
    // signed char.
    return static_cast<signed char>(extent(aura) / 2 - 1 - extent(creature) / 2);
}

AuraPtr Aura::clone() const
{
    return AuraPtr(new Aura(*this));
}
