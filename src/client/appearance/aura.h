#pragma once

#include <client/appearance/xmldata.h>

#include <framework/util/stdext/shared_object.h>

#include <cstdint>
#include <vector>

class Aura;
using AuraPtr = stdext::shared_object_ptr<Aura>;

// How an aura's draw offset is found.
enum AuraStrategy : std::uint8_t {
    AuraStrategyTable = 1,
    AuraStrategyCenterX = 2,
    AuraStrategyCenterY = 3,
    AuraStrategyCenter = 4,
};

// An extra creature appearance drawn with a creature's outfit, under or over it. A definition lives in g_auras;
// every creature that wears it holds its own clone, so the cycles (looktypes shown in turn, colour orders shown in
// turn) run per creature. Logic thread only; the cycles follow g_clock.
class Aura : public stdext::shared_object {
public:
    Aura(std::int32_t id, std::int32_t looktype, std::int32_t frameSpeed, const xmldata::OffsetTable& offsets,
         AuraStrategy strategy, bool dynamic);
    Aura(std::int32_t id, std::int32_t looktype, std::int32_t frameSpeed, const std::vector<std::int32_t>& colors,
         std::int32_t recolorSpeed, const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic);
    Aura(std::int32_t id, const std::vector<std::int32_t>& looktypes, std::int32_t rainbowSpeed,
         std::int32_t frameSpeed, const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic);
    Aura(std::int32_t id, const std::vector<std::int32_t>& looktypes, std::int32_t rainbowSpeed,
         std::int32_t frameSpeed, const std::vector<std::int32_t>& colors, std::int32_t recolorSpeed,
         const xmldata::OffsetTable& offsets, AuraStrategy strategy, bool dynamic);

    // The looktype shown now; a list moves on by at most one entry per call once its time is up.
    std::int32_t get_looktype();
    // The colour order shown now (0 without a list); moves on like the looktypes.
    std::int32_t get_color_order();
    // The pixel offset for a creature of looktype facing direction.
    signed char get_x_offset(std::int32_t looktype, std::uint8_t direction) const;
    signed char get_y_offset(std::int32_t looktype, std::uint8_t direction) const;
    // A copy with its own cycle state, continuing from this one's.
    AuraPtr clone() const;

    std::int32_t get_id() const { return m_id; }
    std::int32_t get_frame_speed() const { return m_frameSpeed; }
    bool is_dynamic() const { return m_dynamic; }
    AuraStrategy get_strategy() const { return m_strategy; }

private:
    // One list shown in turn: an entry stays current for speed ms.
    struct Cycle {
        std::vector<std::int32_t> entries;
        std::int32_t speed = 0;
        std::int32_t index = 0;
        std::int64_t nextChange = 0;

        std::int32_t current();
    };

    // The aura's own appearance width (horizontal) or height, centred over the creature's.
    signed char centred(std::int32_t looktype, std::uint8_t direction, bool horizontal) const;

    std::int32_t m_id;
    std::int32_t m_looktype = 0;
    std::int32_t m_frameSpeed;
    Cycle m_looktypes;
    Cycle m_colors;
    xmldata::OffsetTable m_offsets;
    AuraStrategy m_strategy;
    bool m_dynamic;
};
