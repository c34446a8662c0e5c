#pragma once

#include <client/effects/corruptionsettings.h>

#include <cstdint>
#include <optional>
#include <string>

// Decoders of the server payloads that drive a map's corruption session. Each answers nothing for a payload
// it refuses; the map applies what they answer.
namespace corruptionpayloads {

// 0x17A0: true to start the session, false to end it.
std::optional<bool> decodeSession(const std::string& payload);

struct WorldShaderCommand {
    bool clear = false;
    int fadeMs = 0;
    // Version 1 carries no extras: 0, 0, 0 and flow speed 1.
    float intensity = 0, fog = 0, glitch = 0, storm = 0, extra = 0, flowSpeed = 1;
    // One entry per colour record, comma separated; a record not marked given is an empty entry.
    std::string colorList;
    std::string name;
};
// 0x179D.
std::optional<WorldShaderCommand> decodeWorldShader(const std::string& payload);

struct MaterialCommand {
    bool clear = false;
    // Fields the version does not carry are 0.
    MaterialCorruptionSettings settings;
};
// 0x179E.
std::optional<MaterialCommand> decodeMaterialCorruption(const std::string& payload);

// 0x179F: the new override, all zero for a clear.
std::optional<LightOverride> decodeLightOverride(const std::string& payload);

// 0x179C: a creature's recolour. Kinds: 0 clear, 1 palette, 2 full ramp, 3 partial ramp, 4 palette with the
// outline flag.
struct CreatureRecolorCommand {
    enum Kind : std::uint8_t { Clear = 0, Palette = 1, Ramp = 2, PartialRamp = 3, OutlinedPalette = 4 };
    std::uint32_t creatureId = 0;
    Kind kind = Clear;
    std::uint16_t looktype = 0;
    // Palettes: 12 lower-case hex digits per pair (source, target); ramps: the five colours' 30 digits.
    std::string colors;
    bool outline = false;
    std::uint8_t strength = 0;
    std::uint8_t coverage = 100;
    std::uint32_t seed = 0;
};
// Reads the creature id of a version-1 payload of at least 6 bytes.
std::optional<std::uint32_t> peekRecolorCreature(const std::string& payload);
std::optional<CreatureRecolorCommand> decodeCreatureRecolor(const std::string& payload);

}
