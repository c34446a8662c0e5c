#pragma once

#include <client/world/thing.h>

#include <framework/core/timer.h>
#include <framework/graphics/cachedtext.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <string>

// A short text rising from a tile (damage, healing, experience): it shows after its delay, rises 48 pixels a
// second, fades over its last sixth of a second and leaves its map one second after it showed. Whole numbers
// of the same colour and font that arrive on the same spot soon after one another add up in one text.
class AnimatedText : public Thing {
public:
    static constexpr int RisePixelsPerSecond = 48;
    static constexpr int Lifetime = 1000;
    static constexpr int MergeWindow = 400;

    AnimatedText();

    bool isAnimatedText() override { return true; }
    void onAppear() override;

    // An index of the 6 × 6 × 6 colour cube (1 to 215); any other index is black.
    void setColor(int color);
    Color getColor() const { return m_color; }
    void setText(const std::string& text);
    const std::string& getText() const { return m_cachedText.getText(); }
    void setFont(const std::string& fontName);
    Size getTextSize() const { return m_cachedText.getTextSize(); }

    // A whole number that may add up with another.
    bool isNumber() const { return m_isNumber; }
    int getNumber() const { return m_number; }
    // Digits with number punctuation; such texts are laid out apart from the others.
    bool isNumeric() const { return m_isNumeric; }

    // Where the map's layout put the text, and how long after appearing it waits before it shows.
    void setLayout(const Point& offset, int delay)
    {
        m_offset = offset;
        m_delay = delay;
    }
    Point getOffset() const { return m_offset; }
    int getDelay() const { return m_delay; }
    // The text's height above its spot now: the layout offset less what it has risen.
    float getLayoutY() const;
    // Milliseconds since the text showed (negative while it waits).
    std::int64_t getShownMillis() const { return m_animationTimer.ticksElapsed() - m_delay; }

    // Adds the other's number to this one when both are numbers of the same colour and font and this one
    // showed at most 400 ms ago.
    bool merge(const AnimatedTextPtr& other);
    void drawText(const Point& dest, const Rect& visibleRect);

private:
    Color m_color = Color::white;
    Timer m_animationTimer;
    CachedText m_cachedText;
    Point m_offset;
    int m_delay = 0;
    int m_number = 0;
    bool m_isNumber = false;
    bool m_isNumeric = false;
};
