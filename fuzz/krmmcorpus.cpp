// Writes the seed inputs of the minimap file target into the folder given: an empty minimap, one block, blocks
// on several floors and at the far corner of the world, and a record cut short.
#include <client/mapview/minimap.h>

#include <fstream>
#include <string>

namespace {

void write(const std::string& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

void colour(MinimapBlock& block, int seed)
{
    for(int y = 0; y < MinimapBlock::Side; ++y)
        for(int x = 0; x < MinimapBlock::Side; ++x)
            block.getTile(x, y) = {static_cast<std::uint8_t>((x + y) % 8),
                                   static_cast<std::uint8_t>((x * seed + y) % 256),
                                   static_cast<std::uint8_t>(10 + y % 3)};
    block.setExplored();
}

}

int main(int argc, char** argv)
{
    if(argc != 2)
        return 1;
    const std::string folder = argv[1];
    MinimapFloors floors;
    write(folder, "empty", Minimap::encodeKrmm(floors));
    colour(floors[7][0], 3);
    write(folder, "one-block", Minimap::encodeKrmm(floors));
    colour(floors[0][1025], 5);
    colour(floors[15][1024 * 1024 - 1], 7);
    const std::string several = Minimap::encodeKrmm(floors);
    write(folder, "several-floors", several);
    write(folder, "cut-short", several.substr(0, 40));
    return 0;
}
