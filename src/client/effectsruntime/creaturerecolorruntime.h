#pragma once

#include <client/appearance/recolortexturecache.h>
#include <client/effects/creaturerecolor.h>
#include <client/effects/creaturerecolorstate.h>
#include <client/world/recolorsource.h>

#include <framework/graphics/texture.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class Map;
class ThingType;

using CreatureRecolorStatePtr = std::shared_ptr<const CreatureRecolorState>;

// Turns recolour requests (the server's 0x179C payload, the creature setters Lua calls, the material runtime)
// into shared immutable states, keeps the textures baked for them, and memoises the last outfit analysis.
//
// Threads: one mutex guards the registry, the texture cache, its statistics and the memo. It is never held
// while the atlas is called, a texture reference is dropped or an outfit is read and analysed, so a bake on the
// drawing thread never waits for an analysis. Bad input throws std::runtime_error with a fixed message.
class CreatureRecolorRuntime : public RecolorTextureCache, public RecolorSource {
public:
    static constexpr std::uint64_t CacheByteLimit = 64ull << 20;
    static constexpr std::size_t CacheEntryLimit = 1024;
    static constexpr std::size_t MaxPairs = 2048;

    struct CacheStats {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t bakes = 0;
        std::uint64_t materialBakes = 0;
        std::uint64_t evictions = 0;
        std::uint64_t replacements = 0;
        std::uint64_t invalidated = 0;
        std::uint64_t rejected = 0;
        std::uint64_t bytes = 0;
        std::uint64_t entries = 0;
        std::uint64_t peakBytes = 0;
    };

    // --- States ---

    // pairs: 12 hex digits per pair, source then target, sources strictly ascending. Empty when no pair
    // changes a colour.
    CreatureRecolorStatePtr preparePalette(std::uint16_t looktype, const std::string& pairs, bool outline) override;
    CreatureRecolorStatePtr prepare(std::uint16_t looktype, const std::string& pairs)
    {
        return preparePalette(looktype, pairs, false);
    }
    // colors: the five ramp colours for luminance 0, 64, 128, 192 and 255 as 30 hex digits.
    CreatureRecolorStatePtr prepareFilterState(const std::string& colors, int strength, bool outline, int coverage,
                                               std::uint32_t seed, bool partial) override;
    CreatureRecolorStatePtr prepareFilter(const std::string& colors, int strength, bool outline)
    {
        return prepareFilterState(colors, strength, outline, 100, 0, false);
    }
    CreatureRecolorStatePtr prepareFilterPartial(const std::string& colors, int strength, bool outline, int coverage,
                                                 std::uint32_t seed)
    {
        return prepareFilterState(colors, strength, outline, coverage, seed, true);
    }
    CreatureRecolorStatePtr prepareMaterial(std::uint8_t materialClass, std::uint8_t level, std::uint8_t variant,
                                            std::uint32_t seed, std::uint8_t tint);
    // Decodes a 0x179C payload and attaches its state to the creature of map. False for a malformed payload or a
    // refused request, which leaves the creature's recolour as it was; true also when it is ignored (no
    // corruption session requested, unknown creature).
    bool receive(Map* map, const std::string& payload) override;

    // --- Baked textures (keyed by appearance, texture set, phase and state serial) ---

    TexturePtr findTexture(const ThingType* appearance, bool secondSet, int animationPhase,
                           std::uint64_t serial) override;
    // bytes: the caller's size estimate. Material textures may live in the atlas and are withdrawn from it
    // when they leave the cache.
    void storeTexture(const ThingType* appearance, bool secondSet, int animationPhase, std::uint64_t serial,
                      const TexturePtr& texture, std::uint64_t bytes, bool material) override;
    void invalidate(const ThingType* appearance) override;
    // Every texture, every registry entry and the memo; states still held stay valid.
    void clear() override;
    std::uint64_t cachedBytes();
    void resetCacheStats();
    CacheStats cacheStats();

    // --- Outfit analysis (Lua) ---

    CreatureRecolor::Analysis analyze(std::uint16_t looktype, int detail);
    // The pair text preparePalette takes for the same look type; empty when nothing changes.
    std::string compile(std::uint16_t looktype, int detail, const std::map<std::string, std::string>& groupColors,
                        const std::map<std::string, std::string>& colorOverrides);
    void registerLuaFunctions();

    // "#" when withHash, then the value in lower-case hex, at least six digits.
    static std::string hex(std::uint32_t value, bool withHash);

private:
    using CacheKey = std::tuple<std::uint64_t, bool, int, std::uint64_t>;
    struct Entry {
        TexturePtr texture;
        std::uint64_t bytes = 0;
        bool material = false;
        std::list<CacheKey>::iterator lruPosition;
    };
    using Retired = std::vector<std::pair<TexturePtr, bool>>;

    // Looks the key up, or makes the state with make() under a new serial and registers it.
    template <typename Make> CreatureRecolorStatePtr shareState(const std::string& key, Make make);
    void eraseTexture(std::map<CacheKey, Entry>::iterator entry, Retired& retired);
    static void retireTextures(Retired& retired);
    // The memo is forgotten; an analysis running meanwhile will not publish.
    void forgetAnalysis();

    std::atomic<bool> m_used{false};
    std::mutex m_mutex;
    std::map<CacheKey, Entry> m_textures;
    std::list<CacheKey> m_lru;
    std::map<std::string, std::weak_ptr<const CreatureRecolorState>> m_registry;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_nextSerial = 1;
    CacheStats m_stats;
    std::uint16_t m_analysisLooktype = 0;
    int m_analysisDetail = 0;
    CreatureRecolor::Analysis m_analysis;
    // Counts forgotten memos, so an analysis that ran unlocked knows whether its sprites are still current.
    std::uint64_t m_analysisGeneration = 0;
};

extern CreatureRecolorRuntime g_creatureRecolor;
