#include <client/effects/corruptionpayloads.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace corruptionpayloads {

namespace {

constexpr int Clear = 0;
constexpr int Set = 1;
constexpr std::size_t MaxColors = 4;
constexpr std::size_t MaxNameLength = 64;
constexpr std::uint8_t MaxAmbientLevel = 100;

std::uint8_t byteAt(const std::string& payload, std::size_t at)
{
    return static_cast<std::uint8_t>(payload[at]);
}

std::uint16_t u16At(const std::string& payload, std::size_t at)
{
    return static_cast<std::uint16_t>(byteAt(payload, at) | byteAt(payload, at + 1) << 8);
}

std::int32_t i32At(const std::string& payload, std::size_t at)
{
    const std::uint32_t value = static_cast<std::uint32_t>(byteAt(payload, at)) |
                                static_cast<std::uint32_t>(byteAt(payload, at + 1)) << 8 |
                                static_cast<std::uint32_t>(byteAt(payload, at + 2)) << 16 |
                                static_cast<std::uint32_t>(byteAt(payload, at + 3)) << 24;
    return static_cast<std::int32_t>(value);
}

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Exact sizes of a material set payload by version 1..4.
constexpr std::array<std::size_t, 4> MaterialSetSizes{9, 11, 12, 13};

} // namespace

std::optional<bool> decodeSession(const std::string& payload)
{
    if(payload.size() != 2 || byteAt(payload, 0) != 1 || byteAt(payload, 1) > 1)
        return std::nullopt;
    return byteAt(payload, 1) == 1;
}

std::optional<WorldShaderCommand> decodeWorldShader(const std::string& payload)
{
    if(payload.size() < 4)
        return std::nullopt;
    const int version = byteAt(payload, 0);
    const int operation = byteAt(payload, 1);
    if((version != 1 && version != 2) || (operation != Clear && operation != Set))
        return std::nullopt;
    WorldShaderCommand command;
    command.fadeMs = u16At(payload, 2);
    if(operation == Clear) {
        if(payload.size() != 4)
            return std::nullopt;
        command.clear = true;
        return command;
    }

    // Version 2 puts four extra bytes between fog and the colour count.
    const std::size_t countAt = version == 1 ? 6 : 10;
    if(payload.size() < countAt + 2)
        return std::nullopt;
    command.intensity = byteAt(payload, 4) / 255.0f;
    command.fog = byteAt(payload, 5) / 255.0f;
    if(version == 2) {
        command.glitch = byteAt(payload, 6) / 255.0f;
        command.storm = byteAt(payload, 7) / 255.0f;
        command.extra = byteAt(payload, 8) / 255.0f;
        command.flowSpeed = byteAt(payload, 9) / 127.5f;
    }
    const std::size_t colors = byteAt(payload, countAt);
    if(colors > MaxColors)
        return std::nullopt;
    const std::size_t nameLengthAt = countAt + 1 + 4 * colors;
    if(payload.size() < nameLengthAt + 1)
        return std::nullopt;
    const std::size_t nameLength = byteAt(payload, nameLengthAt);
    if(nameLength == 0 || nameLength > MaxNameLength || payload.size() != nameLengthAt + 1 + nameLength)
        return std::nullopt;

    for(std::size_t i = 0; i < colors; ++i) {
        const std::size_t at = countAt + 1 + 4 * i;
        if(i > 0)
            command.colorList += ',';
        if(byteAt(payload, at + 3) == 0)
            continue;
        char hex[7];
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x", byteAt(payload, at), byteAt(payload, at + 1),
                      byteAt(payload, at + 2));
        command.colorList += hex;
    }
    command.name = payload.substr(nameLengthAt + 1);
    if(!std::all_of(command.name.begin(), command.name.end(), isNameCharacter))
        return std::nullopt;
    return command;
}

std::optional<MaterialCommand> decodeMaterialCorruption(const std::string& payload)
{
    if(payload.size() < 2)
        return std::nullopt;
    const int version = byteAt(payload, 0);
    const int operation = byteAt(payload, 1);
    if(version < 1 || version > 4 || (operation != Clear && operation != Set))
        return std::nullopt;
    MaterialCommand command;
    if(operation == Clear) {
        if(payload.size() != 2)
            return std::nullopt;
        command.clear = true;
        return command;
    }
    if(payload.size() != MaterialSetSizes[version - 1])
        return std::nullopt;
    MaterialCorruptionSettings& settings = command.settings;
    settings.walls = byteAt(payload, 2);
    settings.water = byteAt(payload, 3);
    settings.ground = byteAt(payload, 4);
    settings.seed = i32At(payload, 5);
    if(version >= 2) {
        settings.density = byteAt(payload, 9);
        settings.composite = byteAt(payload, 10);
    }
    if(version >= 3)
        settings.decor = byteAt(payload, 11);
    if(version >= 4)
        settings.tint = byteAt(payload, 12);
    return command;
}

std::optional<LightOverride> decodeLightOverride(const std::string& payload)
{
    if(payload.size() < 2)
        return std::nullopt;
    const int version = byteAt(payload, 0);
    const int operation = byteAt(payload, 1);
    if((version != 1 && version != 2) || (operation != Clear && operation != Set))
        return std::nullopt;
    const std::size_t expected = operation == Clear ? 2 : (version == 1 ? 4 : 5);
    if(payload.size() != expected)
        return std::nullopt;
    LightOverride light;
    if(operation == Clear)
        return light;
    light.active = 1;
    light.lightsOn = byteAt(payload, 2) != 0 ? 1 : 0;
    light.ambientLevel = std::min(byteAt(payload, 3), MaxAmbientLevel);
    light.glitch = version == 2 ? byteAt(payload, 4) : 0;
    return light;
}

}
