#pragma once

#include <client/appearance/itemtype.h>
#include <client/appearance/thingtype.h>

#include <framework/core/filestream.h>
#include <framework/core/scheduledevent.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The catalogue of appearances and item types (g_things). It reads the appearance data file (whole, or in
// timed chunks spread over frames) and the item-type database, answers lookups by id, name, category and
// attribute, derives appearances from others, and every 2 s unloads the textures of appearances unused for a
// minute. A load builds a new catalogue and puts it in place only when it succeeded: a failed load leaves the
// previous one, and its loaded flag, as they were. Lookups hand out shared pointers and copies, never
// references into the tables. Logic thread only; the chunk steps and the collector are g_dispatcher events.
//
// Appearance data file: a 110-byte header (format word, signature, native version and flags, the count
// words of items, missiles, creatures and effects between filler words), then one entry per id with no
// separator: items from 100, then creatures, effects and missiles from 1, each up to its highest id. A
// format word beginning "WYN" marks the native mode, whose entries are ThingType::unserializeNative's and
// whose last entry must end the file.
class TiXmlElement;

class ThingTypeManager {
public:
    using ProgressCallback = std::function<void(int)>;
    using DoneCallback = std::function<void(bool, const std::string&)>;

    void init();
    void terminate();

    bool loadDat(const std::string& file);
    // Reads a chunk of entries per g_dispatcher event, sized to take 8 to 16 ms; onProgress gets each new
    // percentage (up to 95 while reading, 100 on success), onDone the result and the failure text. Either may
    // be empty.
    void loadDatAsync(const std::string& file, const ProgressCallback& onProgress, const DoneCallback& onDone);
    void loadKrb(const std::string& file);

    // --- Documents that adjust the catalogue after the main files (thingtypedocuments.cpp) ---

    // The items document: root "items", "item" elements naming server ids ("id": ids and ranges "a-b" separated
    // by ";", or "fromid"/"toid" lists of range bounds) with a "name" and key/value children (description,
    // categories). Needs the item-type database; a failure is logged with the file and line, and the item
    // types changed before it keep their changes.
    void loadXml(const std::string& file);
    // Applies one "item" element to one server id; 20001..20099 make a fresh item type for 1..99.
    void parseItemType(std::uint16_t serverId, const TiXmlElement* element);
    // A thing-override document: top-level "items", "creatures", "effects", "missiles", below them appearance
    // ids, below those the overrides. False (logged) on the first fault; what came before it stays applied.
    bool loadKrml(const std::string& file);
    // Applies every "*.xdat" file of "/data/things/xdat", creating the folder in the write directory when it is
    // missing.
    void autoLoadDatEdits();
    // One dat-edit file: category + 1 (u8), appearance id (u32), then one attribute list for that appearance.
    void loadDatEdit(const std::string& path);
    // Own phase durations for item ("cai.wy") and creature ("cac.wy") appearances: lines "id;d0;d1;...".
    void load_custom_animations_items();
    void load_custom_animations_creatures();
    // Both, when the last appearance load was classic.
    void reload_custom_animations();

    ThingTypePtr getThingType(std::uint16_t id, ThingCategory category) const;
    // A copy of the category's appearances, indexed by id; throws for a category above 3.
    std::vector<ThingTypePtr> getThingTypes(ThingCategory category) const;
    ItemTypePtr getItemType(std::uint16_t serverId) const;
    ItemTypePtr findItemTypeByClientId(std::uint16_t clientId) const;
    ItemTypePtr findItemTypeByName(const std::string& name) const;
    std::vector<ItemTypePtr> findItemTypesByName(const std::string& name) const;
    std::vector<ItemTypePtr> findItemTypesByString(const std::string& text) const;
    std::vector<ItemTypePtr> findItemTypeByCategory(ItemCategory category) const;
    std::vector<ThingTypePtr> findThingTypeByAttr(ThingAttr attr, ThingCategory category) const;

    void create_missile_from_item(std::uint16_t itemId, std::uint16_t missileId);
    void create_effect_from_item(std::uint16_t itemId, std::uint16_t effectId);
    void create_outfit_from_effect(std::uint16_t effectId, std::uint16_t outfitId);

    void addItemType(const ItemTypePtr& itemType);

    // One collector run; init schedules it every 2000 ms.
    void check();

    bool isDatLoaded() const { return m_datLoaded; }
    bool isKrbLoaded() const { return m_krbLoaded; }
    bool isLoadingAsync() const { return m_async.active; }
    bool isNativeDat() const { return m_native; }
    std::uint32_t getDatSignature() const { return m_datSignature; }
    int getSupportedDatFormatVersion() const;
    std::uint32_t getKrbMajorVersion() const { return m_krbMajorVersion; }
    std::uint32_t getKrbMinorVersion() const { return m_krbMinorVersion; }
    ThingTypePtr getNullThingType() const { return m_nullThingType; }
    // Raw lookups for the things' per-frame appearance queries: never null. Out of range, or before init, the
    // null appearance (a catalogue-independent empty one before init).
    ThingType* rawGetThingType(std::uint16_t id, ThingCategory category) const
    {
        if(category >= ThingInvalidCategory || id >= m_thingTypes[category].size() || !m_thingTypes[category][id])
            return rawGetNullThingType();
        return m_thingTypes[category][id].get();
    }
    ThingType* rawGetNullThingType() const;
    // The size of a category's list (ids below it are usable from 1); 0 for an invalid category.
    std::size_t getThingTypeCount(ThingCategory category) const;
    ItemTypePtr getNullItemType() const { return m_nullItemType; }
    // Server ids below it may have an item type.
    std::size_t getItemTypeCount() const { return m_itemTypes.size(); }
    // Grows whenever what an appearance says may have changed (a catalogue put in place or emptied, an
    // override, a dat edit, a derived appearance), so that what was read of appearances can be read again.
    std::uint32_t getGeneration() const { return m_generation; }

private:
    using ThingTypeTables = std::array<std::vector<ThingTypePtr>, ThingInvalidCategory>;

    // One appearance data file being read, kept apart from the catalogue in use until it is complete.
    struct DatLoad {
        FileStreamPtr stream;
        ThingTypeTables things;
        std::uint32_t signature = 0;
        bool native = false;
    };

    struct AsyncState {
        bool active = false;
        DatLoad load;
        std::string file;
        int category = ThingCategoryItem;
        // 0: the category has not been started.
        std::uint32_t id = 0;
        std::uint32_t total = 0;
        std::uint32_t read = 0;
        int lastPercent = -1;
        int budget = 250;
        ProgressCallback onProgress;
        DoneCallback onDone;
    };

    // Opens the file, checks the header and sizes the new tables; logs and gives false on failure.
    bool loadDatHeader(const std::string& file, DatLoad& load) const;
    void readEntry(DatLoad& load, ThingCategory category, std::uint32_t id) const;
    void finishDat(DatLoad& load);
    void loadDatProcessChunk();
    void loadDatResetAsyncState();
    // The dat edits and custom animations that follow a classic load.
    void applyClassicAdjustments();
    void loadCustomAnimations(const std::string& file, ThingCategory category);
    static std::uint32_t firstId(int category);

    ThingTypePtr thingAt(ThingCategory category, std::uint16_t id) const;
    bool hasSpritesFor(const ThingTypePtr& type, bool missile, bool exact) const;

    ThingTypeTables m_thingTypes;
    std::vector<ItemTypePtr> m_itemTypes;
    std::vector<ItemTypePtr> m_reverseItemTypes;
    ThingTypePtr m_nullThingType;
    ItemTypePtr m_nullItemType;
    bool m_datLoaded = false;
    bool m_krbLoaded = false;
    bool m_native = false;
    std::uint32_t m_datSignature = 0;
    std::uint32_t m_krbMajorVersion = 0;
    std::uint32_t m_krbMinorVersion = 0;
    std::uint32_t m_generation = 0;
    std::atomic<bool> m_stop{false};
    std::array<std::size_t, ThingInvalidCategory> m_collectorCursors{};
    ScheduledEventPtr m_collectorEvent;
    AsyncState m_async;
};

extern ThingTypeManager g_things;
