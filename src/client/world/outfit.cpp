#include "outfit.h"

#include <array>

namespace {

constexpr int paletteColumns = 19;
constexpr int paletteRows = 7;
constexpr int paletteSize = paletteColumns * paletteRows;

// The palette is defined as what single-precision arithmetic gives: every step below stays in float
// unless it widens on purpose (a double computation is off by one in a few entries).

// A component cut down to a multiple of 1/255.
float quantise(float value)
{
    const float scaled = value * 255.0f;
    return static_cast<float>(static_cast<int>(scaled)) / 255.0f;
}

// The hues of one palette row: value, value × saturation and value × (1 − saturation), kept as given
// rather than derived so that row 3 (saturation 0.667) matches.
struct PaletteRow {
    float value;
    float span;
    float floor;
};

constexpr std::array<PaletteRow, paletteRows> paletteRowTable = {{
    {1.0f, 0.25f, 0.75f},
    {0.75f, 0.1875f, 0.5625f},
    {0.75f, 0.375f, 0.375f},
    {0.75f, 0.50025f, 0.24975f},
    {1.0f, 1.0f, 0.0f},
    {0.75f, 0.75f, 0.0f},
    {0.5f, 0.5f, 0.0f},
}};

Color greyOfRow(int index)
{
    const float grey = quantise(1.0f - (static_cast<float>(index) / 19.0f / 7.0f));
    return Color(grey, grey, grey, 1.0f);
}

Color hueOf(const PaletteRow& row, int column)
{
    const float v = row.value;
    const float f = row.span;
    const float d = row.floor;
    const float m = quantise(v);
    const float l = quantise(d);
    // The hue is divided in double and rounded to float; the sector tests compare that rounded hue,
    // mostly against double bounds, which decides where columns 3, 6, 12 and 15 fall.
    const float h = static_cast<float>(column / 18.0);
    const double hd = h;
    const float s6 = 6.0f * h;

    if(hd < 1.0 / 6.0)
        return Color(m, quantise((6.0f * f) * h + d), l, 1.0f);
    if(hd < 1.0 / 3.0)
        return Color(quantise(v - (s6 - 1.0f) * f), m, l, 1.0f);
    if(h < 0.5f)
        return Color(l, m, quantise((s6 - 2.0f) * f + d), 1.0f);
    if(hd < 2.0 / 3.0)
        return Color(l, quantise(v - (s6 - 3.0f) * f), m, 1.0f);
    if(hd < 5.0 / 6.0)
        return Color(quantise((s6 - 4.0f) * f + d), l, m, 1.0f);
    return Color(m, l, quantise(v - (s6 - 5.0f) * f), 1.0f);
}

}

void Outfit::resetClothes()
{
    setHead(0);
    setBody(0);
    setLegs(0);
    setFeet(0);
    m_mount = 0;
}

Color Outfit::getColor(int index)
{
    // Negative indexes only come from scripts; like indexes past the palette they are white.
    if(index < 0 || index >= paletteSize)
        return Color::white;
    const int row = index / paletteColumns;
    const int column = index % paletteColumns;
    if(column == 0)
        return greyOfRow(index);
    return hueOf(paletteRowTable[row], column);
}
