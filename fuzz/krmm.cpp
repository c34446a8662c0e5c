// Minimap file reader: any input is refused with the reader's exception, or decodes into blocks that are all
// explored; what decoded is written again without loss: written, read back and written again gives the same bytes.
#include <client/mapview/minimap.h>

#include <framework/util/stdext/exception.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MinimapFloors floors;
    try {
        floors = Minimap::decodeKrmm(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch(const stdext::exception&) {
        return 0;
    }
    for(const MinimapFloor& floor : floors)
        for(const auto& [key, block] : floor)
            if(!block.isExplored() || key >= 1024u * 1024u)
                std::abort();
    const std::string first = Minimap::encodeKrmm(floors);
    const std::string second = Minimap::encodeKrmm(Minimap::decodeKrmm(first));
    if(first != second)
        std::abort();
    return 0;
}
