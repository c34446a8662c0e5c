// Draws the appearances of the bundled work directory's small world, so none is kept in the repository:
//
//   makegameworld <work directory>
//
// writes things/world.dat (the appearance data) and things/world.spr (its sprites) with the tests' fixture
// writers, and the empty lists of the items' and creatures' own phase durations (cai.wy, cac.wy) that loading
// appearance data looks for, into the work directory (its things folder must exist). Every kind of thing has a look of
// its own in plain coloured shapes:
//
//   items     100 grass, 101 cobbled path, 102 water, 103 wooden floor (grounds); 104 stone wall and 105 tree
//             (on the bottom, not walkable); 106 roof tiles (ground, for the floor above a house); 107 flowers;
//             108 torch (gives light)
//   creatures 1 the player (blue tunic), 2 rat (grey), 3 wolf (brown), 4 trader (yellow robe): each faces
//             four ways and has a standing and two walking phases
//   effects   1 blue sparkles, 2 fire burst, 3 green cloud (eight phases each)
//   missiles  1 fireball (one look for every direction)
//
// The item ids, colours and minimap colours are what the recording's script (makerecording.py) and the
// screenshot test expect. The data is written for the protocol the recording speaks (850), whose features the game
// module turns on before it reads the data: with them the attribute byte 8 is a flag, so every attribute above it is
// written one number higher.

#include "client/appearance/appearancefixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Size = 32;

struct Rgb {
    std::uint8_t r, g, b;
};

// A 32 × 32 RGBA canvas, transparent at first.
class Canvas {
public:
    Canvas() : m_pixels(Size * Size * 4, 0) {}

    void set(int x, int y, Rgb c, std::uint8_t a = 255)
    {
        if(x < 0 || y < 0 || x >= Size || y >= Size)
            return;
        std::uint8_t* p = &m_pixels[4 * (y * Size + x)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = a;
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c, std::uint8_t a = 255)
    {
        for(int y = y0; y <= y1; ++y)
            for(int x = x0; x <= x1; ++x)
                set(x, y, c, a);
    }
    void disc(double cx, double cy, double radius, Rgb c, std::uint8_t a = 255)
    {
        for(int y = 0; y < Size; ++y)
            for(int x = 0; x < Size; ++x)
                if(std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius)
                    set(x, y, c, a);
    }
    void ellipse(double cx, double cy, double rx, double ry, Rgb c)
    {
        for(int y = 0; y < Size; ++y)
            for(int x = 0; x < Size; ++x) {
                const double dx = (x + 0.5 - cx) / rx;
                const double dy = (y + 0.5 - cy) / ry;
                if(dx * dx + dy * dy <= 1.0)
                    set(x, y, c);
            }
    }
    const fixtures::Pixels& pixels() const { return m_pixels; }

private:
    fixtures::Pixels m_pixels;
};

Rgb shade(Rgb c, int delta)
{
    const auto clamp = [delta](int v) { return static_cast<std::uint8_t>(std::clamp(v + delta, 0, 255)); };
    return {clamp(c.r), clamp(c.g), clamp(c.b)};
}

// A small deterministic noise in -range..range per pixel.
int noise(int x, int y, int seed, int range)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(seed) * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int>(h >> 16) % (2 * range + 1) - range;
}

Canvas groundTexture(Rgb base, int seed, int range)
{
    Canvas c;
    for(int y = 0; y < Size; ++y)
        for(int x = 0; x < Size; ++x)
            c.set(x, y, shade(base, noise(x, y, seed, range)));
    return c;
}

// The colours the screenshot test looks for.
constexpr Rgb Grass{64, 140, 52};
constexpr Rgb Path{150, 138, 112};
constexpr Rgb Water{40, 84, 184};
constexpr Rgb Wood{142, 96, 56};
constexpr Rgb Stone{112, 112, 124};
constexpr Rgb Roof{172, 62, 44};
constexpr Rgb Tunic{40, 80, 220};

Canvas grass()
{
    Canvas c = groundTexture(Grass, 1, 10);
    // A few blades of darker grass.
    for(int i = 0; i < 10; ++i) {
        const int x = 3 + (i * 7) % 27;
        const int y = 4 + (i * 11) % 24;
        c.rect(x, y, x, y + 2, shade(Grass, -30));
    }
    return c;
}

Canvas path()
{
    Canvas c = groundTexture(Path, 2, 8);
    // Cobbles: darker joints every eight pixels, offset by half a stone on every other row.
    for(int y = 0; y < Size; ++y)
        for(int x = 0; x < Size; ++x) {
            const int row = y / 8;
            if(y % 8 == 0 || (x + (row % 2) * 4) % 8 == 0)
                c.set(x, y, shade(Path, -45));
        }
    return c;
}

Canvas water()
{
    Canvas c = groundTexture(Water, 3, 6);
    for(int y = 6; y < Size; y += 10)
        for(int x = 0; x < Size; ++x)
            if((x / 4) % 2 == 0)
                c.set(x, y + ((x / 2) % 2), shade(Water, 60));
    return c;
}

Canvas wood()
{
    Canvas c = groundTexture(Wood, 4, 6);
    for(int y = 0; y < Size; y += 8)
        c.rect(0, y, Size - 1, y, shade(Wood, -50));
    return c;
}

Canvas wall()
{
    Canvas c = groundTexture(Stone, 5, 8);
    for(int y = 0; y < Size; ++y)
        for(int x = 0; x < Size; ++x)
            if(y % 10 == 0 || (x + (y / 10 % 2) * 8) % 16 == 0)
                c.set(x, y, shade(Stone, -50));
    c.rect(0, 0, Size - 1, 1, shade(Stone, 40));
    return c;
}

Canvas tree()
{
    Canvas c;
    c.rect(14, 20, 18, 31, {98, 62, 30});
    c.disc(16, 13, 12, {30, 102, 36});
    c.disc(12, 10, 5, {52, 134, 50});
    c.disc(21, 15, 4, {22, 84, 28});
    return c;
}

Canvas roof()
{
    Canvas c = groundTexture(Roof, 6, 8);
    for(int y = 0; y < Size; ++y)
        for(int x = 0; x < Size; ++x)
            if(y % 6 == 5 || ((x + (y / 6 % 2) * 3) % 6 == 0 && y % 6 > 2))
                c.set(x, y, shade(Roof, -55));
    return c;
}

Canvas flowers()
{
    Canvas c;
    const Rgb colours[] = {{236, 206, 40}, {226, 60, 80}, {246, 246, 246}};
    for(int i = 0; i < 6; ++i) {
        const int x = 5 + (i * 9) % 22;
        const int y = 6 + (i * 13) % 20;
        c.rect(x, y + 2, x, y + 4, {40, 110, 40});
        c.disc(x + 0.5, y + 0.5, 2, colours[i % 3]);
    }
    return c;
}

Canvas torch()
{
    Canvas c;
    c.rect(15, 14, 17, 31, {92, 60, 34});
    c.disc(16, 11, 4.5, {246, 150, 30});
    c.disc(16, 12, 2.5, {255, 236, 120});
    return c;
}

// A creature seen from the given direction (0 north, 1 east, 2 south, 3 west) in a walking phase (0 stands).
struct CreatureLook {
    Rgb body;
    Rgb head;
    Rgb legs;
    double bodyWidth;
    double bodyHeight;
    bool animal;
};

Canvas creature(const CreatureLook& look, int direction, int phase)
{
    Canvas c;
    const int stride = phase == 0 ? 0 : (phase == 1 ? 3 : -3);
    if(look.animal) {
        // Four legs, a body long along the direction of travel, a head in front.
        const bool sideways = direction == 1 || direction == 3;
        const double rx = sideways ? look.bodyWidth : look.bodyHeight;
        const double ry = sideways ? look.bodyHeight : look.bodyWidth;
        c.rect(10 + stride, 20, 12 + stride, 27, look.legs);
        c.rect(20 - stride, 20, 22 - stride, 27, look.legs);
        c.ellipse(16, 18, rx, ry, look.body);
        const int hx = direction == 1 ? 16 + static_cast<int>(rx) : direction == 3 ? 16 - static_cast<int>(rx) : 16;
        const int hy = direction == 0 ? 18 - static_cast<int>(ry) : direction == 2 ? 18 + static_cast<int>(ry) : 16;
        c.disc(hx, hy, 4, look.head);
        c.set(hx - 1, hy - 1, {20, 20, 20});
        c.set(hx + 1, hy - 1, {20, 20, 20});
        return c;
    }
    // A person: legs, a tunic, arms, a head with eyes on the side it faces.
    c.rect(12, 22, 14, 30 + std::min(stride, 0), look.legs);
    c.rect(18, 22, 20, 30 - std::max(stride, 0), look.legs);
    c.rect(10, 12, 22, 23, look.body);
    c.rect(8, 13, 9, 21, look.head);
    c.rect(23, 13, 24, 21, look.head);
    c.disc(16, 8, 5.5, look.head);
    const Rgb eye{30, 30, 40};
    switch(direction) {
    case 0:
        c.rect(12, 3, 20, 7, {90, 60, 30});
        break;
    case 1:
        c.rect(18, 7, 19, 8, eye);
        break;
    case 2:
        c.rect(13, 7, 14, 8, eye);
        c.rect(18, 7, 19, 8, eye);
        break;
    default:
        c.rect(12, 7, 13, 8, eye);
        break;
    }
    return c;
}

Canvas effect(int kind, int phase)
{
    Canvas c;
    const double grow = 3 + phase * 1.6;
    const std::uint8_t alpha = static_cast<std::uint8_t>(255 - phase * 24);
    switch(kind) {
    case 1:
        for(int i = 0; i < 6; ++i) {
            const double angle = i * 1.047 + phase * 0.3;
            c.disc(16 + std::cos(angle) * grow * 1.4, 16 + std::sin(angle) * grow * 1.4, 2, {150, 210, 255}, alpha);
        }
        c.disc(16, 16, 2.5, {240, 250, 255}, alpha);
        break;
    case 2:
        c.disc(16, 16, grow + 2, {230, 80, 20}, alpha);
        c.disc(16, 16, grow * 0.6, {255, 210, 60}, alpha);
        break;
    default:
        c.disc(13, 17, grow, {70, 190, 60}, static_cast<std::uint8_t>(alpha * 3 / 4));
        c.disc(19, 14, grow * 0.8, {110, 220, 90}, static_cast<std::uint8_t>(alpha * 3 / 4));
        break;
    }
    return c;
}

Canvas fireball()
{
    Canvas c;
    c.disc(16, 16, 6, {240, 110, 20});
    c.disc(16, 16, 3, {255, 230, 110});
    return c;
}

// Attribute bytes of the classic format, as protocol 850 reads them.
namespace attr {
// The byte that stands for an attribute number: numbers above 8 move up by one.
std::uint8_t code(int attribute)
{
    return static_cast<std::uint8_t>(attribute > 8 ? attribute + 1 : attribute);
}
std::string ground(int speed)
{
    return fixtures::Bytes().u8(code(0)).u16(static_cast<std::uint32_t>(speed)).data;
}
std::string onBottom()
{
    return fixtures::Bytes().u8(code(2)).data;
}
std::string notWalkable()
{
    return fixtures::Bytes().u8(code(12)).data;
}
std::string light(int intensity, int colour)
{
    return fixtures::Bytes()
        .u8(code(21))
        .u16(static_cast<std::uint32_t>(intensity))
        .u16(static_cast<std::uint32_t>(colour))
        .data;
}
// An index into the 6 × 6 × 6 colour cube: red × 36 + green × 6 + blue, each 0 to 5.
std::string minimap(int r, int g, int b)
{
    return fixtures::Bytes().u8(code(28)).u16(static_cast<std::uint32_t>(r * 36 + g * 6 + b)).data;
}
std::string fullGround()
{
    return fixtures::Bytes().u8(code(30)).data;
}
}

class World {
public:
    std::uint32_t addSprite(const Canvas& canvas)
    {
        m_sprites.push_back(canvas.pixels());
        return static_cast<std::uint32_t>(m_sprites.size());
    }
    void addItem(const std::string& attributes, const Canvas& canvas)
    {
        fixtures::Entry entry;
        entry.attributes = attributes;
        entry.spriteIds = {addSprite(canvas)};
        m_file.entries.push_back(fixtures::classicEntry(entry));
        m_file.highestItem = 99 + ++m_items;
    }
    void addCreature(const CreatureLook& look)
    {
        fixtures::Entry entry;
        entry.patternX = 4;
        entry.phases = 3;
        // Sprite order: pattern x (the direction) before the phase.
        for(int phase = 0; phase < 3; ++phase)
            for(int direction = 0; direction < 4; ++direction)
                entry.spriteIds.push_back(addSprite(creature(look, direction, phase)));
        m_creatures.push_back(fixtures::classicEntry(entry));
    }
    void addEffect(int kind)
    {
        fixtures::Entry entry;
        entry.phases = 8;
        for(int phase = 0; phase < 8; ++phase)
            entry.spriteIds.push_back(addSprite(effect(kind, phase)));
        m_effects.push_back(fixtures::classicEntry(entry));
    }
    void addMissile(const Canvas& canvas)
    {
        fixtures::Entry entry;
        entry.patternX = 3;
        entry.patternY = 3;
        entry.spriteIds.assign(9, addSprite(canvas));
        m_missiles.push_back(fixtures::classicEntry(entry));
    }

    std::string dat()
    {
        fixtures::DatFile file = m_file;
        file.highestCreature = static_cast<std::uint32_t>(m_creatures.size());
        file.highestEffect = static_cast<std::uint32_t>(m_effects.size());
        file.highestMissile = static_cast<std::uint32_t>(m_missiles.size());
        for(const auto* list : {&m_creatures, &m_effects, &m_missiles})
            file.entries.insert(file.entries.end(), list->begin(), list->end());
        return fixtures::datFile(file);
    }
    std::string spr() const { return fixtures::spriteFile(m_sprites); }

private:
    fixtures::DatFile m_file;
    std::uint32_t m_items = 0;
    std::vector<std::string> m_creatures, m_effects, m_missiles;
    std::vector<fixtures::Pixels> m_sprites;
};

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}

int main(int argc, char** argv)
{
    if(argc != 2) {
        std::fprintf(stderr, "usage: makegameworld <work directory>\n");
        return 2;
    }
    World world;
    using namespace attr;
    world.addItem(ground(150) + minimap(1, 3, 1) + fullGround(), grass());                 // 100
    world.addItem(ground(100) + minimap(3, 3, 2) + fullGround(), path());                  // 101
    world.addItem(ground(500) + notWalkable() + minimap(0, 1, 4) + fullGround(), water()); // 102
    world.addItem(ground(120) + minimap(3, 2, 1) + fullGround(), wood());                  // 103
    world.addItem(onBottom() + notWalkable() + minimap(2, 2, 2), wall());                  // 104
    world.addItem(onBottom() + notWalkable() + minimap(0, 2, 0), tree());                  // 105
    world.addItem(ground(150) + minimap(3, 1, 0) + fullGround(), roof());                  // 106
    world.addItem("", flowers());                                                          // 107
    world.addItem(light(4, 206), torch());                                                 // 108

    world.addCreature({Tunic, {232, 190, 150}, {70, 50, 40}, 0, 0, false});             // 1 the player
    world.addCreature({{124, 120, 118}, {150, 140, 138}, {200, 140, 150}, 7, 4, true}); // 2 rat
    world.addCreature({{132, 92, 52}, {150, 110, 70}, {90, 60, 34}, 10, 6, true});      // 3 wolf
    world.addCreature({{222, 190, 40}, {232, 190, 150}, {120, 90, 20}, 0, 0, false});   // 4 trader

    for(int kind = 1; kind <= 3; ++kind)
        world.addEffect(kind);
    world.addMissile(fireball());

    const std::string folder = argv[1];
    if(!writeFile(folder + "/things/world.dat", world.dat()) || !writeFile(folder + "/things/world.spr", world.spr()) ||
       !writeFile(folder + "/cai.wy", "") || !writeFile(folder + "/cac.wy", "")) {
        std::fprintf(stderr, "makegameworld: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
