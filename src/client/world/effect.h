#pragma once

#include <client/world/thing.h>

#include <unordered_set>
#include <vector>

// A short animation played on a tile. Its appearance comes from the effect catalogue.
class Effect : public Thing {
public:
    bool isEffect() override { return true; }
    // Keeps the id when it is inside the effect catalogue, else 0.
    void setId(std::uint32_t id) override;
    std::uint32_t getId() override { return m_id; }
    ThingTypePtr getThingType() override;
    ThingType* rawGetThingType() override;

    int getColorOrder() const { return m_colorOrder; }
    void setColorOrder(int colorOrder) { m_colorOrder = colorOrder; }

    // Replace the ids drawn at full opacity whatever the effect opacity is.
    static void setOpacityExcludedMissiles(const std::vector<std::uint32_t>& ids);
    static void setOpacityExcludedEffects(const std::vector<std::uint32_t>& ids);
    static bool isOpacityExcludedEffect(std::uint32_t id);

private:
    std::uint16_t m_id = 0;
    int m_colorOrder = 0;
};

// The opacity of effects and missiles, 0 to 1, and the missile ids drawn at full opacity.
extern float g_effectOpacity;
extern std::unordered_set<std::uint32_t> g_opacityExcludedMissiles;
