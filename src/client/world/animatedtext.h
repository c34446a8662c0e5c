#pragma once

#include <client/world/thing.h>

#include <framework/util/color.h>

#include <string>

// A number rising from a tile (damage, healing, experience).
class AnimatedText : public Thing {
public:
    bool isAnimatedText() override { return true; }

    // An index of the 6 × 6 × 6 colour cube (1 to 215); any other index is black.
    void setColor(int color);
    Color getColor() const { return m_color; }
    void setText(const std::string& text) { m_text = text; }
    const std::string& getText() const { return m_text; }

private:
    Color m_color = Color::white;
    std::string m_text;
};
