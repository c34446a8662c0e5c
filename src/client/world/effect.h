#pragma once

#include <client/world/thing.h>

#include <framework/core/timer.h>

#include <unordered_set>
#include <vector>

// A short animation played on a tile. Its appearance comes from the effect catalogue; it leaves its map once
// its animation has played through.
class Effect : public Thing {
public:
    Effect() { setAppearanceKey(0, ThingCategoryEffect); }

    bool isEffect() override { return true; }
    void onAppear() override;
    // The phase for the time played, at the effect opacity unless the id is excluded.
    void draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView) override;
    // Keeps the id when it is inside the effect catalogue, else 0.
    void setId(std::uint32_t id) override;
    std::uint32_t getId() override { return m_id; }
    ThingTypePtr getThingType() override;
    ThingType* rawGetThingType() override;

    // Time per phase set by the server for the effects it builds (0: the catalogue's timing).
    void setPhaseDuration(std::uint32_t millis) { m_phaseDurationOverride = millis; }
    std::uint32_t getPhaseDuration() const { return m_phaseDuration; }
    // Milliseconds the effect plays before it leaves its map.
    std::int64_t getLifetime();
    // The phase shown after elapsed ms of play.
    int getPhase(std::int64_t elapsed, bool animate);

    int getColorOrder() const { return m_colorOrder; }
    void setColorOrder(int colorOrder) { m_colorOrder = colorOrder; }

    // Replace the ids drawn at full opacity whatever the effect opacity is.
    static void setOpacityExcludedMissiles(const std::vector<std::uint32_t>& ids);
    static void setOpacityExcludedEffects(const std::vector<std::uint32_t>& ids);
    static bool isOpacityExcludedEffect(std::uint32_t id);

private:
    Timer m_animationTimer;
    std::uint32_t m_phaseDuration = 0;
    std::uint16_t m_id = 0;
    std::uint32_t m_phaseDurationOverride = 0;
    int m_colorOrder = 0;
};

// The opacity of effects and missiles, 0 to 1, and the missile ids drawn at full opacity.
extern float g_effectOpacity;
extern std::unordered_set<std::uint32_t> g_opacityExcludedMissiles;
