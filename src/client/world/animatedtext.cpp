/*
 * Shows a short text that rises from a point, fades and takes itself off its map. The layout delay
 * has to be set before onAppear, which starts the clock and schedules the removal from it. Height,
 * fade and the merge window all derive from that clock less the delay, so a draw call changes no
 * state. setText decides whether the text counts as a number, which merge relies on.
 */
#include "animatedtext.h"

#include <client/appearance/protocolsettings.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/fontmanager.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

constexpr const char* defaultFont = "verdana-11px-rounded";
constexpr Krc::GameFeature driftingTextsFeature = static_cast<Krc::GameFeature>(34);
// Room for a sign and ten digits, as in "-2147483647"; the limit also keeps std::stoll within
// range.
constexpr std::size_t longestNumber = 11;
constexpr float fadeStart = 833.3333f;
constexpr float fadeLength = 166.66669f;

std::uint32_t rgba(const Color& color)
{
    return static_cast<std::uint32_t>(color.r()) << 24 | static_cast<std::uint32_t>(color.g()) << 16 |
           static_cast<std::uint32_t>(color.b()) << 8 | color.a();
}

}

AnimatedText::AnimatedText()
{
    m_cachedText.setFont(g_fonts.getFont(defaultFont));
    m_cachedText.setAlign(Fw::AlignLeft);
}

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    // The event holds both the text and the map, so neither can be destroyed before the removal
    // runs.
    AnimatedTextPtr self(this);
    const std::shared_ptr<Map> held = lockMap();
    g_dispatcher.scheduleEvent([self, held] { self->removeFromMap(held); }, m_delay + Lifetime);
}

void AnimatedText::setColor(int color)
{
    constexpr int cubeSteps = 6;
    constexpr int stepValue = 51;
    if(color < 1 || color > 215) {
        m_color = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // The index is read as three base-6 digits, each scaled by 51: 30 gives 0, 5, 0 and so pure
    // green (0, 255, 0).
    const int red = color / (cubeSteps * cubeSteps);
    const int green = color / cubeSteps % cubeSteps;
    const int blue = color % cubeSteps;
    m_color = Color(red * stepValue, green * stepValue, blue * stepValue);
}

void AnimatedText::setText(const std::string& text)
{
    m_cachedText.setText(text);
    m_cachedText.update();
    m_number = 0;
    m_isNumber = false;
    m_isNumeric = false;

    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if(text.size() <= longestNumber && !digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) {
        const long long value = std::stoll(digits);
        // The magnitude is tested without its sign, so "-2147483648" is not a number here, though
        // it still passes as numeric below.
        if(value <= std::numeric_limits<std::int32_t>::max()) {
            m_number = static_cast<int>(negative ? -value : value);
            m_isNumber = true;
            m_isNumeric = true;
            return;
        }
    }
    // Texts such as "+5", "50%" or "1,000" become numeric but never merge; at least one digit is
    // required, so "--" and an empty text are not numeric.
    static const std::string punctuation = " %+,-.";
    m_isNumeric = std::any_of(text.begin(), text.end(), isDigit) && std::all_of(text.begin(), text.end(), [&](char c) {
                      return isDigit(c) || punctuation.find(c) != std::string::npos;
                  });
}

void AnimatedText::setFont(const std::string& fontName)
{
    m_cachedText.setFont(g_fonts.getFont(fontName));
    m_cachedText.update();
}

float AnimatedText::getLayoutY() const
{
    return static_cast<float>(m_offset.y) - static_cast<float>(getShownMillis()) * RisePixelsPerSecond / 1000.0f;
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if(!m_isNumber || !other->m_isNumber || rgba(m_color) != rgba(other->m_color) ||
       m_cachedText.getFont() != other->m_cachedText.getFont() || getShownMillis() > MergeWindow)
        return false;
    // The clock keeps running, so a merged text neither rises anew nor lives longer.
    m_number += other->m_number;
    m_cachedText.setText(stdext::format("%d", m_number));
    m_cachedText.update();
    return true;
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const float t = static_cast<float>(getShownMillis());
    if(t < 0.0f)
        return;
    const Size size = m_cachedText.getTextSize();
    int x = dest.x - size.width() / 2;
    // The leftward drift speeds up with time: 4 pixels after 500 ms, 12 after 1000.
    if(g_protocolSettings.getFeature(driftingTextsFeature))
        x = static_cast<int>(x - (8.0f * t * t / 1000000.0f + 4.0f * t / 1000.0f));
    x += m_offset.x;
    const int y = static_cast<int>(dest.y - RisePixelsPerSecond * t / 1000.0f) + m_offset.y;
    const Rect rect(x, y, size.width(), size.height());
    // A text that would cross the visible edge is left out whole, not clipped.
    if(!visibleRect.contains(rect.topLeft()) || !visibleRect.contains(rect.bottomRight()))
        return;
    Color color = m_color;
    // At 900 ms the alpha is about 0.6; it reaches 0 at 1000 ms, when the lifetime ends.
    if(t > fadeStart)
        color.setAlpha(1.0f - (t - fadeStart) / fadeLength);
    m_cachedText.draw(rect, color);
}
