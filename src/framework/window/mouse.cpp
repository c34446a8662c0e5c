/*
 * Maps cursor names to the ids the window returns and decides which of them is shown. A name has
 * to be registered, by loadCursors or directly by addCursor, before pushCursor can find it; from
 * there on only its id travels, onto the stack and to the window. Popping may take an entry out of
 * the middle, then applies whatever is left on top.
 */
#include <framework/window/mouse.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <exception>
#include <iterator>

Mouse g_mouse;

void Mouse::loadCursors(const std::string& file)
{
    try {
        const KRMLDocumentPtr document = KRMLDocument::parse(g_resources.guessFilePath(file, "krml"), true);
        for(const KRMLNodePtr& cursor : document->at("Cursors")->children()) {
            const Point hotSpot = cursor->valueAt<Point>("hot-spot");
            // Image names are relative to the document's folder unless they start at the root.
            const std::string image = stdext::resolve_path(cursor->valueAt("image"), cursor->source());
            addCursor(cursor->tag(), image, hotSpot);
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("unable to load cursors file: %s", e.what()));
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    // A failed load leaves an earlier cursor of the same name usable, because the map is written
    // only after the id is known to be valid.
    const int id = window().loadMouseCursor(file, hotSpot);
    if(id < 0) {
        g_logger.error(stdext::format("unable to load cursor %s", name));
        return;
    }
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors.find(name);
    if(it == m_cursors.end())
        return false;
    window().setMouseCursor(it->second);
    m_cursorStack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if(m_cursorStack.empty())
        return;
    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if(it != m_cursors.end()) {
        const auto entry = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), it->second);
        if(entry == m_cursorStack.rend())
            return;
        // A reverse iterator's base lies one element behind the one it names, hence the step. With
        // ids 3, 5, 7 and 5 wanted, entry.base() is at 7 and std::next(entry).base() at 5.
        m_cursorStack.erase(std::next(entry).base());
    } else {
        m_cursorStack.pop_back();
    }
    // The top is shown again even when the entry removed lay below it.
    if(m_cursorStack.empty())
        window().restoreMouseCursor();
    else
        window().setMouseCursor(m_cursorStack.back());
}
