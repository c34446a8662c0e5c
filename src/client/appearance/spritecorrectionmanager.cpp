/*
 * Turns the sprite corrections XML into an offset table and a set of forced looktypes, and answers
 * lookups from them. A load parses into local containers and moves them into the members as its
 * last step, so lookups go on with the earlier corrections if a load throws. A successful load
 * replaces those corrections rather than adding to them.
 */
#include <client/appearance/spritecorrectionmanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <tinyxml.h>

SpriteCorrectionManager g_spriteCorrections;

namespace {

// Logs the file and line, then throws the bare message.
[[noreturn]] void refuse(const std::string& file, int line, const std::string& message)
{
    g_logger.error(stdext::format("%s (sprite corrections file '%s', line %d)", message, file, line));
    stdext::throw_exception(message);
}

// Takes its text by value because it is lowered in place, so "TRUE" and "Yes" count too.
bool isForcedText(std::string text)
{
    stdext::tolower(text);
    return text == "1" || text == "true" || text == "yes";
}

}

void SpriteCorrectionManager::load_file(const std::string& file, bool encrypted)
{
    std::string text;
    try {
        text = g_resources.readFileContents(file, encrypted, false, false);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("%s (sprite corrections file '%s')", e.what(), file));
        throw;
    }
    TiXmlDocument document;
    std::string error;
    int line = 0;
    if(!xmldata::parse(document, text, error, line))
        refuse(file, line, stdext::format("cannot open sprite corrections file '%s': '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "sprite_corrections")
        refuse(file, root ? root->Row() : 0, "malformed sprite corrections xml file");

    xmldata::OffsetTable corrections;
    std::set<std::int32_t> forced;
    for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        const std::int32_t looktype = xmldata::intAttribute(element, "looktype");
        // An element without children is skipped before its forced attribute is read, so it cannot
        // force a looktype. Looktype 0 passes this test but is kept out of the forced set below.
        if(looktype < 0 || element->NoChildren())
            continue;
        if(looktype >= 1 && isForcedText(xmldata::textAttribute(element, "forced")))
            forced.insert(looktype);
        // The subscript creates the entry on first use, so two elements for one looktype fill the
        // same entry.
        xmldata::readDirectionOffsets(element, corrections[looktype]);
    }
    document.Clear();

    m_corrections = std::move(corrections);
    m_forced = std::move(forced);
    m_loaded = true;
}

TPoint<signed char> SpriteCorrectionManager::get_offset(std::int32_t looktype, std::uint8_t direction) const
{
    return xmldata::lookupOffset(m_corrections, looktype, direction);
}

void SpriteCorrectionManager::clear()
{
    m_corrections.clear();
    m_forced.clear();
    m_loaded = false;
}
