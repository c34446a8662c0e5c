#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// Four float components, 1.0 being full intensity or full opacity.
class Color {
public:
    constexpr Color() = default;
    // Each component 0..255; stored as the byte divided by 255.
    constexpr Color(int r, int g, int b, int a = 255)
        : m_r(r / 255.0f), m_g(g / 255.0f), m_b(b / 255.0f), m_a(a / 255.0f)
    {
    }
    constexpr Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a) {}
    // "#rrggbb", "#rrggbbaa" or a colour name; a text that is no colour leaves opaque white.
    explicit Color(const std::string& text);

    float rF() const { return m_r; }
    float gF() const { return m_g; }
    float bF() const { return m_b; }
    float aF() const { return m_a; }

    // Bytes: the component times 255, truncated and cut to 8 bits, so a component above 1.0 wraps.
    std::uint8_t r() const { return toByte(m_r); }
    std::uint8_t g() const { return toByte(m_g); }
    std::uint8_t b() const { return toByte(m_b); }
    std::uint8_t a() const { return toByte(m_a); }

    void setAlpha(float a) { m_a = a; }

    bool operator==(const Color& other) const = default;

    static const Color alpha;
    static const Color white;
    static const Color black;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;
    static const Color lightBlue;
    static const Color lightRed;
    static const Color lightGreen;

private:
    static std::uint8_t toByte(float component)
    {
        return static_cast<std::uint8_t>(static_cast<long long>(component * 255.0f));
    }

    float m_r = 1.0f;
    float m_g = 1.0f;
    float m_b = 1.0f;
    float m_a = 1.0f;
};

// Constant-initialised, so they are usable from other translation units' static initialisers.
inline constexpr Color Color::alpha{0, 0, 0, 0};
inline constexpr Color Color::white{255, 255, 255, 255};
inline constexpr Color Color::black{0, 0, 0, 255};
inline constexpr Color Color::red{255, 0, 0, 255};
inline constexpr Color Color::darkRed{128, 0, 0, 255};
inline constexpr Color Color::green{0, 255, 0, 255};
inline constexpr Color Color::darkGreen{0, 128, 0, 255};
inline constexpr Color Color::blue{0, 0, 255, 255};
inline constexpr Color Color::darkBlue{0, 0, 128, 255};
inline constexpr Color Color::pink{255, 0, 255, 255};
inline constexpr Color Color::darkPink{128, 0, 128, 255};
inline constexpr Color Color::yellow{255, 255, 0, 255};
inline constexpr Color Color::darkYellow{128, 128, 0, 255};
inline constexpr Color Color::teal{0, 255, 255, 255};
inline constexpr Color Color::darkTeal{0, 128, 128, 255};
inline constexpr Color Color::gray{160, 160, 160, 255};
inline constexpr Color Color::darkGray{128, 128, 128, 255};
inline constexpr Color Color::lightGray{192, 192, 192, 255};
// Red 0, green 140, blue 255: style files rely on this value under the name "orange".
inline constexpr Color Color::orange{0, 140, 255, 255};
inline constexpr Color Color::lightBlue{164, 225, 255, 236};
inline constexpr Color Color::lightRed{255, 136, 136, 236};
inline constexpr Color Color::lightGreen{207, 240, 81, 255};

// Written as "#" and eight lower-case hex digits (alpha included).
std::ostream& operator<<(std::ostream& out, const Color& color);
// Reads "#rrggbb[aa]" or a colour name; on failure the colour is unchanged, the text is put back and the
// stream fails.
std::istream& operator>>(std::istream& in, Color& color);
