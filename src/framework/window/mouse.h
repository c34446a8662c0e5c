#pragma once

#include <framework/platform/inputenums.h>
#include <framework/platform/platformwindow.h>
#include <framework/util/point.h>

#include <deque>
#include <map>
#include <string>

// Named mouse cursors and the stack of those shown. The window owns the system cursors; this keeps only
// names and the ids the window gave. The back of the stack is the cursor shown; an empty stack shows the
// window's default cursor. The stack holds ids, so names sharing an id share entries.
//
// Threads: the logic thread only, without a lock. The window queues the cursor changes to the graphics
// thread itself and hands loads over synchronously.
class Mouse {
public:
    // Works with the given window from now on; until then with g_window.
    void init(PlatformWindow& window = g_window) { m_window = &window; }
    // Forgets the names, before the window destroys its cursors; the stack stays.
    void terminate() { m_cursors.clear(); }

    // Adds every cursor of a "Cursors" document in order (".krml" is added to a name without it). The first
    // error ends the load with one log line; the cursors added before it stay.
    void loadCursors(const std::string& file);
    // A name given again takes the new cursor; a cursor the window cannot load is logged and not added.
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    // Shows the named cursor on top of the stack; false for an unknown name.
    bool pushCursor(const std::string& name);
    // Removes the most recent entry of the named cursor, or does nothing when it is not on the stack; an
    // empty or unknown name removes the top entry. Then shows the top entry, or the default cursor.
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(Fw::MouseButton button) const { return window().isMouseButtonPressed(button); }

private:
    // g_window is looked up at each call: it may still be unbound while g_mouse is constructed.
    PlatformWindow& window() const { return m_window ? *m_window : g_window; }

    PlatformWindow* m_window = nullptr;
    std::map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
};

extern Mouse g_mouse;
