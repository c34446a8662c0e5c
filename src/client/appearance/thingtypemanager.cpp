/*
 * Holds the client's catalogue of thing types by category and client id, and of item types by
 * server and client id. A DAT load reads its header and entries into a separate DatLoad, either in
 * one go or in timed steps on the dispatcher, and finishDat then moves the result into the live
 * catalogue. Item types are likewise built aside and swapped in at the end. Empty slots share one
 * null object of each kind, so init must come before loading. Changes to the thing types raise a
 * generation counter, and a periodic check unloads textures that have been idle.
 */
#include <client/appearance/thingtypemanager.h>

#include <client/appearance/appearanceformat.h>
#include <client/appearance/recolortexturecache.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <algorithm>

ThingTypeManager g_things;

namespace {

constexpr std::uint32_t firstItemId = 100;
constexpr int collectorInterval = 2000;
// Applies to each category on its own, so a category of 1000 slots is gone through once in ten
// runs.
constexpr std::size_t collectorSlotsPerRun = 100;
constexpr std::int64_t textureIdleMillis = 60000;
constexpr int initialBudget = 250;
// Percent reported while entries are read; the last 5 belong to the finish.
constexpr int readingPercent = 95;
// The item-type database's root payload holds its versions and a reserved block up to this offset.
constexpr std::uint32_t krbRootPayloadSize = 148;

// The category's vector size from its count word; refused past the id limit.
std::uint32_t slotCount(std::uint64_t word, std::uint32_t factor)
{
    // The stored word is the last id multiplied by a factor: with a factor of 7, a word of 700
    // gives 101 slots, for ids 0 to 100. The sum is done in 64 bits, so the largest 32-bit word
    // does not wrap to zero slots.
    const std::uint64_t slots = word / factor + 1;
    // Refused here, before loadDatHeader allocates vectors of that size.
    if(slots > AppearanceFormat::MaxCategorySlots)
        stdext::throw_exception("DAT category exceeds the protocol ID limit");
    return static_cast<std::uint32_t>(slots);
}

// A failure to read entries, with how they were read: a file written for another protocol version or other
// features fails only somewhere in its entries, with a bare read error.
std::string readFailure(const std::string& what)
{
    return stdext::format("%s; read as %s, which a file written for another version or other features does not "
                          "match",
                          what, ThingType::readingRules());
}

}

void ThingTypeManager::init()
{
    // The null objects come first because the vectors below are filled with them.
    m_nullThingType = ThingTypePtr(new ThingType);
    m_nullItemType = ItemTypePtr(new ItemType);
    m_krbLoaded = false;
    m_datLoaded = false;
    m_datSignature = 0;
    m_native = false;
    m_stop = false;
    for(auto& things : m_thingTypes)
        things.assign(1, m_nullThingType);
    ++m_generation;
    m_collectorCursors.fill(0);
    m_itemTypes.assign(1, m_nullItemType);
    m_reverseItemTypes.clear();
    // A second init replaces the collector instead of running two.
    if(m_collectorEvent)
        m_collectorEvent->cancel();
    m_collectorEvent = g_dispatcher.cycleEvent([this] { check(); }, collectorInterval);
}

void ThingTypeManager::terminate()
{
    // The collector and queued steps hold a bare this. The stop flag and the cleared state make a
    // step that is already queued return at once, and the collector is cancelled below.
    m_stop = true;
    loadDatResetAsyncState();
    if(m_collectorEvent) {
        m_collectorEvent->cancel();
        m_collectorEvent = nullptr;
    }
    // With the vectors empty, thingAt answers nullptr for every id until init runs again.
    for(auto& things : m_thingTypes)
        things.clear();
    ++m_generation;
    m_itemTypes.clear();
    m_reverseItemTypes.clear();
    m_nullThingType = nullptr;
    m_nullItemType = nullptr;
}

int ThingTypeManager::getSupportedDatFormatVersion() const
{
    return static_cast<int>(AppearanceFormat::NativeFormatVersion);
}

std::uint32_t ThingTypeManager::firstId(int category)
{
    // Item ids start at 100 and the others at 1. The slots below still exist and hold the null
    // type, so an id can be used directly as an index.
    return category == ThingCategoryItem ? firstItemId : 1;
}

// Fills only the given load and leaves the live catalogue alone, so a bad header costs nothing but
// the recolor cache. On success the stream stands at the first entry.
bool ThingTypeManager::loadDatHeader(const std::string& file, DatLoad& load) const
{
    // Textures baked for the old appearances must not be found by new ones at the same addresses.
    if(g_recolorTextureCache)
        g_recolorTextureCache->clear();
    try {
        const std::string fileName = g_resources.guessFilePath(file, "dat");
        FileStreamPtr stream = g_resources.openFile(fileName);
        stream->cache();

        const std::uint32_t format = stream->getU32();
        load.signature = stream->getU32();
        const std::uint32_t version = stream->getU32();
        const std::uint32_t flags = stream->getU32();
        // The format word's first bytes in file order: "WYN", and "2" for the version we read.
        const bool native = (format & 0xFFFFFF) == ('W' | 'Y' << 8 | 'N' << 16);
        // The version and flags are checked for a native file only. Without the mark the same
        // words are read and ignored, and the file is taken as classic.
        if(native && (format >> 24 != '2' || version != AppearanceFormat::NativeFormatVersion || flags != 0))
            stdext::throw_exception("unsupported native DAT version or flags");
        load.native = native;

        // The counts come in the order items, missiles, creatures, effects, which is not the order
        // of the calls below, and the missile count is 16 bits wide. The skips are part of the
        // layout: changing one shifts every later read.
        const std::uint32_t items = slotCount(stream->getU32(), AppearanceFormat::ItemCountFactor);
        stream->skip(12);
        const std::uint32_t missiles = slotCount(stream->getU16(), AppearanceFormat::MissileCountFactor);
        stream->skip(20);
        const std::uint32_t creatures = slotCount(stream->getU32(), AppearanceFormat::CreatureCountFactor);
        stream->skip(20);
        const std::uint32_t effects = slotCount(stream->getU32(), AppearanceFormat::EffectCountFactor);
        stream->skip(1 + 20 + 3 + 4);

        // Each slot starts as the null type and not as an empty pointer, which lets code such as
        // findThingTypeByAttr go through a category without testing for null.
        load.things[ThingCategoryItem].assign(items, m_nullThingType);
        load.things[ThingCategoryCreature].assign(creatures, m_nullThingType);
        load.things[ThingCategoryEffect].assign(effects, m_nullThingType);
        load.things[ThingCategoryMissile].assign(missiles, m_nullThingType);
        load.stream = stream;
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to read dat header '%s': %s", file, e.what()));
        return false;
    }
}

// Entries are found by stream position alone, so calls must go through the categories in enum
// order and the ids upwards without a gap. The slot is set only after the entry has been read in
// full.
void ThingTypeManager::readEntry(DatLoad& load, ThingCategory category, std::uint32_t id) const
{
    ThingTypePtr type(new ThingType);
    const auto thingId = static_cast<std::uint16_t>(id);
    if(load.native)
        type->unserializeNative(thingId, category, load.stream);
    else
        type->unserialize(thingId, category, load.stream, false);
    load.things[category][id] = type;
}

// The point where a load becomes the live catalogue, shared by loadDat and the last asynchronous
// step.
void ThingTypeManager::finishDat(DatLoad& load)
{
    // A native file must be used up exactly. Testing this before the move below means that a
    // failure leaves the previous catalogue in place.
    if(load.native && load.stream->tell() != load.stream->size())
        stdext::throw_exception("trailing bytes in native DAT");
    m_thingTypes = std::move(load.things);
    ++m_generation;
    m_datSignature = load.signature;
    m_native = load.native;
    m_collectorCursors.fill(0);
    // Lets go of the stream and the emptied vectors before the adjustments run.
    load = DatLoad();
    if(!m_native)
        applyClassicAdjustments();
    m_datLoaded = true;
}

// Blocks until every entry is read. It refuses to run during an asynchronous load, and a read
// error leaves the old catalogue as it was.
bool ThingTypeManager::loadDat(const std::string& file)
{
    if(m_async.active)
        return false;
    m_stop = false;
    DatLoad load;
    if(!loadDatHeader(file, load))
        return false;
    try {
        for(int category = ThingCategoryItem; category < ThingInvalidCategory; ++category) {
            const auto& things = load.things[static_cast<std::size_t>(category)];
            const std::uint32_t slots = static_cast<std::uint32_t>(things.size());
            for(std::uint32_t id = firstId(category); id < slots; ++id)
                readEntry(load, static_cast<ThingCategory>(category), id);
        }
        finishDat(load);
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to read dat '%s': %s", file, readFailure(e.what())));
        return false;
    }
}

// The header is read within the call, the entries in later dispatcher steps. A refusal or a bad
// header therefore calls onDone before this returns, while other results arrive from a step.
void ThingTypeManager::loadDatAsync(const std::string& file, const ProgressCallback& onProgress,
                                    const DoneCallback& onDone)
{
    if(m_async.active) {
        if(onDone)
            onDone(false, "load already in progress");
        return;
    }
    m_stop = false;
    DatLoad load;
    if(!loadDatHeader(file, load)) {
        if(onDone)
            onDone(false, stdext::format("failed to read dat header from '%s'", file));
        return;
    }
    std::uint32_t total = 0;
    for(int category = ThingCategoryItem; category < ThingInvalidCategory; ++category) {
        const auto slots = static_cast<std::uint32_t>(load.things[static_cast<std::size_t>(category)].size());
        // A category may have fewer slots than its first id: 51 item slots against a first id of
        // 100 must count as 0, not wrap around to a huge unsigned total.
        total += slots > firstId(category) ? slots - firstId(category) : 0;
    }
    m_async = AsyncState();
    m_async.active = true;
    m_async.load = std::move(load);
    m_async.file = file;
    m_async.total = total;
    m_async.onProgress = onProgress;
    m_async.onDone = onDone;
    g_dispatcher.addEvent([this] { loadDatProcessChunk(); });
}

// One step of the load: it reads up to the budget of entries, reports progress, and then either
// queues the next step or finishes. Category and id are kept in m_async, so each step resumes
// where the last one stopped.
void ThingTypeManager::loadDatProcessChunk()
{
    if(m_stop || !m_async.active || !m_async.load.stream)
        return;
    AsyncState& state = m_async;
    const std::int64_t start = stdext::millis();
    int stepCount = 0;
    std::string error;
    try {
        while(stepCount < state.budget && state.category < ThingInvalidCategory) {
            const auto& things = state.load.things[static_cast<std::size_t>(state.category)];
            // An id of 0 marks a category that has not been started, since no entry has that id.
            if(state.id == 0)
                state.id = firstId(state.category);
            if(state.id >= things.size()) {
                state.id = 0;
                ++state.category;
                continue;
            }
            readEntry(state.load, static_cast<ThingCategory>(state.category), state.id);
            // Advanced only after the entry was read, so that on an exception the message below
            // names the entry that failed.
            ++state.id;
            ++stepCount;
            ++state.read;
        }
    } catch(const std::exception& e) {
        error = stdext::format("unserialize failed at category=%d id=%d: %s", state.category, state.id,
                               readFailure(e.what()));
        g_logger.error(stdext::format("[loadDatAsync] %s", error));
        // Taken out before the reset, which would destroy it. The reset comes before the call so
        // that the callback finds no active load and may start another one.
        const DoneCallback onDone = std::move(state.onDone);
        loadDatResetAsyncState();
        if(onDone)
            onDone(false, error);
        return;
    }
    // Skip past categories that the last entry of the step finished.
    while(state.category < ThingInvalidCategory &&
          std::max(state.id, firstId(state.category)) >=
              state.load.things[static_cast<std::size_t>(state.category)].size()) {
        // Without this, a load whose last entry used up the budget would need one more step with
        // nothing to read before it could finish.
        state.id = 0;
        ++state.category;
    }

    // Steers a step towards 8 to 16 ms. A faster one raises the budget by half, 250 to 375, with
    // 2000 as the ceiling; a slower one cuts it to 70 percent, 250 to 175, with 50 as the floor.
    // The floor applies from 72 down, as 72 * 7 is 504, while 73 still gives 51.
    const std::int64_t took = stdext::millis() - start;
    if(took < 8)
        state.budget = state.budget * 3 < 4000 ? state.budget * 3 / 2 : 2000;
    else if(took > 16)
        state.budget = state.budget * 7 >= 510 ? state.budget * 7 / 10 : 50;

    // The product is taken in 64 bits so that it cannot overflow. With 500 of 1000 entries read
    // this gives 47, and a file without entries goes straight to 95.
    const int percent =
        state.total > 0 ? static_cast<int>(std::uint64_t(state.read) * readingPercent / state.total) : readingPercent;
    // Steps that do not move the whole percentage make no call.
    if(percent != state.lastPercent) {
        state.lastPercent = percent;
        if(state.onProgress)
            state.onProgress(percent);
    }
    // A progress callback may have ended the load (terminate from Lua).
    if(!state.active || m_stop)
        return;
    if(state.category < ThingInvalidCategory) {
        g_dispatcher.addEvent([this] { loadDatProcessChunk(); });
        return;
    }

    bool ok = true;
    try {
        // The state is still active here, so a loadDat started from within the adjustments would
        // be refused.
        finishDat(state.load);
    } catch(const std::exception& e) {
        ok = false;
        error = e.what();
        g_logger.error(stdext::format("[loadDatAsync] %s", error));
    }
    // Both callbacks are moved out because the reset clears the state that holds them. When they
    // run, the new catalogue is live and another load may be started.
    const ProgressCallback onProgress = std::move(state.onProgress);
    const DoneCallback onDone = std::move(state.onDone);
    loadDatResetAsyncState();
    if(ok && onProgress)
        onProgress(100);
    if(onDone)
        onDone(ok, error);
}

// Drops the stream, the partly filled vectors and the callbacks together, and leaves the state
// inactive. Callers that still need a callback must take it out first.
void ThingTypeManager::loadDatResetAsyncState()
{
    m_async = AsyncState();
    m_async.budget = initialBudget;
}

ThingTypePtr ThingTypeManager::thingAt(ThingCategory category, std::uint16_t id) const
{
    // The category is tested first because it indexes the array. nullptr means out of range only;
    // an empty slot within range gives the null type.
    if(category >= ThingInvalidCategory || id >= m_thingTypes[category].size())
        return nullptr;
    return m_thingTypes[category][id];
}

ThingType* ThingTypeManager::rawGetNullThingType() const
{
    // Gives callers a valid pointer even before init and after terminate, when the shared null
    // type does not exist.
    static ThingType empty;
    return m_nullThingType ? m_nullThingType.get() : &empty;
}

std::size_t ThingTypeManager::getThingTypeCount(ThingCategory category) const
{
    return category < ThingInvalidCategory ? m_thingTypes[category].size() : 0;
}

ThingTypePtr ThingTypeManager::getThingType(std::uint16_t id, ThingCategory category) const
{
    // Only an id out of range is logged. An empty slot returns the null type without a message, so
    // callers still have to test isNull.
    if(ThingTypePtr type = thingAt(category, id))
        return type;
    g_logger.error(stdext::format("invalid thing type client id %d in category %d", id, category));
    return m_nullThingType;
}

std::vector<ThingTypePtr> ThingTypeManager::getThingTypes(ThingCategory category) const
{
    // Throws on a bad category, unlike findThingTypeByAttr, which returns an empty list. The
    // result is a copy of the pointers, so later replacements in the catalogue do not show in it.
    if(category >= ThingInvalidCategory)
        stdext::throw_exception(stdext::format("invalid thing type category %d", category));
    return m_thingTypes[category];
}

ItemTypePtr ThingTypeManager::getItemType(std::uint16_t serverId) const
{
    if(serverId < m_itemTypes.size() && m_itemTypes[serverId] && m_itemTypes[serverId] != m_nullItemType)
        return m_itemTypes[serverId];
    g_logger.error(stdext::format("invalid thing type, server id: %d", serverId));
    return m_nullItemType;
}

ItemTypePtr ThingTypeManager::findItemTypeByClientId(std::uint16_t clientId) const
{
    // A miss here is not logged, unlike in getItemType. The empty-pointer test is needed because
    // loadKrb leaves such gaps when it grows this table.
    if(clientId == 0 || clientId >= m_reverseItemTypes.size() || !m_reverseItemTypes[clientId])
        return m_nullItemType;
    return m_reverseItemTypes[clientId];
}

ItemTypePtr ThingTypeManager::findItemTypeByName(const std::string& name) const
{
    // The table is in order of server id, so among equal names the lowest id is returned.
    for(const ItemTypePtr& type : m_itemTypes)
        if(type && type->getName() == name)
            return type;
    return m_nullItemType;
}

std::vector<ItemTypePtr> ThingTypeManager::findItemTypesByName(const std::string& name) const
{
    std::vector<ItemTypePtr> found;
    for(const ItemTypePtr& type : m_itemTypes)
        if(type && type->getName() == name)
            found.push_back(type);
    return found;
}

std::vector<ItemTypePtr> ThingTypeManager::findItemTypesByString(const std::string& text) const
{
    std::vector<ItemTypePtr> found;
    // The search is case-sensitive, and an empty text matches every slot that holds a pointer, the
    // shared null item type included.
    for(const ItemTypePtr& type : m_itemTypes)
        if(type && type->getName().find(text) != std::string::npos)
            found.push_back(type);
    return found;
}

std::vector<ItemTypePtr> ThingTypeManager::findItemTypeByCategory(ItemCategory category) const
{
    std::vector<ItemTypePtr> found;
    for(const ItemTypePtr& type : m_itemTypes)
        if(type && type->getCategory() == category)
            found.push_back(type);
    return found;
}

std::vector<ThingTypePtr> ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category) const
{
    std::vector<ThingTypePtr> found;
    if(category >= ThingInvalidCategory)
        return found;
    for(const ThingTypePtr& type : m_thingTypes[category])
        if(type->hasAttr(attr))
            found.push_back(type);
    return found;
}

// Tells whether a type has enough sprite indexes for a conversion. A missile takes a single frame,
// so only width times height counts: a 2 by 2 item with 1 layer, patterns of 4, 1 and 1 and 3
// phases needs 4 sprites as a missile and 48 as an effect.
bool ThingTypeManager::hasSpritesFor(const ThingTypePtr& type, bool missile, bool exact) const
{
    // Negative sizes are raised to 0, as they would otherwise become huge unsigned numbers.
    std::uint64_t needed = static_cast<std::uint64_t>(std::max(type->getWidth(), 0)) * std::max(type->getHeight(), 0);
    if(!missile)
        needed *= static_cast<std::uint64_t>(std::max(type->getLayers(), 0)) * std::max(type->getNumPatternX(), 0) *
                  std::max(type->getNumPatternY(), 0) * std::max(type->getNumPatternZ(), 0) *
                  std::max(type->getAnimationPhases(), 0);
    const std::size_t have = type->get_sprites_indexes().size();
    if(have == 0)
        return needed == 0;
    return exact ? have == needed : have >= needed;
}

void ThingTypeManager::create_missile_from_item(std::uint16_t itemId, std::uint16_t missileId)
{
    const ThingTypePtr item = thingAt(ThingCategoryItem, itemId);
    const ThingTypePtr target = thingAt(ThingCategoryMissile, missileId);
    // Both slots must hold a type with the id asked for, which keeps a conversion from using or
    // replacing a slot that was not filled for that id.
    if(!item || !target || item->getId() != itemId || target->getId() != missileId || !hasSpritesFor(item, true, false))
        return;
    ThingTypePtr missile(new ThingType);
    missile->create_missile_from_item(item.get(), missileId);
    // The slot gets a new object and the old one is not changed, so code that still holds the old
    // pointer keeps the old look.
    m_thingTypes[ThingCategoryMissile][missileId] = missile;
    ++m_generation;
}

void ThingTypeManager::create_effect_from_item(std::uint16_t itemId, std::uint16_t effectId)
{
    const ThingTypePtr item = thingAt(ThingCategoryItem, itemId);
    const ThingTypePtr target = thingAt(ThingCategoryEffect, effectId);
    // An effect uses all layers, patterns and phases, so the full sprite count is required, though
    // extra sprites are accepted.
    if(!item || !target || item->getId() != itemId || target->getId() != effectId || !hasSpritesFor(item, false, false))
        return;
    ThingTypePtr effect(new ThingType);
    effect->create_effect_from_item(item.get(), effectId);
    m_thingTypes[ThingCategoryEffect][effectId] = effect;
    ++m_generation;
}

void ThingTypeManager::create_outfit_from_effect(std::uint16_t effectId, std::uint16_t outfitId)
{
    const ThingTypePtr effect = thingAt(ThingCategoryEffect, effectId);
    const ThingTypePtr target = thingAt(ThingCategoryCreature, outfitId);
    // Stricter than the item conversions: the effect's sprite count has to match exactly.
    if(!effect || !target || effect->getId() != effectId || target->getId() != outfitId ||
       !hasSpritesFor(effect, false, true))
        return;
    // The cache goes by address, so entries of the outgoing type are dropped while target still
    // keeps it alive. Later, a new type at the same address could find them.
    if(g_recolorTextureCache)
        g_recolorTextureCache->invalidate(target.get());
    ThingTypePtr outfit(new ThingType);
    outfit->create_outfit_from_effect(effect.get(), outfitId);
    m_thingTypes[ThingCategoryCreature][outfitId] = outfit;
    ++m_generation;
}

void ThingTypeManager::addItemType(const ItemTypePtr& itemType)
{
    const std::uint16_t serverId = itemType->getServerId();
    // Grows the table up to the new id and fills the gap with the null item type. An existing
    // entry is replaced.
    if(serverId >= m_itemTypes.size())
        m_itemTypes.resize(serverId + 1u, m_nullItemType);
    m_itemTypes[serverId] = itemType;
}

// Everything is built in local tables and moved into the members at the end, so a file that fails
// halfway leaves the previous item types in use.
void ThingTypeManager::loadKrb(const std::string& file)
{
    try {
        FileStreamPtr stream = g_resources.openFile(file);
        stream->cache();
        if(stream->getU32() != 0)
            stdext::throw_exception("invalid krb file");
        const BinaryTreePtr root = stream->getBinaryTree();
        if(root->getU32() != 0)
            stdext::throw_exception("invalid krb file");
        root->skip(4);
        const std::uint32_t majorVersion = root->getU32();
        const std::uint32_t minorVersion = root->getU32();
        root->seek(krbRootPayloadSize);

        const std::vector<BinaryTreePtr> records = root->getChildren();
        std::vector<ItemTypePtr> byServerId(records.size() + 1, m_nullItemType);
        std::vector<ItemTypePtr> byClientId(records.size() + 1, m_nullItemType);
        const auto store = [&](const ItemTypePtr& type) {
            const std::uint16_t serverId = type->getServerId();
            if(serverId >= byServerId.size())
                byServerId.resize(serverId + 1u, m_nullItemType);
            byServerId[serverId] = type;
        };
        // Server ids come in ascending order; a skip above the reserved ids gets placeholders, which never take
        // the place of a record.
        std::uint16_t previousServerId = 0;
        for(const BinaryTreePtr& record : records) {
            ItemTypePtr type(new ItemType);
            type->unserialize(record);
            const std::uint16_t serverId = type->getServerId();
            // After 100, a record with id 105 makes placeholders for 101 to 104. Nothing is filled
            // while the previous id is below 100, which leaves those slots for the reserved item
            // types.
            if(previousServerId >= firstItemId && serverId > previousServerId + 1) {
                for(std::uint32_t gap = previousServerId + 1u; gap < serverId; ++gap)
                    if(gap >= byServerId.size() || byServerId[gap] == m_nullItemType)
                        store(ItemType::makePlaceholder(static_cast<std::uint16_t>(gap)));
            }
            previousServerId = serverId;
            store(type);
            const std::uint16_t clientId = type->getClientId();
            // The slots added here are empty pointers, which findItemTypeByClientId allows for.
            // When two records share a client id, the later one is found.
            if(clientId >= byClientId.size())
                byClientId.resize(clientId + 1u);
            byClientId[clientId] = type;
        }

        // The first N + 1 slots are the old table's cut to size: what no record of this load took keeps its item
        // type, among them those the items document made for reserved ids.
        const std::size_t kept = std::min(m_itemTypes.size(), records.size() + 1);
        // With 500 records only slots 0 to 500 are looked at: an old item type in slot 5 is
        // carried over if no record took it, while one in slot 700 is not.
        for(std::size_t serverId = 0; serverId < kept; ++serverId)
            if(byServerId[serverId] == m_nullItemType)
                byServerId[serverId] = m_itemTypes[serverId];
        m_itemTypes = std::move(byServerId);
        m_reverseItemTypes = std::move(byClientId);
        m_krbMajorVersion = majorVersion;
        m_krbMinorVersion = minorVersion;
        m_krbLoaded = true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (KRB file): %s", file, e.what()));
    }
}

void ThingTypeManager::check()
{
    const std::int64_t now = g_clock.millis();
    const auto collect = [now](const ThingTypePtr& type) {
        // The null type is left out, and so are types without textures. The rest are unloaded once
        // they have gone unused for more than 60 seconds.
        if(type && !type->isNull() && type->hasTextures() && now - type->getLastUse() > textureIdleMillis)
            type->unloadTextures();
    };
    for(std::size_t category = 0; category < m_thingTypes.size(); ++category) {
        const auto& things = m_thingTypes[category];
        std::size_t& cursor = m_collectorCursors[category];
        // Covers a category that has become shorter than its cursor, and an empty one, for which
        // the loop below then does nothing.
        if(cursor >= things.size())
            cursor = 0;
        // A category of 250 slots is covered as 0 to 99, 100 to 199 and 200 to 249, after which
        // the cursor returns to 0.
        const std::size_t end = std::min(things.size(), cursor + collectorSlotsPerRun);
        for(std::size_t i = cursor; i < end; ++i) {
            collect(things[i]);
            // The walking group is a type of its own with its own textures and last use, and it is
            // not reached through a slot here. collect accepts a null one.
            if(things[i])
                collect(things[i]->getWalkingGroup());
        }
        cursor = end >= things.size() ? 0 : end;
    }
}
