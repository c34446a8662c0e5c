/*
 * Reads aura definitions from XML into a map by id and serves lookups from it. load_file parses
 * the text, turns each child of the root into an Aura through readAura, and swaps the finished map
 * in only after everything has succeeded. If a load had already succeeded before, it then calls
 * the reload hook so that worn auras can be renewed. Lookups hand out the shared definitions, so
 * asking for a looktype or colour by id also moves that definition's cycle.
 */
#include <client/appearance/auramanager.h>

#include <client/appearance/thingtypemanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <tinyxml.h>

#include <vector>

AuraManager g_auras;
AuraReloadHook g_auraReloadHook = nullptr;

namespace {

// Splits on semicolons and keeps the order of the pieces, which is the order in which the cycle
// shows them.
std::vector<std::int32_t> readList(const std::string& text)
{
    std::vector<std::int32_t> values;
    for(const std::string& piece : stdext::explodeString(text, ";", true))
        values.push_back(xmldata::readInt(piece, true));
    return values;
}

// Keeps 2 to 4 as they are; every other value, such as 0 or 5, falls back to the offset table.
AuraStrategy readStrategy(std::int32_t value)
{
    return value >= AuraStrategyCenterX && value <= AuraStrategyCenter ? static_cast<AuraStrategy>(value)
                                                                       : AuraStrategyTable;
}

// One aura element; null when it names neither a looktype nor a usable looktype list.
AuraPtr readAura(const TiXmlElement* element)
{
    const std::int32_t id = xmldata::intAttribute(element, "id");
    const std::int32_t looktype = xmldata::intAttribute(element, "looktype");
    const std::int32_t frameSpeed = xmldata::intAttribute(element, "frame_speed");
    const std::int32_t fromEffect = xmldata::intAttribute(element, "from_effect");
    const std::int32_t rainbowSpeed = xmldata::intAttribute(element, "rainbow_speed");
    const std::int32_t recolorSpeed = xmldata::intAttribute(element, "recolor_speed");
    const AuraStrategy strategy = readStrategy(xmldata::intAttribute(element, "strategy"));
    const bool dynamic = xmldata::intAttribute(element, "dynamic") == 1;
    const std::string looktypes = xmldata::textAttribute(element, "looktypes");
    const std::string colors = xmldata::textAttribute(element, "color_rotation");

    xmldata::OffsetTable offsets;
    for(const TiXmlElement* entry = element->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const std::int32_t creatureLooktype = xmldata::intAttribute(entry, "looktype");
        // Entries with a negative looktype are dropped. Two entries for the same looktype write
        // into the same table slot.
        if(creatureLooktype >= 0)
            xmldata::readDirectionOffsets(entry, offsets[creatureLooktype]);
    }

    // A colour list counts only with a positive speed; otherwise the aura is built without
    // colours.
    const bool colored = !colors.empty() && recolorSpeed > 0;
    // A single looktype takes precedence: when it is at least 1, the looktype list and its speed
    // are ignored.
    if(looktype >= 1) {
        if(colored)
            return AuraPtr(
                new Aura(id, looktype, frameSpeed, readList(colors), recolorSpeed, offsets, strategy, dynamic));
        // This changes g_things while the file is still being read, before the new definitions
        // replace the old ones. It is reached only for a single looktype without a colour
        // rotation.
        if(fromEffect > 0)
            g_things.create_outfit_from_effect(static_cast<std::uint16_t>(fromEffect),
                                               static_cast<std::uint16_t>(looktype));
        return AuraPtr(new Aura(id, looktype, frameSpeed, offsets, strategy, dynamic));
    }
    if(looktypes.empty() || rainbowSpeed <= 0)
        return nullptr;
    if(colored)
        return AuraPtr(new Aura(id, readList(looktypes), rainbowSpeed, frameSpeed, readList(colors), recolorSpeed,
                                offsets, strategy, dynamic));
    return AuraPtr(new Aura(id, readList(looktypes), rainbowSpeed, frameSpeed, offsets, strategy, dynamic));
}

// Logs before throwing, so the file and line reach the log even though the exception carries only
// the message.
[[noreturn]] void refuse(const std::string& file, int line, const std::string& message)
{
    g_logger.error(stdext::format("%s (auras file '%s', line %d)", message, file, line));
    stdext::throw_exception(message);
}

}

void AuraManager::load_file(const std::string& file, bool encrypted)
{
    std::string text;
    try {
        text = g_resources.readFileContents(file, encrypted, false, false);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("%s (auras file '%s')", e.what(), file));
        // Rethrown as it came, so the caller sees the original failure; nothing has been changed
        // at this point.
        throw;
    }
    TiXmlDocument document;
    std::string error;
    int line = 0;
    if(!xmldata::parse(document, text, error, line))
        refuse(file, line, stdext::format("cannot open auras file '%s': '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "auras")
        refuse(file, root ? root->Row() : 0, "malformed auras xml file");

    // Collected in a local map so that an exception while reading leaves the current definitions
    // untouched.
    std::map<std::int32_t, AuraPtr> auras;
    for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement())
        if(AuraPtr aura = readAura(element))
            auras[aura->get_id()] = aura;
    document.Clear();

    // Must be taken before m_loaded is set below, or the first load would count as a reload.
    const bool reload = m_loaded;
    m_auras = std::move(auras);
    m_loaded = true;
    // Runs after the swap, so a hook that looks up ids finds the new definitions.
    if(reload)
        reload_creature_auras();
}

AuraPtr AuraManager::get_aura_by_id(std::int32_t id) const
{
    if(!m_loaded)
        return nullptr;
    const auto it = m_auras.find(id);
    return it == m_auras.end() ? nullptr : it->second;
}

std::int32_t AuraManager::get_aura_looktype_by_id(std::int32_t id) const
{
    const AuraPtr aura = get_aura_by_id(id);
    return aura ? aura->get_looktype() : 0;
}

std::int32_t AuraManager::get_aura_coloring_by_id(std::int32_t id) const
{
    const AuraPtr aura = get_aura_by_id(id);
    return aura ? aura->get_color_order() : 0;
}

void AuraManager::reload_creature_auras()
{
    if(g_auraReloadHook)
        g_auraReloadHook();
}

// Resetting the flag makes the next load a first load, which does not call the reload hook.
void AuraManager::clear()
{
    m_auras.clear();
    m_loaded = false;
}
