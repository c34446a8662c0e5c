#pragma once

#include <client/appearance/aura.h>

#include <cstdint>
#include <map>
#include <string>

// The aura definitions (g_auras), loaded from the aura file: root "auras", one element per aura with its id,
// looktype or looktype list, speeds, strategy and dynamic flag, below it one element per creature looktype with
// its direction offsets. A later element with the same id replaces the earlier one. Loading only from Lua; a
// reload re-makes the auras of the creatures of g_map. Logic thread only.
class AuraManager {
public:
    // Throws stdext::exception when the file cannot be read, is not well-formed or has another root; the
    // definitions loaded before stay in place then, and the failure is logged with the file and line.
    void load_file(const std::string& file, bool encrypted);

    // The definition itself (not a copy); null before a load or for an unknown id.
    AuraPtr get_aura_by_id(std::int32_t id) const;
    // The definition's current looktype or colour order (advancing the definition's own cycle); 0 for none.
    std::int32_t get_aura_looktype_by_id(std::int32_t id) const;
    std::int32_t get_aura_coloring_by_id(std::int32_t id) const;
    // Gives every creature of g_map fresh copies of the auras it wears (or none when the id is gone), through
    // g_auraReloadHook.
    void reload_creature_auras();

    bool isLoaded() const { return m_loaded; }
    // Forgets every definition.
    void clear();

private:
    std::map<std::int32_t, AuraPtr> m_auras;
    bool m_loaded = false;
};

extern AuraManager g_auras;

// Gives the creatures above the appearances fresh copies of the auras they wear; the world installs it, and
// without a world a reload re-makes nothing.
using AuraReloadHook = void (*)();
extern AuraReloadHook g_auraReloadHook;
