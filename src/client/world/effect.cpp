/*
 * Plays a catalogue animation on a map and takes it off again by a timed event. onAppear starts
 * the timer, settles the time per phase and schedules the removal; draw then turns the elapsed
 * time into a phase through getPhase. A phase override has to be set before onAppear, because the
 * removal time is computed there once. The opacity settings are shared by the whole program.
 */
#include "effect.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <limits>

float g_effectOpacity = 1.0f;
std::unordered_set<std::uint32_t> g_opacityExcludedMissiles;

namespace {

constexpr std::uint16_t slowEffect = 33;
constexpr std::uint32_t slowPhase = 300;
constexpr std::uint32_t defaultPhase = 75;

std::unordered_set<std::uint32_t>& excludedEffects()
{
    // Built on first use, so a call made during static initialisation still finds a live set.
    static std::unordered_set<std::uint32_t> ids;
    return ids;
}

}

void Effect::setId(std::uint32_t id)
{
    // An id outside the catalogue becomes 0, which draw skips. The check sees the full 32 bits,
    // before the narrowing below.
    if(id >= g_things.getThingTypeCount(ThingCategoryEffect))
        id = 0;
    m_id = static_cast<std::uint16_t>(id);
    setAppearanceKey(m_id, ThingCategoryEffect);
}

ThingTypePtr Effect::getThingType()
{
    return g_things.getThingType(m_id, ThingCategoryEffect);
}

ThingType* Effect::rawGetThingType()
{
    return appearance();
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

void Effect::onAppear()
{
    m_animationTimer.restart();
    // Must be set before getLifetime, which multiplies it. With no override and no catalogue
    // durations, effect 33 with 4 phases lives 4 * 300 = 1200 ms, another effect 4 * 75 = 300 ms.
    m_phaseDuration =
        m_phaseDurationOverride != 0 ? m_phaseDurationOverride : (m_id == slowEffect ? slowPhase : defaultPhase);
    const std::int64_t lifetime = std::min<std::int64_t>(getLifetime(), std::numeric_limits<std::int32_t>::max());
    // The event holds a reference to the effect and to the map, so neither can be destroyed before
    // it fires.
    EffectPtr self(this);
    const std::shared_ptr<Map> held = lockMap();
    g_dispatcher.scheduleEvent([self, held] { self->removeFromMap(held); }, static_cast<int>(lifetime));
}

std::int64_t Effect::getLifetime()
{
    ThingType* type = appearance();
    const FrameAnimation& animation = type->getFrameAnimation();
    if(animation.durations.empty() || m_phaseDurationOverride != 0)
        return static_cast<std::int64_t>(m_phaseDuration) * type->getAnimationPhases();
    // A duration of 0 counts as 1 ms.
    const auto span = [](std::uint32_t d) { return static_cast<std::int64_t>(std::max<std::uint32_t>(d, 1)); };
    std::int64_t total = 0;
    for(std::uint32_t d : animation.durations)
        total += span(d);
    const std::size_t count = animation.durations.size();
    // Loop count -1 runs forth and back, so the inner phases count twice: durations 100, 50, 70,
    // 100 give 320 + 120 = 440 ms.
    if(count > 2 && animation.loopCount == -1)
        for(std::size_t i = 1; i + 1 < count; ++i)
            total += span(animation.durations[i]);
    if(animation.loopCount >= 1)
        total *= animation.loopCount;
    return total;
}

int Effect::getPhase(std::int64_t elapsed, bool animate)
{
    if(!animate)
        return 0;
    ThingType* type = appearance();
    const FrameAnimation& animation = type->getFrameAnimation();
    if(animation.durations.empty() || m_phaseDurationOverride != 0) {
        // Before the effect appeared no phase time is known: the first phase shows.
        if(m_phaseDuration == 0)
            return 0;
        // Holds the last phase if the removal comes late: at 75 ms and 4 phases, 400 ms gives 5,
        // cut to 3.
        return static_cast<int>(std::min<std::int64_t>(elapsed / m_phaseDuration, type->getAnimationPhases() - 1));
    }
    // Clamped before the cast, since a negative time would become a huge unsigned one.
    return static_cast<int>(animation.phase(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))));
}

void Effect::draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView)
{
    if(m_id == 0)
        return;
    const int phase = getPhase(m_animationTimer.ticksElapsed(), animate);
    const bool faded = g_effectOpacity < 1.0f && !isOpacityExcludedEffect(m_id);
    if(faded)
        emitSetOpacity(g_effectOpacity);
    emitSetColor(Color::white);
    appearance()->draw(dest, scaleFactor, 0, 0, 0, 0, phase, lightView, m_colorOrder);
    if(faded)
        emitResetOpacity();
}
