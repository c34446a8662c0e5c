/*
 * Keeps a list of fonts with unique names and a default that stands in for names it lacks.
 * importFont builds a font completely before touching the list, and getFont searches that list and
 * falls back to the default. From construction until terminate the default is not null, so a
 * failed lookup still gives a usable font.
 */
#include <framework/graphics/fontmanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

FontManager g_fonts;

namespace {

constexpr const char* PlaceholderName = "emptyfont";

}

FontManager::FontManager() : m_defaultFont(new BitmapFont(PlaceholderName)) {}

bool FontManager::importFont(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "krfont");
    try {
        const KRMLDocumentPtr document = KRMLDocument::parse(path, true);
        const KRMLNodePtr fontNode = document->at("Font");
        const std::string name = fontNode->valueAt<std::string>("name");

        BitmapFontPtr font(new BitmapFont(name));
        font->load(fontNode);
        const bool makeDefault = !m_defaultFont || fontNode->valueAt<bool>("default", false);

        // Everything that can fail in reading the document is done by now, so an exception leaves
        // the old font, the list and the default as they were.
        const auto old = std::find_if(m_fonts.begin(), m_fonts.end(),
                                      [&](const BitmapFontPtr& other) { return other->getName() == name; });
        if(old != m_fonts.end())
            m_fonts.erase(old);
        m_fonts.push_back(font);
        m_reportedMisses.erase(name);
        if(makeDefault)
            m_defaultFont = font;
        return true;
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to load font from file '%s': %s", path, e.what()));
        return false;
    }
}

BitmapFontPtr FontManager::find(const std::string& name) const
{
    // At most one font can match, because importFont removes the old holder of a name before
    // adding the new one.
    for(const BitmapFontPtr& font : m_fonts)
        if(font->getName() == name)
            return font;
    return nullptr;
}

bool FontManager::fontExists(const std::string& name) const
{
    return find(name) != nullptr;
}

BitmapFontPtr FontManager::getFont(const std::string& name) const
{
    if(BitmapFontPtr font = find(name))
        return font;
    // insert reports true only for a name not yet in the set, so repeated requests for it stay
    // silent until it is imported or the fonts are cleared.
    if(m_reportedMisses.insert(name).second)
        g_logger.error(stdext::format("font '%s' not found", name));
    return m_defaultFont;
}

void FontManager::setDefaultFont(const std::string& name)
{
    // For an unknown name getFont returns the current default, which is then assigned to itself.
    m_defaultFont = getFont(name);
}

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_reportedMisses.clear();
    m_defaultFont = BitmapFontPtr(new BitmapFont(PlaceholderName));
}

void FontManager::terminate()
{
    m_fonts.clear();
    m_reportedMisses.clear();
    // Unlike after clearFonts, getFont gives null for an unknown name from here on.
    m_defaultFont = nullptr;
}
