// Draws the images of the bundled work directory's demo screen, so none is kept in the repository:
//
//   makeimage <output folder>
//
// writes <output folder>/frame.png, a 16 × 16 window frame cut into nine slices by a border of 4 (a light
// bevel around a dark centre), and <output folder>/emblem.png, a 32 × 32 disc shaded from its centre.

#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

bool write(const std::string& file, int size, const std::function<Rgba(int, int)>& pixelAt)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(size) * size * 4);
    for(int y = 0; y < size; ++y)
        for(int x = 0; x < size; ++x) {
            const Rgba p = pixelAt(x, y);
            pixels.insert(pixels.end(), {p.r, p.g, p.b, p.a});
        }
    return stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4) != 0;
}

Rgba framePixel(int x, int y)
{
    const int edge = std::min(std::min(x, y), std::min(15 - x, 15 - y));
    if(edge == 0)
        return {20, 24, 36, 255};
    if(edge < 3)
        return x < 15 - y ? Rgba{150, 170, 210, 255} : Rgba{70, 84, 120, 255};
    if(edge == 3)
        return {20, 24, 36, 255};
    return {36, 44, 66, 240};
}

Rgba emblemPixel(int x, int y)
{
    const double dx = x - 15.5;
    const double dy = y - 15.5;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if(distance > 15.5)
        return {0, 0, 0, 0};
    const auto shade = static_cast<std::uint8_t>(255 - distance * 8);
    return {shade, static_cast<std::uint8_t>(shade * 3 / 4), 40, 255};
}

}

int main(int argc, char** argv)
{
    if(argc != 2) {
        std::fprintf(stderr, "usage: makeimage <output folder>\n");
        return 1;
    }
    const std::string folder = argv[1];
    if(!write(folder + "/frame.png", 16, framePixel) || !write(folder + "/emblem.png", 32, emblemPixel)) {
        std::fprintf(stderr, "makeimage: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
