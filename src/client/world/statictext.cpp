/*
 * Collects the lines of one speaker into a single wrapped text and lets them expire one by one. A
 * new line is stored with its expiry time and the whole text is composed again; one pending event
 * at most serves the oldest line. When that event fires, the line goes and either the next one is
 * scheduled or the removal from the map is queued. The drawing part places the finished text and
 * pushes it inside the parent rectangle.
 */
#include "statictext.h"

#include <client/world/map.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/fontmanager.h>

#include <algorithm>

namespace {

constexpr std::int64_t msPerByte = 60;
constexpr std::int64_t minimumDuration = 3000;
constexpr int wrapWidth = 275;
const std::string defaultFont = "verdana-11px-rounded";

bool lastsTwiceAsLong(Krc::MessageMode mode)
{
    return mode == Krc::MessageYell || mode == 35 || mode == 42;
}

// The first line of a mode's text and the colour it is drawn in; modes without a colour keep the text's own.
struct ModeLook {
    const char* header;
    bool keepsColor;
    Color color;
};

// The header is appended directly to the speaker's name, hence its leading space: mode 1 gives the
// name followed by " says:" and a line break. A null header leaves out the name as well. The
// switch works on the plain number, so modes are matched by value, and an unlisted one looks like
// mode 1.
ModeLook lookOf(Krc::MessageMode mode)
{
    const Color speech(239, 239, 0);
    const Color monster(254, 101, 0);
    switch(static_cast<int>(mode)) {
    case 1:
        return {" says:\n", false, speech};
    case 2:
        return {" whispers:\n", false, speech};
    case 3:
        return {" yells:\n", false, speech};
    case 9:
    case 34:
    case 35:
    case 42:
    case 43:
        return {nullptr, false, monster};
    case 10:
        return {" says:\n", false, Color(95, 247, 247)};
    case 59:
        return {" says:\n", true, speech};
    case 60:
        return {" whispers:\n", true, speech};
    case 61:
        return {" yells:\n", true, speech};
    default:
        return {" says:\n", false, speech};
    }
}

}

StaticText::StaticText()
{
    m_cachedText.setFont(g_fonts.getFont(defaultFont));
    m_cachedText.setAlign(Fw::AlignCenter);
    m_cachedText.update();
}

StaticText::~StaticText()
{
    if(m_updateEvent)
        m_updateEvent->cancel();
}

std::int64_t StaticText::messageDuration(std::size_t length, Krc::MessageMode mode)
{
    // The minimum applies before the doubling: 10 bytes stay 3000 ms, or 6000 when yelled, and 100
    // bytes stay 6000 or 12000. Bytes count, not characters.
    const std::int64_t duration = std::max(msPerByte * static_cast<std::int64_t>(length), minimumDuration);
    return lastsTwiceAsLong(mode) ? 2 * duration : duration;
}

bool StaticText::addMessage(const std::string& name, Krc::MessageMode mode, const std::string& text)
{
    // A text without lines takes over the speaker and mode of whoever comes first.
    if(m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    } else if(name != m_name || mode != m_mode) {
        return false;
    }
    if(m_messages.size() >= MaxMessages) {
        m_messages.erase(m_messages.begin());
        // The pending event belongs to the line just pushed out. Left running, it would remove the
        // next line at the wrong time, so it is cancelled and a new one is scheduled below.
        if(m_updateEvent) {
            m_updateEvent->cancel();
            m_updateEvent = nullptr;
        }
    }
    m_messages.emplace_back(text, g_clock.millis() + messageDuration(text.size(), m_mode));
    compose();
    // An event still pending already serves the oldest line, which a newly appended line does not
    // change.
    if(!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::setText(const std::string& text)
{
    // The stored lines stay untouched, so the next compose replaces this text.
    m_cachedText.setText(text);
    m_cachedText.update();
}

void StaticText::setFont(const std::string& fontName)
{
    m_cachedText.setFont(g_fonts.getFont(fontName));
    m_cachedText.update();
}

void StaticText::compose()
{
    const ModeLook look = lookOf(m_mode);
    std::string text;
    if(look.header)
        text = m_name + look.header;
    for(std::size_t i = 0; i < m_messages.size(); ++i) {
        if(i > 0)
            text += '\n';
        text += m_messages[i].first;
    }
    // For modes 59 to 61 the colour given through setColor stays; for the others each compose
    // overwrites it.
    if(!look.keepsColor)
        m_color = look.color;
    m_cachedText.setText(text);
    m_cachedText.update();
    m_cachedText.wrapText(wrapWidth);
}

void StaticText::scheduleUpdate()
{
    // A short line behind a long one may be overdue when its turn comes: 200 bytes added at 0
    // expire at 12000, 10 bytes added at 1000 already at 4000. The second then leaves with delay
    // 0.
    const std::int64_t delay = std::max<std::int64_t>(m_messages.front().second - g_clock.millis(), 0);
    StaticTextPtr self(this);
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self] {
            // Cleared before update, which may store the next event in the same member.
            self->m_updateEvent = nullptr;
            self->update();
        },
        static_cast<int>(delay));
}

void StaticText::update()
{
    // Needs at least one line; the event is scheduled only while there is one.
    m_messages.erase(m_messages.begin());
    if(!m_messages.empty()) {
        compose();
        scheduleUpdate();
        return;
    }
    // A map owned by shared pointers stays alive until the removal has run; g_map always does.
    StaticTextPtr self(this);
    std::shared_ptr<Map> map = lockMap();
    g_dispatcher.addEvent([self, map] { self->removeFromMap(map); });
}

Rect StaticText::textRect(const Size& textSize, const Point& dest, const Rect& parentRect)
{
    const int width = textSize.width();
    const int height = textSize.height();
    // A text of 100 by 20 at dest (200, 100) starts at x 170 and y 85.
    Rect rect(dest.x - width / 2 + 20, dest.y - height + 5, width, height);
    if((width == 0 && height == 0) || (parentRect.width() == 0 && parentRect.height() == 0))
        return rect;
    // Left and up first, then right and down: a text larger than the parent keeps its top-left corner inside.
    if(rect.right() > parentRect.right())
        rect.translate(parentRect.right() - rect.right(), 0);
    if(rect.bottom() > parentRect.bottom())
        rect.translate(0, parentRect.bottom() - rect.bottom());
    if(rect.left() < parentRect.left())
        rect.translate(parentRect.left() - rect.left(), 0);
    if(rect.top() < parentRect.top())
        rect.translate(0, parentRect.top() - rect.top());
    return rect;
}

void StaticText::drawText(const Point& dest, const Rect& parentRect)
{
    m_cachedText.draw(textRect(m_cachedText.getTextSize(), dest, parentRect), m_color);
}
