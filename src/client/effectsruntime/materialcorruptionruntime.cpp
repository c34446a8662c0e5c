/*
 * Decides which corruption material an item belongs to and picks the recolour state that its map
 * tile should show. Two parallel tables indexed by client id hold the class and how it was found:
 * registered by a script, guessed from attributes, or settled. classify fills unset entries and
 * classAtBake settles a guess from the sprite's pixels. variantFor then combines the class, the
 * map's settings and a hash of the position into a level and variant, and state fetches or makes
 * the matching shared state. One mutex guards the tables, counts and state cache. Ids can be
 * registered only once the item data is loaded, since the tables are empty before that.
 */
#include <client/effectsruntime/materialcorruptionruntime.h>

#include <client/appearance/thingtypemanager.h>
#include <client/effects/materialcorruption.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/world/item.h>
#include <client/world/map.h>

#include <framework/lua/luainterface.h>

#include <stdexcept>

MaterialCorruptionRuntime g_materialCorruption;

namespace {

// Runs during static initialisation and points both global hooks at the object defined above. The
// comma expression ends in true merely to give the constant a value; the assignments are what
// matters.
[[maybe_unused]] const bool looksInstalled =
    (g_materialLooks = &g_materialCorruption, g_materialClassifier = &g_materialCorruption, true);

}

namespace {

constexpr int MaxClass = MaterialDecor;
// A guessed ground or shore frame is water when this share and more than this many of its pixels look like it.
constexpr int WaterSharePermille = 200;
constexpr int MinWaterPixels = 23;

// The cast turns a negative class into a huge unsigned number (-1 becomes 4294967295), so one
// comparison refuses both ends of the range. Callers run it before using the class as an array
// index.
void checkClass(int materialClass)
{
    if(static_cast<unsigned>(materialClass) > MaxClass)
        throw std::runtime_error("Material corruption class must be 0..5");
}

// An item counts as unplaced only when all three coordinates hold the marker values, so x = 65535
// alone still passes.
bool placed(const Position& position)
{
    return !(position.x == 65535 && position.y == 65535 && position.z == 255);
}

} // namespace

// The caller must hold m_mutex. The tables only grow here and always together, so existing classes
// survive and an index valid for one is valid for the other. Before the item data is loaded this
// does nothing.
void MaterialCorruptionRuntime::ensureClassTable()
{
    if(!g_things.isDatLoaded())
        return;
    const std::size_t n = g_things.getThingTypeCount(ThingCategoryItem) + 1;
    if(m_classes.size() >= n)
        return;
    m_classes.resize(n, MaterialNone);
    m_sources.resize(n, Unset);
}

std::uint8_t MaterialCorruptionRuntime::classify(ThingType* type)
{
    if(!type || type->getCategory() != ThingCategoryItem || type->isNull())
        return MaterialNone;
    std::lock_guard lock(m_mutex);
    ensureClassTable();
    const std::size_t id = type->getId();
    // An id outside the table gets no class and nothing is recorded, so a call made before the
    // data was loaded does not fix the answer for later ones.
    if(id >= m_classes.size())
        return MaterialNone;
    if(m_sources[id] != Unset)
        return m_classes[id];
    // With heuristics off the answer is still stored as settled, which spares later calls the
    // work; setHeuristics resets such entries when the switch changes.
    if(!m_heuristics.load(std::memory_order_relaxed)) {
        m_classes[id] = MaterialNone;
        m_sources[id] = Settled;
    } else if(type->hasAttr(ThingAttrGroundBorder)) {
        m_classes[id] = MaterialShore;
        m_sources[id] = Guessed;
    } else if(type->hasAttr(ThingAttrGround)) {
        m_classes[id] = MaterialGround;
        m_sources[id] = Guessed;
    } else {
        m_classes[id] = MaterialDecor;
        m_sources[id] = Settled;
    }
    return m_classes[id];
}

// Settles a guess once, from the first pixels it is given; later bakes of the same id ignore their
// pixels. An id that is unknown or not yet classified gets the caller's fallback and stays
// undecided.
std::uint8_t MaterialCorruptionRuntime::classAtBake(std::uint32_t thingId, std::uint8_t fallback,
                                                    const std::uint8_t* pixels, int stride, int x, int y, int w, int h)
{
    std::lock_guard lock(m_mutex);
    if(thingId >= m_classes.size() || m_sources[thingId] == Unset)
        return fallback;
    if(m_sources[thingId] == Guessed) {
        int water = 0;
        const int share = MaterialCorruption::waterSharePermille(pixels, stride, x, y, w, h, &water);
        // Both limits must hold: a share of 250 permille with 24 water pixels counts as water,
        // with 23 it does not. Watery ground becomes shore, a shore guess without water falls back
        // to decor, and ground without water stays ground.
        if(share >= WaterSharePermille && water > MinWaterPixels)
            m_classes[thingId] = MaterialShore;
        else if(m_classes[thingId] == MaterialShore)
            m_classes[thingId] = MaterialDecor;
        m_sources[thingId] = Settled;
    }
    return m_classes[thingId];
}

// Returns how many ids were newly registered or moved to this class; a registration replaces a
// guessed or settled class. For an unregistered id 100 inside the table, the list 100, 100, 0
// returns 1: the repeat already has this class and 0 is out of range.
int MaterialCorruptionRuntime::registerClientIds(int materialClass, const std::vector<int>& ids)
{
    checkClass(materialClass);
    std::lock_guard lock(m_mutex);
    ensureClassTable();
    int count = 0;
    for(const int id : ids) {
        if(id <= 0 || static_cast<std::size_t>(id) >= m_classes.size())
            continue;
        if(m_sources[id] == Registered) {
            if(m_classes[id] == materialClass)
                continue;
            // A moved id leaves its old class's count here. The new class is a different one, so
            // adding its total after the loop does not disturb this.
            if(m_registeredCounts[m_classes[id]] > 0)
                --m_registeredCounts[m_classes[id]];
        }
        m_classes[id] = static_cast<std::uint8_t>(materialClass);
        m_sources[id] = Registered;
        ++count;
    }
    m_registeredCounts[materialClass] += count;
    return count;
}

// Translates server ids to client ids and hands them on, so the result counts client ids: two
// server ids sharing one client id add 1 at most. Ids without a usable item type are skipped
// silently. It takes no lock itself, as registerClientIds does.
int MaterialCorruptionRuntime::registerServerIds(int materialClass, const std::vector<int>& serverIds)
{
    checkClass(materialClass);
    if(!g_things.isKrbLoaded())
        throw std::runtime_error("Load items.krb before registering server ids");
    const std::size_t itemTypes = g_things.getItemTypeCount();
    std::vector<int> clientIds;
    for(const int serverId : serverIds) {
        // Only the low 16 bits name the item type, so 65636 is looked up as 100.
        const std::uint16_t low = static_cast<std::uint16_t>(serverId & 0xFFFF);
        if(serverId <= 0 || low == 0 || low >= itemTypes)
            continue;
        const ItemTypePtr itemType = g_things.getItemType(low);
        if(!itemType || itemType->isNull() || itemType->getClientId() == 0)
            continue;
        clientIds.push_back(itemType->getClientId());
    }
    return registerClientIds(materialClass, clientIds);
}

// Unlike the register methods, a class out of range gives 0 here instead of an exception.
std::uint64_t MaterialCorruptionRuntime::registeredCount(int materialClass)
{
    std::lock_guard lock(m_mutex);
    return static_cast<unsigned>(materialClass) <= MaxClass ? m_registeredCounts[materialClass] : 0;
}

// On a real change, every class found by rule goes back to unset and is worked out again by the
// next classify; registered ids keep theirs. Setting the same value returns early and so keeps
// guesses already settled from pixels.
void MaterialCorruptionRuntime::setHeuristics(bool on)
{
    std::lock_guard lock(m_mutex);
    if(m_heuristics.load(std::memory_order_relaxed) == on)
        return;
    m_heuristics.store(on, std::memory_order_relaxed);
    for(std::size_t id = 0; id < m_sources.size(); ++id)
        if(m_sources[id] == Guessed || m_sources[id] == Settled) {
            m_classes[id] = MaterialNone;
            m_sources[id] = Unset;
        }
}

// Drops guessed and settled classes along with the registered ones. The tables must be emptied
// together, and ensureClassTable rebuilds them as unset on the next use. The heuristics switch
// keeps its value.
void MaterialCorruptionRuntime::clearRegistry()
{
    std::lock_guard lock(m_mutex);
    m_classes.clear();
    m_sources.clear();
    m_registeredCounts.fill(0);
    m_states.clear();
}

MaterialCorruptionRuntime::StatePtr MaterialCorruptionRuntime::state(std::uint8_t materialClass, std::uint8_t level,
                                                                     std::uint8_t variant, std::uint32_t seed,
                                                                     std::uint8_t tint)
{
    const StateKey key{materialClass, level, variant, seed, tint};
    // The lock stays held while the state is made, so two threads asking for the same key share
    // one state. If prepareMaterial throws, nothing is cached.
    std::lock_guard lock(m_mutex);
    if(const auto it = m_states.find(key); it != m_states.end())
        return it->second;
    // A full cache is emptied whole instead of dropping single entries; combinations still in use
    // are requested again on their next lookup.
    if(m_states.size() >= MaxStates)
        m_states.clear();
    StatePtr made = g_creatureRecolor.prepareMaterial(materialClass, level, variant, seed, tint);
    m_states.emplace(key, made);
    return made;
}

// Returns null when the item should be drawn unchanged. Otherwise the result depends just on
// class, settings and position, so a tile keeps its look from call to call without anything being
// stored per item.
MaterialCorruptionRuntime::StatePtr MaterialCorruptionRuntime::variantFor(Item* item)
{
    if(!item)
        return nullptr;
    Map* map = item->getMap();
    if(!map || !map->isCorruptionReady())
        return nullptr;
    // The shared pointer keeps this set of settings alive and consistent for the whole call.
    const std::shared_ptr<const MaterialCorruptionSettings> settings = map->getMaterialCorruption();
    const Position position = item->getPosition();
    if(!settings || !placed(position))
        return nullptr;

    const std::uint8_t cls = classify(item->rawGetThingType());
    std::uint8_t levelByte = 0;
    switch(cls) {
    case MaterialNone:
        return nullptr;
    case MaterialWall:
        levelByte = settings->walls;
        break;
    case MaterialWater:
    case MaterialShore:
        levelByte = settings->water;
        break;
    case MaterialGround:
        levelByte = settings->ground;
        break;
    default:
        levelByte = settings->decor;
        break;
    }
    const std::uint32_t seed = static_cast<std::uint32_t>(settings->seed);
    // Level 0 switches the class's pattern off, yet a tint still needs a state: it uses level 1
    // with variant 3, the variant that tiles get below when their pattern roll misses.
    if(levelByte == 0)
        return settings->tint != 0 ? state(cls, 1, 3, seed, settings->tint) : nullptr;
    // Maps the byte to levels 1 to 4: 1 to 63 give 1, 64 gives 2 and 255 gives 4.
    const int level = 1 + levelByte / 64;

    using MaterialCorruption::hash;
    using MaterialCorruption::KG;
    using MaterialCorruption::KX;
    using MaterialCorruption::KY;
    using MaterialCorruption::KZ;
    const std::int32_t px = position.x, py = position.y;
    // Unsigned copies let the hash multiplications wrap around, which signed overflow would leave
    // undefined.
    const std::uint32_t x = static_cast<std::uint32_t>(px), y = static_cast<std::uint32_t>(py);
    const std::uint32_t z =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(position.z)));

    if((cls == MaterialWall || cls == MaterialGround) && settings->composite != 0) {
        // Every tile of a 2 × 2 block rolls alike, so the block shows one pattern, a quarter on each tile.
        const std::uint32_t bx = static_cast<std::uint32_t>(px >> 1) & 0xFFFF;
        const std::uint32_t by = static_cast<std::uint32_t>(py >> 1) & 0xFFFF;
        const std::uint32_t gc = hash(((bx * KX) ^ (by * KY)) ^ ((z & 0xFF) * KZ + (seed ^ 0x5BD1E995u)));
        // The setting scales to permille: 51 gives 200, so about one block in five is composite,
        // and 255 gives 1000, which takes every block. Blocks that miss fall through to the
        // single-tile roll.
        if(gc % 1000 < static_cast<std::uint32_t>(settings->composite * 1000 / 255)) {
            // The quarter is 0 to 3 from the parity of x and y, and one of three patterns shifts
            // it by 4, giving variants 4 to 15. At x = 101, y = 100 with pattern 1 the quarter is
            // 1 and the variant 4 + 4 + 1 = 9.
            const std::uint32_t quarter = ((y & 1) << 1) | (x & 1);
            const auto variant = static_cast<std::uint8_t>(4 + 4 * ((gc >> 12) % 3) + quarter);
            return state(cls, static_cast<std::uint8_t>(level), variant, seed, settings->tint);
        }
    }

    std::uint8_t variant = 0;
    if(cls == MaterialDecor) {
        const std::uint32_t g = hash(((x * KX) ^ (y * KY)) ^ (z * KZ + (seed ^ KG)));
        // Decor is patterned on 250 permille of positions at level 1 and 700 at level 4. A miss
        // shows just the tint, or nothing when there is none.
        if((g >> 8) % 1000 < static_cast<std::uint32_t>(level * 150 + 100))
            variant = static_cast<std::uint8_t>(g % 3);
        else if(settings->tint != 0)
            variant = 3;
        else
            return nullptr;
    } else {
        // Walls, water and shore always take one of the variants 0 to 2; ground has to pass a
        // further roll.
        const std::uint32_t g = hash(((x * KX) ^ (y * KY)) ^ (z * KZ + seed));
        variant = static_cast<std::uint8_t>(g % 3);
        if(cls == MaterialGround) {
            // A density of 128 gives 501 permille; 0 means no explicit density and falls back to
            // the level, from 400 at level 1 to 700 at level 4. Ground that misses still returns a
            // state, with variant 3, even without a tint.
            const int threshold = settings->density != 0 ? settings->density * 1000 / 255 : level * 100 + 300;
            if((g >> 8) % 1000 >= static_cast<std::uint32_t>(threshold))
                variant = 3;
        }
    }
    return state(cls, static_cast<std::uint8_t>(level), variant, seed, settings->tint);
}

void MaterialCorruptionRuntime::registerLuaFunctions()
{
    g_lua.registerSingletonClass("g_materialCorruption");
    g_lua.bindSingletonFunction("g_materialCorruption", "registerServerIds",
                                &MaterialCorruptionRuntime::registerServerIds, this);
    g_lua.bindSingletonFunction("g_materialCorruption", "registerClientIds",
                                &MaterialCorruptionRuntime::registerClientIds, this);
    g_lua.bindSingletonFunction("g_materialCorruption", "clearRegistry", &MaterialCorruptionRuntime::clearRegistry,
                                this);
    g_lua.bindSingletonFunction("g_materialCorruption", "setHeuristics", &MaterialCorruptionRuntime::setHeuristics,
                                this);
    g_lua.bindSingletonFunction("g_materialCorruption", "getHeuristics", &MaterialCorruptionRuntime::getHeuristics,
                                this);
    g_lua.bindSingletonFunction("g_materialCorruption", "registeredCount", &MaterialCorruptionRuntime::registeredCount,
                                this);
    // Goes through classify, so asking from a script also records a class for an item that had
    // none. Bad ids return no class before the lookup; as elsewhere, just the low 16 bits are
    // used.
    g_lua.bindClassStaticFunction("g_materialCorruption", "classifyItem", [](int id) -> int {
        const auto low = static_cast<std::uint16_t>(id & 0xFFFF);
        if(id <= 0 || low == 0 || low >= g_things.getThingTypeCount(ThingCategoryItem))
            return MaterialNone;
        return g_materialCorruption.classify(g_things.rawGetThingType(low, ThingCategoryItem));
    });
}
