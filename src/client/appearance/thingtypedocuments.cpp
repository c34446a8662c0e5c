// The documents that adjust the catalogue after the main files: the items document, thing overrides, dat edits
// and custom animations.
#include <client/appearance/thingtypemanager.h>

#include <client/appearance/xmldata.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/document/krmlexception.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <tinyxml.h>

#include <array>
#include <optional>
#include <utility>

namespace {

// Server ids 20001 to 20099 stand for the item types 1 to 99: parseItemType subtracts the base, so
// 20005 fills slot 5.
constexpr std::uint16_t firstReservedServerId = 20001;
constexpr std::uint16_t lastReservedServerId = 20099;
constexpr std::uint16_t reservedServerIdBase = 20000;
const std::string datEditFolder = "/data/things/xdat";

// The presence of one of these keys decides the category; its value is not read. The keys are
// compared after lower-casing, so entries here must be lower case.
const std::array<std::pair<const char*, ItemCategory>, 4> categoryKeys{{
    {"weapontype", ItemCategoryWeapon},
    {"ammotype", ItemCategoryAmmunition},
    {"armor", ItemCategoryArmor},
    {"charges", ItemCategoryCharges},
}};

// Consulted only for the key "type", against its lower-cased value. A value that is not listed
// leaves the category as it was.
const std::array<std::pair<const char*, ItemCategory>, 4> typeValues{{
    {"teleport", ItemCategoryTeleport},
    {"magicfield", ItemCategoryMagicField},
    {"key", ItemCategoryKey},
    {"door", ItemCategoryDoor},
}};

const std::array<std::pair<const char*, ThingCategory>, 4> krmlCategories{{
    {"items", ThingCategoryItem},
    {"creatures", ThingCategoryCreature},
    {"effects", ThingCategoryEffect},
    {"missiles", ThingCategoryMissile},
}};

// Returns nullopt for a name that is not in the table, so callers can tell a miss from the first
// enumerator.
template <typename T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<const char*, T>, N>& table, const std::string& name)
{
    for(const auto& [text, value] : table)
        if(name == text)
            return value;
    return std::nullopt;
}

// The id attribute's leading number when it is a usable server id (1..65535).
std::optional<std::uint16_t> leadingServerId(const std::string& text)
{
    // loadXml uses the result only as a yes or no: it chooses between the id attribute and the
    // fromid/toid pair. Text after the number is ignored, so "100-103;200" gives 100 and "abc"
    // gives nullopt.
    std::size_t i = 0;
    while(i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    std::uint32_t value = 0;
    bool digits = false;
    for(; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Checked after each digit, so the value is at most 65535 before it is multiplied and a
        // long run of digits cannot overflow 32 bits.
        if(value > 0xFFFF)
            return std::nullopt;
    }
    if(!digits || value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}

// Needs a successful loadKrb first, since ordinary ids are looked up among the item types it made.
// Failures are logged and not passed on, and item types changed before the failing element keep
// their changes.
void ThingTypeManager::loadXml(const std::string& file)
{
    try {
        if(!m_krbLoaded)
            stdext::throw_exception("KRB must be loaded before XML");
        const std::string text = g_resources.readFileContents(file);
        TiXmlDocument document;
        std::string error;
        int line = 0;
        if(!xmldata::parse(document, text, error, line))
            stdext::throw_exception(stdext::format("failed to parse '%s': '%s' at line %d", file, error, line));
        const TiXmlElement* root = document.FirstChildElement();
        if(!root || root->ValueStr() != "items")
            stdext::throw_exception(stdext::format("invalid root tag name at line %d", root ? root->Row() : 0));

        for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
            if(element->ValueStr() != "item")
                continue;
            // Bounds are read as u16 ids; the loops run wider so that a range ending at 65535 ends.
            const auto applyRange = [&](int from, int to) {
                // Both ends are included, and a range whose first id is above its last does
                // nothing. The casts wrap, so a bound of 65537 is taken as 1.
                for(std::uint32_t id = static_cast<std::uint16_t>(from); id <= static_cast<std::uint16_t>(to); ++id)
                    parseItemType(static_cast<std::uint16_t>(id), element);
            };
            try {
                const std::string ids = xmldata::textAttribute(element, "id");
                if(leadingServerId(ids)) {
                    // Pieces are split at ";" and each piece at "-": "100-103;200" applies the
                    // element to 100, 101, 102, 103 and then 200.
                    for(const std::string& piece : stdext::split(ids, ";")) {
                        const std::vector<int> bounds = stdext::split<int>(piece, "-");
                        if(bounds.size() >= 2)
                            applyRange(bounds[0], bounds[1]);
                        else
                            applyRange(bounds[0], bounds[0]);
                    }
                    continue;
                }
                // Without a usable id attribute the two lists are paired by position: fromid
                // "10;20" with toid "12;25" covers 10 to 12 and 20 to 25. Lists of different
                // lengths are skipped without a message, as is a list that starts with 0.
                const std::vector<int> from = stdext::split<int>(xmldata::textAttribute(element, "fromid"), ";");
                const std::vector<int> to = stdext::split<int>(xmldata::textAttribute(element, "toid"), ";");
                if(from.empty() || from[0] == 0 || from.size() != to.size())
                    continue;
                for(std::size_t i = 0; i < from.size(); ++i)
                    applyRange(from[i], to[i]);
            } catch(const stdext::exception& e) {
                // Adds the element's row and passes the error on to the outer handler, so one bad
                // element ends the whole document, not just itself.
                stdext::throw_exception(stdext::format("%s at line %d", e.what(), element->Row()));
            }
        }
        g_logger.debug("items.xml read successfully.");
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (XML file): %s", file, e.what()));
    }
}

// Called once for each id in a range with the same element. Ordinary ids change the existing item
// type in place; reserved ids get a new object on each call, which replaces what the slot held.
void ThingTypeManager::parseItemType(std::uint16_t serverId, const TiXmlElement* element)
{
    ItemTypePtr type;
    if(serverId >= firstReservedServerId && serverId <= lastReservedServerId) {
        type = ItemTypePtr(new ItemType);
        type->setServerId(serverId - reservedServerIdBase);
        addItemType(type);
    } else {
        type = getItemType(serverId);
        // getItemType has already logged the miss. The null item type is shared by the empty
        // slots, so going on would put this element's name and category on all of them.
        if(type == m_nullItemType)
            return;
    }
    type->setName(xmldata::textAttribute(element, "name"));

    // Children are applied in document order, so when several of them set a category the last one
    // wins.
    for(const TiXmlElement* attribute = element->FirstChildElement(); attribute;
        attribute = attribute->NextSiblingElement()) {
        std::string key = xmldata::textAttribute(attribute, "key");
        stdext::tolower(key);
        if(key.empty())
            continue;
        if(key == "description") {
            type->setDesc(xmldata::textAttribute(attribute, "value"));
        } else if(const auto category = lookup(categoryKeys, key)) {
            type->setCategory(*category);
        } else if(key == "type") {
            std::string value = xmldata::textAttribute(attribute, "value");
            stdext::tolower(value);
            if(const auto typed = lookup(typeValues, value))
                type->setCategory(*typed);
        }
    }
}

// The document has two levels: category tags, and below them nodes whose tag is the client id.
// Edits are made in place as nodes are read, so when this returns false the things before the bad
// node stay changed.
bool ThingTypeManager::loadKrml(const std::string& file)
{
    const std::string name = g_resources.resolvePath(g_resources.guessFilePath(file, "krml"));
    try {
        const KRMLDocumentPtr document = KRMLDocument::parse(name, true);
        for(const KRMLNodePtr& categoryNode : document->children()) {
            const auto category = lookup(krmlCategories, categoryNode->tag());
            if(!category)
                throw KRMLException(categoryNode, "not a valid thing category");
            for(const KRMLNodePtr& thingNode : categoryNode->children()) {
                const auto id = stdext::safe_cast<std::uint16_t>(thingNode->tag());
                const ThingTypePtr type = getThingType(id, *category);
                // getThingType answers an unknown id with the shared null type, and writing to
                // that would alter the empty slots of all categories.
                if(!type || type->isNull())
                    throw KRMLException(thingNode, "thing not found");
                // Raised before the change, so an edit that fails halfway still counts as one.
                ++m_generation;
                type->unserializeKrml(thingNode);
            }
        }
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to read dat krml '%s': %s'", name, e.what()));
        return false;
    }
}

void ThingTypeManager::autoLoadDatEdits()
{
    // The folder where a player puts dat edits is made in the write directory, which is searched too: the work
    // directory is the client's own and is never written to. Without a write directory nothing is made.
    const std::string writeDir = g_resources.getCurrentWriteDir();
    if(!g_resources.directoryExists(datEditFolder + "/") && !writeDir.empty()) {
        try {
            // The leading slash is cut off because the folder is made relative to the write
            // directory. A failure is only logged, and the listing below still runs.
            g_resources.makeDir(datEditFolder.substr(1));
        } catch(const std::exception& e) {
            g_logger.error(
                stdext::format("Failed to create '%s' in '%s': %s", datEditFolder.substr(1), writeDir, e.what()));
        }
    }
    // Edits are applied in the order of the listing, so two files for the same thing are applied
    // one on top of the other.
    for(const std::string& name : g_resources.listDirectoryFiles(datEditFolder))
        if(g_resources.isFileType(name, "xdat"))
            loadDatEdit(datEditFolder + "/" + name);
}

// A dat edit holds a category byte, a 32-bit id and then the data for one thing, which
// unserialize_3 reads from the same stream. The thing type in the catalogue is changed in place,
// so edits belong after the catalogue has been replaced.
void ThingTypeManager::loadDatEdit(const std::string& path)
{
    try {
        const FileStreamPtr stream = g_resources.openFile(path);
        const std::uint8_t categoryByte = stream->getU8();
        const std::uint32_t id = stream->getU32();
        // The byte is the category's value plus one, so 1 means value 0 and ThingInvalidCategory
        // itself is still allowed here. Zero is refused before the subtraction below.
        if(categoryByte < 1 || categoryByte > ThingInvalidCategory)
            return;
        const auto category = static_cast<ThingCategory>(categoryByte - 1);
        // Compared at its full 32 bits, before the cast to 16 bits further down, so that an id of
        // 65636 past the end is refused and not taken for 100.
        if(id >= m_thingTypes[category].size())
            return;
        const ThingTypePtr& type = m_thingTypes[category][id];
        // Empty slots share the null type; reading an edit into it would change all of them.
        if(!type || type == m_nullThingType)
            return;
        ++m_generation;
        type->unserialize_3(static_cast<std::uint16_t>(id), category, stream);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to loadDatEdit (A) '%s': %s'", path, e.what()));
    }
}

void ThingTypeManager::load_custom_animations_items()
{
    loadCustomAnimations("cai.wy", ThingCategoryItem);
}

void ThingTypeManager::load_custom_animations_creatures()
{
    loadCustomAnimations("cac.wy", ThingCategoryCreature);
}

// Each line is an id followed by one field per animation phase, separated by ";". A line that does
// not fit its thing is skipped without a message, and the rest are still applied.
void ThingTypeManager::loadCustomAnimations(const std::string& file, ThingCategory category)
{
    std::string text;
    try {
        text = g_resources.readFileContents(file, false, true);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load %s -> %s", file, e.what()));
        return;
    }
    for(const std::string& line : stdext::explodeString(text, "\n", true)) {
        const std::vector<std::string> pieces = stdext::explodeString(line, ";", true);
        const auto id = static_cast<std::uint16_t>(xmldata::readInt(pieces[0]));
        const ThingTypePtr type = thingAt(category, id);
        // Zero stands in when the id is out of range, so that the type is not dereferenced before
        // the test below.
        const auto phases = static_cast<std::size_t>(type ? type->getAnimationPhases() : 0);
        // The count must match exactly: a thing with 4 phases needs 5 pieces, the id and 4 fields.
        // Comparing the id as well keeps a line from landing on a slot whose type was not read for
        // it.
        if(!type || type == m_nullThingType || type->getId() != id || pieces.size() - 1 != phases)
            continue;
        AnimatorPtr animator(new Animator);
        // The whole line goes in, id included, so the animator does its own splitting. A repeated
        // id gets a new animator each time and the last line wins.
        animator->unserialize(line, static_cast<int>(phases));
        type->setAnimator(animator);
    }
}

void ThingTypeManager::reload_custom_animations()
{
    // Keeps the same rule as finishDat, which applies custom animations to a classic catalogue
    // only.
    if(m_native)
        return;
    load_custom_animations_items();
    load_custom_animations_creatures();
}

// finishDat calls this once the new catalogue is in place, since the steps write straight into it.
// Dat edits go first so that the animation lines are checked against the phases the edited things
// have.
void ThingTypeManager::applyClassicAdjustments()
{
    autoLoadDatEdits();
    load_custom_animations_items();
    load_custom_animations_creatures();
}
