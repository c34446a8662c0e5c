/*
 * Turns the raw bytes of server payloads into checked command values, or into nothing when the
 * bytes do not fit the layout. Sizes are checked before the bytes they cover are read, because the
 * small readers at the top do no bounds check of their own. A decoder also wants the total length
 * to match what version, operation and counts imply, so surplus bytes refuse a payload as much as
 * lacking ones. Multi-byte numbers have their lowest byte first, and no state is kept between
 * calls.
 */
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

// The cast matters where char is signed: 0xFF has to read as 255 and not -1. The caller must
// already have checked that at lies inside the payload.
std::uint8_t byteAt(const std::string& payload, std::size_t at)
{
    return static_cast<std::uint8_t>(payload[at]);
}

// Needs at + 1 inside the payload too; the bytes 0x34 0x12 give 0x1234.
std::uint16_t u16At(const std::string& payload, std::size_t at)
{
    return static_cast<std::uint16_t>(byteAt(payload, at) | byteAt(payload, at + 1) << 8);
}

std::int32_t i32At(const std::string& payload, std::size_t at)
{
    // Put together unsigned, because shifting a byte of 0x80 or more into the top bits of a signed
    // int could overflow it. Only the finished pattern is read as signed, so four bytes of 0xFF
    // give -1.
    const std::uint32_t value = static_cast<std::uint32_t>(byteAt(payload, at)) |
                                static_cast<std::uint32_t>(byteAt(payload, at + 1)) << 8 |
                                static_cast<std::uint32_t>(byteAt(payload, at + 2)) << 16 |
                                static_cast<std::uint32_t>(byteAt(payload, at + 3)) << 24;
    return static_cast<std::int32_t>(value);
}

// Compared by ASCII ranges, so the locale has no say in which names pass.
bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::uint32_t u32At(const std::string& payload, std::size_t at)
{
    return static_cast<std::uint32_t>(i32At(payload, at));
}

// Three bytes red, green, blue as six lower-case hex digits.
std::string colorText(const std::string& payload, std::size_t at)
{
    char hex[7];
    std::snprintf(hex, sizeof(hex), "%02x%02x%02x", byteAt(payload, at), byteAt(payload, at + 1),
                  byteAt(payload, at + 2));
    return hex;
}

constexpr std::size_t RecolorHeader = 6;
constexpr std::size_t MaxRecolorPairs = 2048;
// Eight bytes up to the strength and five colours of three bytes: 8 + 15 = 23. The partial ramp
// puts its coverage and a four-byte seed in between: 13 + 15 = 28.
constexpr std::size_t RampSize = 23;
constexpr std::size_t PartialRampSize = 28;
constexpr std::uint8_t MaxCoverage = 100;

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
    // Room for the colour count and the name length byte, which sits right behind the count when
    // there are no colours.
    if(payload.size() < countAt + 2)
        return std::nullopt;
    command.intensity = byteAt(payload, 4) / 255.0f;
    command.fog = byteAt(payload, 5) / 255.0f;
    if(version == 2) {
        command.glitch = byteAt(payload, 6) / 255.0f;
        command.storm = byteAt(payload, 7) / 255.0f;
        command.extra = byteAt(payload, 8) / 255.0f;
        // Divided by half of 255, so the byte covers 0 to 2 and a middle byte lies close to 1, the
        // speed of version 1.
        command.flowSpeed = byteAt(payload, 9) / 127.5f;
    }
    const std::size_t colors = byteAt(payload, countAt);
    if(colors > MaxColors)
        return std::nullopt;
    // A colour record takes four bytes: red, green, blue and a byte that marks it as given. In
    // version 1 with two colours the name length is at 6 + 1 + 8 = 15, and a five-letter name
    // makes the whole payload 15 + 1 + 5 = 21 bytes.
    const std::size_t nameLengthAt = countAt + 1 + 4 * colors;
    if(payload.size() < nameLengthAt + 1)
        return std::nullopt;
    const std::size_t nameLength = byteAt(payload, nameLengthAt);
    if(nameLength == 0 || nameLength > MaxNameLength || payload.size() != nameLengthAt + 1 + nameLength)
        return std::nullopt;

    for(std::size_t i = 0; i < colors; ++i) {
        const std::size_t at = countAt + 1 + 4 * i;
        // The comma is written before the skip below, so a record not given still holds its place:
        // red, not given, green becomes ff0000,,00ff00.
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
    // The version is 1 to 4 here, so the index stays inside the table.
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
    // The untouched value, all zero, is a valid answer and differs from answering nothing, which
    // stands for a refused payload.
    if(operation == Clear)
        return light;
    light.active = 1;
    light.lightsOn = byteAt(payload, 2) != 0 ? 1 : 0;
    // A level above 100 is lowered to 100, while a coverage above 100 in a recolour payload
    // refuses the whole payload.
    light.ambientLevel = std::min(byteAt(payload, 3), MaxAmbientLevel);
    light.glitch = version == 2 ? byteAt(payload, 4) : 0;
    return light;
}

// Looks at neither the kind nor the total length, so it can name the creature even for a payload
// that decodeCreatureRecolor refuses.
std::optional<std::uint32_t> peekRecolorCreature(const std::string& payload)
{
    if(payload.size() < RecolorHeader || byteAt(payload, 0) != 1)
        return std::nullopt;
    return u32At(payload, 2);
}

std::optional<CreatureRecolorCommand> decodeCreatureRecolor(const std::string& payload)
{
    const std::optional<std::uint32_t> creature = peekRecolorCreature(payload);
    // The kind is checked before the cast below, so the switch sees only the five named values.
    if(!creature || byteAt(payload, 1) > CreatureRecolorCommand::OutlinedPalette)
        return std::nullopt;
    CreatureRecolorCommand command;
    command.creatureId = *creature;
    command.kind = static_cast<CreatureRecolorCommand::Kind>(byteAt(payload, 1));
    switch(command.kind) {
    case CreatureRecolorCommand::Clear:
        if(payload.size() != RecolorHeader)
            return std::nullopt;
        return command;
    case CreatureRecolorCommand::Palette:
    case CreatureRecolorCommand::OutlinedPalette: {
        // The outlined palette carries its flag byte before the look type.
        const std::size_t lookAt = command.kind == CreatureRecolorCommand::Palette ? 6 : 7;
        if(payload.size() < lookAt + 4)
            return std::nullopt;
        if(command.kind == CreatureRecolorCommand::OutlinedPalette) {
            if(byteAt(payload, 6) > 1)
                return std::nullopt;
            command.outline = byteAt(payload, 6) == 1;
        }
        command.looktype = u16At(payload, lookAt);
        const std::size_t pairs = u16At(payload, lookAt + 2);
        const std::size_t first = lookAt + 4;
        // With two pairs a plain palette has first = 10 and must be 10 + 12 = 22 bytes long, an
        // outlined one 23. Since the length is exact, the loop below steps through whole colours
        // of three bytes.
        if(pairs > MaxRecolorPairs || payload.size() != first + 6 * pairs)
            return std::nullopt;
        command.colors.reserve(12 * pairs);
        for(std::size_t at = first; at < payload.size(); at += 3)
            command.colors += colorText(payload, at);
        return command;
    }
    case CreatureRecolorCommand::Ramp:
    case CreatureRecolorCommand::PartialRamp: {
        const bool partial = command.kind == CreatureRecolorCommand::PartialRamp;
        if(payload.size() != (partial ? PartialRampSize : RampSize) || byteAt(payload, 6) > 1)
            return std::nullopt;
        command.outline = byteAt(payload, 6) == 1;
        command.strength = byteAt(payload, 7);
        std::size_t colorsAt = 8;
        if(partial) {
            command.coverage = byteAt(payload, 8);
            if(command.coverage > MaxCoverage)
                return std::nullopt;
            command.seed = u32At(payload, 9);
            colorsAt = 13;
        }
        for(std::size_t i = 0; i < 5; ++i)
            command.colors += colorText(payload, colorsAt + 3 * i);
        return command;
    }
    }
    return std::nullopt;
}

}
