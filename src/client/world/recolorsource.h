#pragma once

#include <client/effects/creaturerecolorstate.h>

#include <cstdint>
#include <memory>
#include <string>

class Map;

// Where a creature's recolour setters get their shared states. The recolour runtime above the world installs
// itself; without it no state is made and the setters refuse. Bad input throws std::runtime_error.
class RecolorSource {
public:
    using StatePtr = std::shared_ptr<const CreatureRecolorState>;

    // pairs: 12 hex digits per pair, source then target, sources strictly ascending.
    virtual StatePtr preparePalette(std::uint16_t looktype, const std::string& pairs, bool outline) = 0;
    // colors: the five ramp colours for luminance 0, 64, 128, 192 and 255 as 30 hex digits.
    virtual StatePtr prepareFilterState(const std::string& colors, int strength, bool outline, int coverage,
                                        std::uint32_t seed, bool partial) = 0;

    // Decodes a server recolour payload and attaches its state to the creature of map. False for a malformed
    // payload or a refused request, which leaves the creature's recolour as it was.
    virtual bool receive(Map* map, const std::string& payload) = 0;

protected:
    ~RecolorSource() = default;
};

extern RecolorSource* g_recolorSource;
