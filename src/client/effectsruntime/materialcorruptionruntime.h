#pragma once

#include <client/effects/creaturerecolorstate.h>
#include <client/effects/materialclassifier.h>
#include <client/world/materiallooks.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

class Item;
class ThingType;

// What each item on a map looks like while a corruption session shows material corruption: the material class
// of every client item id (registered by server scripts, else guessed from the appearance and settled when its
// frame is first baked) and, from an item's position and its map's settings, the shared material state its
// frames are baked with. One instance, g_materialCorruption, published to Lua under that name.
//
// Threads: item drawing and texture baking may run on any thread; one mutex guards the tables and the state
// cache. state() holds it while the recolour runtime takes its own, so this runtime's lock always comes first.
class MaterialCorruptionRuntime : public MaterialLooks, public MaterialClassifier {
public:
    using StatePtr = std::shared_ptr<const CreatureRecolorState>;
    static constexpr std::size_t MaxStates = 256;

    // The class of an item appearance: 0 for anything else, and for every item before the appearances load.
    std::uint8_t classify(ThingType* type);
    // The class a frame of that appearance is baked with: a guessed class is settled by the frame's water share;
    // ids without a class of their own keep the fallback.
    std::uint8_t classAtBake(std::uint32_t thingId, std::uint8_t fallback, const std::uint8_t* pixels, int stride,
                             int x, int y, int w, int h) override;
    // Marks the client ids (class 0: never corrupted); returns how many changed. Throws for a class above 5;
    // unusable ids are skipped.
    int registerClientIds(int materialClass, const std::vector<int>& ids);
    // The same by server ids of the item-type database, which must be loaded.
    int registerServerIds(int materialClass, const std::vector<int>& serverIds);
    std::uint64_t registeredCount(int materialClass);
    // Turning the guesses on or off forgets every class not registered.
    void setHeuristics(bool on);
    bool getHeuristics() const { return m_heuristics.load(std::memory_order_relaxed); }
    void clearRegistry();

    // The shared state of that look, made on first use; the cache is emptied before its 257th entry.
    StatePtr state(std::uint8_t materialClass, std::uint8_t level, std::uint8_t variant, std::uint32_t seed,
                   std::uint8_t tint);
    // The look of an item on a map whose corruption shows; null for none.
    StatePtr variantFor(Item* item) override;

    void registerLuaFunctions();

private:
    enum Source : std::uint8_t { Unset = 0, Registered = 1, Guessed = 2, Settled = 3 };
    using StateKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint8_t>;

    // Grows the tables to the loaded item appearances; lock held.
    void ensureClassTable();

    std::mutex m_mutex;
    // Written by Lua while drawing threads read it without the lock.
    std::atomic<bool> m_heuristics{true};
    std::vector<std::uint8_t> m_classes;
    std::vector<std::uint8_t> m_sources;
    std::array<std::uint64_t, 6> m_registeredCounts{};
    std::map<StateKey, StatePtr> m_states;
};

extern MaterialCorruptionRuntime g_materialCorruption;
