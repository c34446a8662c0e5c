// Sprite file: any input is refused with a log line or loads; every sprite id then decodes to a 32 × 32
// picture or to none, without reading outside the file.
#include <client/appearance/spritemanager.h>

#include <framework/graphics/image.h>

#include "searchedfolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = makeSearchedFolder("sprites");
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "fuzz.spr", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    SpriteManager sprites;
    if(!sprites.loadSpr("fuzz.spr"))
        return 0;
    // Ids up to a little past the count, and a few far beyond it.
    const int last = std::clamp(sprites.getSpritesCount() + 2, 0, 256);
    for(const int id : {-1, 0, last + 1000, 1 << 30}) {
        if(sprites.getSpriteImage(id) && id > sprites.getSpritesCount())
            std::abort();
    }
    for(int id = 1; id <= last; ++id) {
        const ImagePtr image = sprites.getSpriteImage(id);
        if(image && (image->getWidth() != 32 || image->getHeight() != 32 || image->getPixels().size() != 4096))
            std::abort();
    }
    return 0;
}
