// Appearance data file: the first byte picks the game's wide-sprite-id and attribute-byte features and the
// protocol version, the rest is the file. Any input is refused with a log line or loads a catalogue in which
// every slot holds an appearance whose sprite ids match its geometry; the first appearances then build their
// sheets over a generated sprite file without reading outside any buffer.
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/session/game.h>

#include "searchedfolder.h"
#include <framework/core/eventdispatcher.h>

#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = makeSearchedFolder("appearance");
        // Sprites 1..8: sixteen transparent pixels and two red ones each, so that sheets have pixels to place
        // and measure. The count word and the stored lengths follow the sprite file's constants.
        std::string sprites(40 + 8 * 4, '\0');
        sprites[36] = static_cast<char>((8 + 7) * 3);
        const std::string runs("\x10\0\x02\0\xFF\0\0\xFF\xFF\0\0\xFF", 12);
        for(int id = 1; id <= 8; ++id) {
            const auto offset = static_cast<std::uint32_t>(sprites.size());
            for(int b = 0; b < 4; ++b)
                sprites[36 + 4 * id + b] = static_cast<char>(offset >> (8 * b));
            sprites += std::string(4, '\0');
            sprites += static_cast<char>(runs.size() * (id % 2 ? 3 : 2));
            sprites += '\0';
            sprites += runs;
        }
        std::ofstream(path / "fuzz.spr", std::ios::binary) << sprites;
        g_sprites.loadSpr("fuzz.spr");
        g_things.init();
        return path;
    }();
    return folder;
}

void checkCatalogue()
{
    for(int category = ThingCategoryItem; category < ThingInvalidCategory; ++category) {
        const std::vector<ThingTypePtr> things = g_things.getThingTypes(static_cast<ThingCategory>(category));
        int built = 0;
        for(const ThingTypePtr& type : things) {
            if(!type)
                std::abort();
            if(type->isNull())
                continue;
            const long count = long(type->getWidth()) * type->getHeight() * type->getLayers() * type->getNumPatternX() *
                               type->getNumPatternY() * type->getNumPatternZ() * type->getAnimationPhases();
            if(count != long(type->get_sprites_indexes().size()))
                std::abort();
            if(built++ < 4) {
                try {
                    type->getSpriteVisualRect(0, 0, 0, 0, type->getAnimationPhases() - 1);
                    type->getExactSize(4, 0, 0, 0, 0);
                } catch(const std::exception&) {
                    // Frames too large for a sheet are refused.
                }
            }
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size == 0)
        return 0;
    root();
    g_game.setFeature(static_cast<Krc::GameFeature>(18), data[0] & 1);
    g_game.setFeature(static_cast<Krc::GameFeature>(19), data[0] & 2);
    g_game.setProtocolVersionForTests(data[0] & 4 ? 1010 : 1000);
    std::ofstream(root() / "fuzz.dat", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    if(data[0] & 8) {
        bool done = false;
        g_things.loadDatAsync("fuzz.dat", nullptr, [&](bool, const std::string&) { done = true; });
        for(int step = 0; step < 1000 && !done; ++step)
            g_dispatcher.poll();
        if(!done)
            std::abort();
    } else {
        g_things.loadDat("fuzz.dat");
    }
    checkCatalogue();
    return 0;
}
