/*
 * Changes RGBA pixels in place according to an order number. The order is matched against
 * consecutive ranges whose bounds are computed from the table sizes, so adding an entry to a table
 * shifts the numbers of all later ranges. Channel orders go through shuffle and touch every pixel,
 * while alpha and fill orders skip pixels whose alpha is 0.
 */
#include <client/appearance/colororder.h>

#include <array>
#include <string_view>

namespace {

// Any letter other than R, G or B means alpha.
constexpr int channelOf(char letter)
{
    switch(letter) {
    case 'R':
        return 0;
    case 'G':
        return 1;
    case 'B':
        return 2;
    default:
        return 3;
    }
}

// Orders 1..24: the new R, G, B and A take the old channels the letters name.
constexpr std::array<std::string_view, 24> fourChannelOrders = {
    "ABGR", "ABRG", "AGBR", "AGRB", "ARBG", "ARGB", "BAGR", "BARG", "BGAR", "BGRA", "BRAG", "BRGA",
    "GABR", "GARB", "GBAR", "GBRA", "GRAB", "GRBA", "RABG", "RAGB", "RBAG", "RBGA", "RGAB", "RGBA"};
// Orders 25..45: the new R, G and B take the old channels the letters name; alpha stays.
constexpr std::array<std::string_view, 21> threeChannelOrders = {"BBB", "BBG", "BBR", "BGB", "BGG", "BRB", "BRR",
                                                                 "GBB", "GBG", "GGB", "GGG", "GGR", "GRG", "GRR",
                                                                 "RBB", "RBR", "RGG", "RGR", "RRB", "RRG", "RRR"};
// Orders 46..52: the alpha of visible pixels.
constexpr std::array<std::uint8_t, 7> alphaOrders = {80, 100, 120, 140, 160, 180, 200};
// Orders 53..58: one colour channel of visible pixels set to a value.
struct ChannelFill {
    int channel;
    std::uint8_t value;
};
constexpr std::array<ChannelFill, 6> fillOrders = {{{0, 0}, {0, 255}, {1, 0}, {1, 255}, {2, 0}, {2, 255}}};

// With the present tables the ranges begin at 1, 25, 46 and 53, and the last order is 53 + 6 - 1 =
// 58.
constexpr int firstFourChannel = 1;
constexpr int firstThreeChannel = firstFourChannel + static_cast<int>(fourChannelOrders.size());
constexpr int firstAlpha = firstThreeChannel + static_cast<int>(threeChannelOrders.size());
constexpr int firstFill = firstAlpha + static_cast<int>(alphaOrders.size());
constexpr int lastOrder = firstFill + static_cast<int>(fillOrders.size()) - 1;

void shuffle(std::uint8_t* pixels, int pixelCount, std::string_view letters)
{
    // Starts as the identity, so three letters leave alpha reading from itself.
    std::array<int, 4> source = {0, 1, 2, 3};
    for(std::size_t i = 0; i < letters.size(); ++i)
        source[i] = channelOf(letters[i]);
    for(int p = 0; p < pixelCount; ++p) {
        std::uint8_t* pixel = pixels + 4 * p;
        // The old values are copied first because a channel may be overwritten before another one
        // reads it. Order 10, "BGRA", turns (10, 20, 30, 255) into (30, 20, 10, 255).
        const std::array<std::uint8_t, 4> old = {pixel[0], pixel[1], pixel[2], pixel[3]};
        for(int c = 0; c < 4; ++c)
            pixel[c] = old[static_cast<std::size_t>(source[static_cast<std::size_t>(c)])];
    }
}

}

void ColorOrder::apply(std::uint8_t* pixels, int pixelCount, int colorOrder)
{
    if(colorOrder < firstFourChannel || colorOrder > lastOrder)
        return;
    if(colorOrder < firstThreeChannel) {
        shuffle(pixels, pixelCount, fourChannelOrders[static_cast<std::size_t>(colorOrder - firstFourChannel)]);
        return;
    }
    if(colorOrder < firstAlpha) {
        shuffle(pixels, pixelCount, threeChannelOrders[static_cast<std::size_t>(colorOrder - firstThreeChannel)]);
        return;
    }
    for(int p = 0; p < pixelCount; ++p) {
        std::uint8_t* pixel = pixels + 4 * p;
        // Without this, an alpha order would make fully transparent pixels visible.
        if(pixel[3] == 0)
            continue;
        if(colorOrder < firstFill) {
            pixel[3] = alphaOrders[static_cast<std::size_t>(colorOrder - firstAlpha)];
        } else {
            // Order 56 picks entry 56 - 53 = 3, which sets green to 255.
            const ChannelFill fill = fillOrders[static_cast<std::size_t>(colorOrder - firstFill)];
            pixel[fill.channel] = fill.value;
        }
    }
}
