/*
 * Turns recolour settings into shared state objects and caches the textures baked from them. The
 * prepare functions validate their input, build a text key and let shareState return the live
 * state for that key or a new one with its own serial. Textures are filed under appearance, set,
 * animation phase and serial, and the least recently used go first when a limit is reached. One
 * mutex guards the registry, cache, statistics and remembered analysis; textures leaving the cache
 * are collected under it and released after it is unlocked. analyze and compile produce the colour
 * pairs for an outfit.
 */
#include <client/effectsruntime/creaturerecolorruntime.h>

#include <client/appearance/thingtypemanager.h>
#include <client/effects/corruptionpayloads.h>
#include <client/world/creature.h>
#include <client/world/map.h>

#include <framework/graphics/atlas.h>

#include <limits>
#include <stdexcept>

CreatureRecolorRuntime g_creatureRecolor;

namespace {

// Runs during static initialisation and points the two global hooks at this object, so other code
// reaches it without including this class. The comma expression ends in true only to give the
// constant a value.
[[maybe_unused]] const bool installed =
    (g_recolorTextureCache = &g_creatureRecolor, g_recolorSource = &g_creatureRecolor, true);

}

namespace {

// A pair is a source and a target colour of six hex digits each; a ramp is five such colours,
// hence 30.
constexpr std::size_t PairLength = 12;
constexpr std::size_t RampTextLength = 30;
// The registry is swept for dead entries only once it holds more than this many keys.
constexpr std::size_t RegistrySweepSize = 255;

// The outfit of a look type, or null when the look type is none of the catalogue's outfits.
const ThingType* outfitOf(std::uint16_t looktype)
{
    // Look type 0 counts as no outfit, and the count is an exclusive upper bound. forgetAnalysis
    // relies on 0 never being valid.
    if(looktype == 0 || looktype >= g_things.getThingTypeCount(ThingCategoryCreature))
        return nullptr;
    return g_things.rawGetThingType(looktype, ThingCategoryCreature);
}

// Six hex digits at offset; the caller guarantees they exist.
std::uint32_t rgb(const std::string& text, std::size_t offset)
{
    // No six digits give this: a colour is 24 bits.
    constexpr std::uint32_t NotHex = 0xFFFFFFFF;
    const std::uint32_t value = CreatureRecolor::parseHexColor(text.substr(offset, 6), NotHex);
    if(value == NotHex)
        throw std::runtime_error("Recolor pairs must contain hexadecimal RGB values");
    return value;
}

} // namespace

// Lowercase hex built from the lowest digit upwards and padded to six, so 0x1F gives "00001f". A
// value above 24 bits keeps its extra digits. The fixed lowercase spelling lets equal colours
// produce equal registry keys.
std::string CreatureRecolorRuntime::hex(std::uint32_t value, bool withHash)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for(std::uint32_t rest = value; rest != 0 || text.size() < 6; rest >>= 4)
        text.insert(text.begin(), digits[rest & 0xF]);
    return withHash ? "#" + text : text;
}

// Returns the live state for the key, or creates one and lets make fill it. The registry holds
// weak references, so a state lives only as long as someone outside keeps it. make runs with the
// mutex held and must not call a member that locks it again.
template <typename Make> CreatureRecolorStatePtr CreatureRecolorRuntime::shareState(const std::string& key, Make make)
{
    std::lock_guard lock(m_mutex);
    if(const auto found = m_registry.find(key); found != m_registry.end())
        if(CreatureRecolorStatePtr live = found->second.lock())
            return live;
    // Only expired entries go, so the registry can stay above the limit while that many states are
    // in use.
    if(m_registry.size() > RegistrySweepSize) {
        for(auto it = m_registry.begin(); it != m_registry.end();)
            it = it->second.expired() ? m_registry.erase(it) : std::next(it);
    }
    auto state = std::make_shared<CreatureRecolorState>();
    // A recreated state gets a new serial even under an old key, so it never matches textures
    // cached for its predecessor; those age out of the cache.
    state->serial = m_nextSerial++;
    // Filled before it is registered: if make throws, no half-built state can be found under the
    // key.
    make(*state);
    m_registry[key] = state;
    return state;
}

// Builds a state that replaces exact colours of one outfit. Every check comes before shareState,
// so bad input throws without registering anything. Null means the pairs change nothing, which
// receive hands on just as it does for a clear command.
CreatureRecolorStatePtr CreatureRecolorRuntime::preparePalette(std::uint16_t looktype, const std::string& pairs,
                                                               bool outline)
{
    m_used = true;
    const ThingType* outfit = outfitOf(looktype);
    if(!outfit)
        throw std::runtime_error("Recolor outfit is not available in this client");
    if(!outfit->supportsRecolor())
        throw std::runtime_error("Recolor requires sprite-backed outfits; KRML image replacements are unsupported");
    if(pairs.size() % PairLength != 0 || pairs.size() > MaxPairs * PairLength)
        throw std::runtime_error("Recolor supports at most 2048 RGB pairs");
    // Only A to F are lowered, so the same palette in another case shares one key; anything that
    // is not a hex digit is left for rgb to reject.
    std::string lowered = pairs;
    for(char& c : lowered)
        if(c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    CreatureRecolor::ColorMap palette;
    for(std::size_t i = 0; i < lowered.size() / PairLength; ++i) {
        const std::uint32_t source = rgb(lowered, PairLength * i);
        const std::uint32_t target = rgb(lowered, PairLength * i + 6);
        // Sources must rise strictly, which rules out duplicates as well: ff0000 followed by
        // 00ff00 throws, and so does ff0000 twice.
        if(i > 0 && rgb(lowered, PairLength * (i - 1)) >= source)
            throw std::runtime_error("Recolor sources must be unique and sorted");
        // Pairs that map a colour to itself are left out of the map, but they stay in the text and
        // therefore in the key.
        if(target != source)
            palette.emplace(source, target);
    }
    if(palette.empty())
        return nullptr;
    const std::string key = "palette:" + std::to_string(looktype) + ":" + lowered + (outline ? ":outline" : ":plain");
    return shareState(key, [&](CreatureRecolorState& state) {
        state.looktype = looktype;
        state.pairs = std::move(lowered);
        // The table is built from palette before the next line moves it away. The key was likewise
        // built before lowered is moved.
        state.paletteTable = CreatureRecolor::ColorTable(palette);
        state.palette = std::move(palette);
        state.outline = outline;
    });
}

// Builds a state that recolours through a ramp of five colours. No look type goes into it or its
// key, so different outfits with the same settings share one state.
CreatureRecolorStatePtr CreatureRecolorRuntime::prepareFilterState(const std::string& colors, int strength,
                                                                   bool outline, int coverage, std::uint32_t seed,
                                                                   bool partial)
{
    m_used = true;
    // The cast folds both bounds into one test: -1 becomes a huge unsigned number and fails like
    // 101 does.
    if(static_cast<unsigned>(coverage) > 100)
        throw std::runtime_error("Recolor coverage must be 0..100");
    if(colors.size() != RampTextLength || static_cast<unsigned>(strength) > 255)
        throw std::runtime_error("Recolor filter requires five RGB colors and strength 0..255");
    CreatureRecolor::LuminanceRamp ramp;
    std::string canonical;
    for(std::size_t i = 0; i < ramp.colors.size(); ++i) {
        ramp.colors[i] = rgb(colors, 6 * i);
        // Writing the parsed colours back gives one spelling whatever the case of the input, so
        // equal ramps share a key.
        canonical += hex(ramp.colors[i], false);
    }
    ramp.strength = static_cast<std::uint8_t>(strength);
    const std::string key = std::string(partial ? "partial:" : "filter:") + canonical + ":" + std::to_string(strength) +
                            (outline ? ":outline:" : ":plain:") + std::to_string(coverage) + ":" + std::to_string(seed);
    return shareState(key, [&](CreatureRecolorState& state) {
        state.filter = canonical;
        state.ramp = ramp;
        state.outline = outline;
        state.partial = partial;
        state.coverage = static_cast<std::uint8_t>(coverage);
        state.seed = seed;
    });
}

// The same sharing for material corruption. Class 2, level 3, variant 0, seed 7 and tint 1 give
// the key "material:2:3:0:7:1". Every field stored in the state is part of the key; one left out
// would make different looks share a state. Any tint byte is accepted.
CreatureRecolorStatePtr CreatureRecolorRuntime::prepareMaterial(std::uint8_t materialClass, std::uint8_t level,
                                                                std::uint8_t variant, std::uint32_t seed,
                                                                std::uint8_t tint)
{
    m_used = true;
    if(materialClass < 1 || materialClass > 5 || level < 1 || level > 4 || variant > 15)
        throw std::runtime_error("Material corruption variant out of range");
    const std::string key = "material:" + std::to_string(materialClass) + ":" + std::to_string(level) + ":" +
                            std::to_string(variant) + ":" + std::to_string(seed) + ":" + std::to_string(tint);
    return shareState(key, [&](CreatureRecolorState& state) {
        state.materialClass = materialClass;
        state.level = level;
        state.variant = variant;
        state.seed = seed;
        state.tint = tint;
    });
}

// Applies a recolour message to a creature. False means the payload could not be read or its
// values were refused; true covers messages that were ignored or named an unknown creature. The
// creature id is read first, so a payload without one fails even outside a session.
bool CreatureRecolorRuntime::receive(Map* map, const std::string& payload)
{
    const std::optional<std::uint32_t> creatureId = corruptionpayloads::peekRecolorCreature(payload);
    if(!map || !creatureId)
        return false;
    // Outside a corruption session the server's recolours are accepted and ignored, whatever their kind.
    if(!map->isCorruptionRequested())
        return true;
    const auto command = corruptionpayloads::decodeCreatureRecolor(payload);
    if(!command)
        return false;
    using Command = corruptionpayloads::CreatureRecolorCommand;
    CreatureRecolorStatePtr state;
    try {
        switch(command->kind) {
        case Command::Clear:
            // The state stays null, which is what the creature is given to end its recolour.
            break;
        case Command::Palette:
        case Command::OutlinedPalette:
            state = preparePalette(command->looktype, command->colors, command->outline);
            break;
        case Command::Ramp:
        case Command::PartialRamp:
            state = prepareFilterState(command->colors, command->strength, command->outline, command->coverage,
                                       command->seed, command->kind == Command::PartialRamp);
            break;
        }
    } catch(const std::exception&) {
        // The prepare functions throw on values out of range; that ends here as a plain refusal,
        // and the creature keeps the state it had.
        return false;
    }
    // An unknown creature is no failure: the state stays registered for whoever asks for it next.
    if(const CreaturePtr creature = map->getCreatureById(command->creatureId))
        creature->setRecolorState(std::move(state));
    return true;
}

// --- Texture cache ---

TexturePtr CreatureRecolorRuntime::findTexture(const ThingType* appearance, bool secondSet, int animationPhase,
                                               std::uint64_t serial)
{
    // The appearance serves only as an address to compare and is not dereferenced.
    const CacheKey key{reinterpret_cast<std::uintptr_t>(appearance), secondSet, animationPhase, serial};
    std::lock_guard lock(m_mutex);
    const auto found = m_textures.find(key);
    if(found == m_textures.end()) {
        ++m_stats.misses;
        return nullptr;
    }
    ++m_stats.hits;
    // The list runs from least to most recently used. splice moves the node without invalidating
    // iterators, so the stored lruPosition stays good.
    if(std::next(found->second.lruPosition) != m_lru.end())
        m_lru.splice(m_lru.end(), m_lru, found->second.lruPosition);
    return found->second.texture;
}

// Takes an entry out of the map, the list and the byte total together; the caller holds the mutex.
// The texture moves to retired so that its last reference is not dropped under the lock. The list
// node goes before the map entry, which holds the iterator to it.
void CreatureRecolorRuntime::eraseTexture(std::map<CacheKey, Entry>::iterator entry, Retired& retired)
{
    retired.emplace_back(std::move(entry->second.texture), entry->second.material);
    m_bytes -= entry->second.bytes;
    m_lru.erase(entry->second.lruPosition);
    m_textures.erase(entry);
}

// Called after the mutex is released. Only material textures need the atlas step, as storeTexture
// makes no others eligible. Eligibility is switched off before the atlas copy is invalidated, and
// the id is read while the texture is still referenced.
void CreatureRecolorRuntime::retireTextures(Retired& retired)
{
    for(auto& [texture, material] : retired) {
        if(material && texture) {
            texture->setAtlasEligible(false);
            g_atlas.invalidateDeferred(texture->getUniqueId());
        }
    }
    retired.clear();
}

// Files a baked texture and evicts old ones to make room. Bakes are counted even when the texture
// turns out too large to keep. An entry already under the key is removed first, so its bytes do
// not count against the new one.
void CreatureRecolorRuntime::storeTexture(const ThingType* appearance, bool secondSet, int animationPhase,
                                          std::uint64_t serial, const TexturePtr& texture, std::uint64_t bytes,
                                          bool material)
{
    m_used = true;
    if(!texture)
        return;
    texture->setAtlasEligible(material);
    const CacheKey key{reinterpret_cast<std::uintptr_t>(appearance), secondSet, animationPhase, serial};
    Retired retired;
    {
        std::lock_guard lock(m_mutex);
        ++m_stats.bakes;
        if(material)
            ++m_stats.materialBakes;
        if(const auto cached = m_textures.find(key); cached != m_textures.end()) {
            ++m_stats.replacements;
            // The same material texture stored again keeps its atlas copy.
            if(material && cached->second.texture == texture && bytes <= CacheByteLimit)
                cached->second.material = false;
            eraseTexture(cached, retired);
        }
        if(bytes > CacheByteLimit) {
            ++m_stats.rejected;
            // A texture over the whole limit is never cached; retiring it takes back the
            // eligibility granted above.
            retired.emplace_back(texture, material);
        } else {
            // Evicts from the oldest end until both limits allow one more entry. The new texture
            // alone fits, so the loop ends with an empty cache at the latest.
            while(!m_textures.empty() && (bytes + m_bytes > CacheByteLimit || m_textures.size() >= CacheEntryLimit)) {
                ++m_stats.evictions;
                eraseTexture(m_textures.find(m_lru.front()), retired);
            }
            // The key goes into the list first so that std::prev(end) names its own node.
            m_lru.push_back(key);
            m_textures.emplace(key, Entry{texture, bytes, material, std::prev(m_lru.end())});
            m_bytes += bytes;
            m_stats.peakBytes = std::max(m_stats.peakBytes, m_bytes);
        }
    }
    retireTextures(retired);
}

// Needs the mutex held. Look type 0 matches no valid request, and the new generation stops an
// analysis already running from storing its result.
void CreatureRecolorRuntime::forgetAnalysis()
{
    m_analysisLooktype = 0;
    ++m_analysisGeneration;
}

void CreatureRecolorRuntime::invalidate(const ThingType* appearance)
{
    if(!m_used)
        return;
    const auto id = reinterpret_cast<std::uintptr_t>(appearance);
    Retired retired;
    {
        std::lock_guard lock(m_mutex);
        // The smallest possible key for this address starts the range, and its entries follow one
        // another because the address is compared first.
        for(auto it = m_textures.lower_bound(CacheKey{id, false, std::numeric_limits<int>::min(), 0});
            it != m_textures.end() && std::get<0>(it->first) == id;) {
            ++m_stats.invalidated;
            // The iterator advances before the entry it pointed to is erased.
            eraseTexture(it++, retired);
        }
        forgetAnalysis();
    }
    retireTextures(retired);
}

void CreatureRecolorRuntime::clear()
{
    Retired retired;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the loop, which empties the map.
        m_stats.invalidated += m_textures.size();
        while(!m_textures.empty())
            eraseTexture(m_textures.begin(), retired);
        // States still held elsewhere live on, but the next request for the same key creates a new
        // one.
        m_registry.clear();
        forgetAnalysis();
        m_analysis = CreatureRecolor::Analysis();
    }
    retireTextures(retired);
}

std::uint64_t CreatureRecolorRuntime::cachedBytes()
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void CreatureRecolorRuntime::resetCacheStats()
{
    std::lock_guard lock(m_mutex);
    m_stats = CacheStats();
    // Cached textures stay, so the peak restarts from the bytes held now and not from 0.
    m_stats.peakBytes = m_bytes;
}

CreatureRecolorRuntime::CacheStats CreatureRecolorRuntime::cacheStats()
{
    std::lock_guard lock(m_mutex);
    CacheStats stats = m_stats;
    // Size and entry count are taken from the cache itself, so a statistics reset cannot make them
    // wrong.
    stats.bytes = m_bytes;
    stats.entries = m_textures.size();
    return stats;
}

// --- Analysis ---

CreatureRecolor::Analysis CreatureRecolorRuntime::analyze(std::uint16_t looktype, int detail)
{
    m_used = true;
    const ThingType* outfit = g_things.isDatLoaded() ? outfitOf(looktype) : nullptr;
    if(!outfit)
        throw std::runtime_error("Load client assets before analyzing an outfit");
    // Clamped before the comparison, so two requests that clamp to the same detail share the
    // remembered result.
    const int clamped = CreatureRecolor::clampDetail(detail);
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        if(m_analysisLooktype == looktype && m_analysisDetail == clamped)
            return m_analysis;
        // Noted under the lock before the slow work, to be compared again afterwards.
        generation = m_analysisGeneration;
    }
    // Reading and classifying the sprites runs unlocked: bakes keep going meanwhile.
    CreatureRecolor::Analysis analysis = CreatureRecolor::analyze(outfit->getRecolorSprites(), clamped);
    std::lock_guard lock(m_mutex);
    // An appearance dropped meanwhile may have changed the sprites just read: answer, but do not memoise.
    if(generation == m_analysisGeneration) {
        m_analysis = analysis;
        m_analysisLooktype = looktype;
        m_analysisDetail = clamped;
    }
    return analysis;
}

// Produces the pair text preparePalette reads: changing 0000ff to 00ff00 adds "0000ff00ff00". The
// same pair limit applies here, so an oversized preset fails now and not when it is used.
std::string CreatureRecolorRuntime::compile(std::uint16_t looktype, int detail,
                                            const std::map<std::string, std::string>& groupColors,
                                            const std::map<std::string, std::string>& colorOverrides)
{
    const CreatureRecolor::ColorMap changes =
        CreatureRecolor::compile(analyze(looktype, detail), groupColors, colorOverrides);
    if(changes.size() > MaxPairs)
        throw std::runtime_error("This preset exceeds the 2048 changed-color limit");
    std::string text;
    text.reserve(changes.size() * PairLength);
    for(const auto& [source, target] : changes)
        text += hex(source, false) + hex(target, false);
    return text;
}
