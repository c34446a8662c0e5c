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

}
