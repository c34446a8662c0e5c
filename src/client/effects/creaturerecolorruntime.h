#pragma once

#include <client/effects/creaturerecolorstate.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Turns recolour requests into immutable, shared states: identical requests get the very same state object (and
// so one serial number and one set of baked textures) while anything still holds it.
class CreatureRecolorRuntime {
public:
    using StatePtr = std::shared_ptr<const CreatureRecolorState>;

    // The item corruption look of class 1..5, level 1..4 and variant 0..15; throws std::runtime_error outside
    // those ranges. Never empty.
    StatePtr prepareMaterial(std::uint8_t materialClass, std::uint8_t level, std::uint8_t variant, std::uint32_t seed,
                             std::uint8_t tint);

private:
    // Looks the key up, or makes the state with the next serial number; lock held.
    template <typename Fill> StatePtr share(const std::string& key, const Fill& fill);

    std::atomic<bool> m_used{false};
    std::mutex m_mutex;
    // Observes the states by their canonical key; dead entries are swept once there are more than 255.
    std::map<std::string, std::weak_ptr<const CreatureRecolorState>> m_registry;
    std::uint64_t m_nextSerial = 1;
};

extern CreatureRecolorRuntime g_creatureRecolor;
