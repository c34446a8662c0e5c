#include "effect.h"

#include <client/appearance/thingtypemanager.h>

float g_effectOpacity = 1.0f;
std::unordered_set<std::uint32_t> g_opacityExcludedMissiles;

namespace {

std::unordered_set<std::uint32_t>& excludedEffects()
{
    static std::unordered_set<std::uint32_t> ids;
    return ids;
}

}

void Effect::setId(std::uint32_t id)
{
    if(id >= g_things.getThingTypeCount(ThingCategoryEffect))
        id = 0;
    m_id = static_cast<std::uint16_t>(id);
}

ThingTypePtr Effect::getThingType()
{
    return g_things.getThingType(m_id, ThingCategoryEffect);
}

ThingType* Effect::rawGetThingType()
{
    return g_things.rawGetThingType(m_id, ThingCategoryEffect);
}

void Effect::setOpacityExcludedMissiles(const std::vector<std::uint32_t>& ids)
{
    g_opacityExcludedMissiles = std::unordered_set<std::uint32_t>(ids.begin(), ids.end());
}

void Effect::setOpacityExcludedEffects(const std::vector<std::uint32_t>& ids)
{
    excludedEffects() = std::unordered_set<std::uint32_t>(ids.begin(), ids.end());
}

bool Effect::isOpacityExcludedEffect(std::uint32_t id)
{
    return excludedEffects().count(id) != 0;
}
