// The map's corruption payloads: the first byte picks the receiver (bits 0-1) and whether a session runs
// (bit 2), the rest is the payload. A refused payload changes nothing; an accepted one leaves every value
// in its range.
#include <client/world/map.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Receiver = bool (Map::*)(const std::string&);
constexpr Receiver Receivers[] = {&Map::receiveCorruptionSession, &Map::receiveWorldShader,
                                  &Map::receiveMaterialCorruption, &Map::receiveLightOverride};

struct Snapshot {
    bool requested;
    std::string name;
    float intensity;
    std::shared_ptr<const MaterialCorruptionSettings> material;
    LightOverride light;

    explicit Snapshot(const Map& map)
        : requested(map.isCorruptionRequested()), name(map.getWorldShaderName()),
          intensity(map.getWorldShaderIntensity()), material(map.getMaterialCorruption()), light(map.getLightOverride())
    {
    }
    bool operator==(const Snapshot& other) const
    {
        return requested == other.requested && name == other.name && intensity == other.intensity &&
               material == other.material && light.active == other.light.active &&
               light.lightsOn == other.light.lightsOn && light.ambientLevel == other.light.ambientLevel &&
               light.glitch == other.light.glitch;
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size == 0)
        return 0;
    // Both kinds of map: the game's own and one a stream session owns.
    static const std::shared_ptr<Map> sessionMap = std::make_shared<Map>();
    Map& map = data[0] & 8 ? *sessionMap : g_map;
    map.setCorruptionEnabled((data[0] & 4) != 0);
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const Snapshot before(map);
    if(!(map.*Receivers[data[0] & 3])(payload)) {
        if(!(Snapshot(map) == before))
            std::abort();
        return 0;
    }
    const float intensity = map.getWorldShaderIntensity();
    const float fog = map.getWorldShaderFog();
    const LightOverride light = map.getLightOverride();
    if(intensity < 0 || intensity > 1 || fog < 0 || fog > 1 || map.getWorldShaderName().size() > 64 ||
       light.ambientLevel > 100 || light.active > 1 || light.lightsOn > 1)
        std::abort();
    if(const auto material = map.getMaterialCorruption(); material && !material->hasChannels())
        std::abort();
    return 0;
}
