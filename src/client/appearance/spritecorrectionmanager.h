#pragma once

#include <client/appearance/xmldata.h>

#include <cstdint>
#include <set>
#include <string>

// Pixel corrections of creature positions by looktype and direction (g_spriteCorrections), loaded from the
// sprite-corrections file: root "sprite_corrections", one element per looktype ("looktype", "forced") with its
// direction offsets below it. Forced looktypes are corrected even while the game's correction option is off.
// Loading only from Lua. Logic thread only.
class SpriteCorrectionManager {
public:
    // Throws stdext::exception when the file cannot be read, is not well-formed or has another root; the
    // corrections loaded before stay in place then, and the failure is logged with the file and line.
    void load_file(const std::string& file, bool encrypted);

    // The looktype's own entry for the direction, else the default entry's when the looktype has none, else
    // (0, 0).
    TPoint<signed char> get_offset(std::int32_t looktype, std::uint8_t direction) const;
    bool is_loaded() const { return m_loaded; }
    bool is_forced(std::int32_t looktype) const { return m_forced.count(looktype) > 0; }
    // Forgets every correction.
    void clear();

private:
    xmldata::OffsetTable m_corrections;
    std::set<std::int32_t> m_forced;
    bool m_loaded = false;
};

extern SpriteCorrectionManager g_spriteCorrections;
