#pragma once

#include <client/world/position.h>
#include <client/world/thing.h>

#include <framework/core/scheduledevent.h>
#include <framework/graphics/cachedtext.h>
#include <framework/util/color.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class StaticTextIndex;

// What a speaker says above a square: one line per message while the same speaker keeps talking in the same
// mode, each line leaving after a time that grows with its length, strictly in arrival order. When the last line
// has gone the text removes itself from its map. Logic thread only; the expiries are g_dispatcher events timed
// by g_clock.
class StaticText : public Thing {
public:
    // At most this many lines; a further one pushes the oldest out.
    static constexpr std::size_t MaxMessages = 11;

    StaticText();
    ~StaticText() override;

    bool isStaticText() override { return true; }

    // Adds a line when the text has none yet or the speaker and mode are its own; false changes nothing.
    bool addMessage(const std::string& name, Krc::MessageMode mode, const std::string& text);
    // Sets the shown text directly: no header, no timing.
    void setText(const std::string& text);
    void setFont(const std::string& fontName);
    Color getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }

    const std::string& getName() const { return m_name; }
    Krc::MessageMode getMessageMode() const { return m_mode; }
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.front().first; }
    std::string getLastMessage() const { return m_messages.empty() ? std::string() : m_messages.back().first; }
    std::size_t getMessagesCount() const { return m_messages.size(); }
    // The composed text: the mode's header, then the lines oldest first.
    const std::string& getText() const { return m_cachedText.getText(); }

    // Draws the text centred over dest (a little to the right), kept inside parentRect as far as it fits.
    void drawText(const Point& dest, const Rect& parentRect);
    // The rectangle drawText uses for a text of that size.
    static Rect textRect(const Size& textSize, const Point& dest, const Rect& parentRect);

    // How long a message of that many bytes stays in that mode, in milliseconds.
    static std::int64_t messageDuration(std::size_t length, Krc::MessageMode mode);

private:
    void compose();
    void scheduleUpdate();
    void update();

    // At most MaxMessages, oldest first; a vector, so that a text without lines allocates nothing.
    std::vector<std::pair<std::string, std::int64_t>> m_messages;
    std::string m_name;
    Krc::MessageMode m_mode = Krc::MessageNone;
    Color m_color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    CachedText m_cachedText;
    ScheduledEventPtr m_updateEvent;

    // Where the index that holds the text keeps it: a text stands on one square of one map.
    friend class StaticTextIndex;
    StaticTextIndex* m_index = nullptr;
    std::size_t m_arrivalSlot = 0;
    Position m_indexSquare;
};
