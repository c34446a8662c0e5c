/*
 * Hands out one shared state per distinct material request: prepareMaterial checks the ranges and
 * spells all five arguments into a key, and share, under the lock, returns the live state of that
 * key or builds and registers a new one.
 */
#include <client/effects/creaturerecolorruntime.h>

#include <stdexcept>

CreatureRecolorRuntime g_creatureRecolor;

namespace {

constexpr std::size_t RegistrySweepSize = 255;

} // namespace

template <typename Fill>
CreatureRecolorRuntime::StatePtr CreatureRecolorRuntime::share(const std::string& key, const Fill& fill)
{
    std::lock_guard lock(m_mutex);
    // An entry whose state has died yields null here and falls through, so the same request then
    // gets a fresh state and serial.
    if(const auto it = m_registry.find(key); it != m_registry.end())
        if(StatePtr live = it->second.lock())
            return live;
    // Live entries survive the sweep, so the map can still grow past the limit.
    if(m_registry.size() > RegistrySweepSize)
        std::erase_if(m_registry, [](const auto& entry) { return entry.second.expired(); });
    auto state = std::make_shared<CreatureRecolorState>();
    state->serial = m_nextSerial++;
    fill(*state);
    // Assigning also replaces an expired entry left under this key, which an insert would keep.
    m_registry[key] = state;
    return state;
}

CreatureRecolorRuntime::StatePtr CreatureRecolorRuntime::prepareMaterial(std::uint8_t materialClass, std::uint8_t level,
                                                                         std::uint8_t variant, std::uint32_t seed,
                                                                         std::uint8_t tint)
{
    m_used = true;
    if(materialClass < 1 || materialClass > 5 || level < 1 || level > 4 || variant > 15)
        throw std::runtime_error("Material corruption variant out of range");
    // The colons keep neighbouring numbers apart: levels and variants 1, 12 and 11, 2 would
    // otherwise read alike.
    const std::string key = "material:" + std::to_string(materialClass) + ":" + std::to_string(level) + ":" +
                            std::to_string(variant) + ":" + std::to_string(seed) + ":" + std::to_string(tint);
    return share(key, [&](CreatureRecolorState& state) {
        state.materialClass = materialClass;
        state.level = level;
        state.variant = variant;
        state.seed = seed;
        state.tint = tint;
    });
}
