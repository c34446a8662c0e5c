// JPEG bytes handed in from Lua for a widget's image: any input is refused or yields an image of the size it
// reports, every pixel of which can be read.
#include <framework/graphics/image.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ImagePtr image = Image::loadJPEGFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    if(!image)
        return 0;
    if(image->getWidth() <= 0 || image->getHeight() <= 0 ||
       image->getPixels().size() != std::size_t(image->getWidth()) * image->getHeight() * 4)
        std::abort();
    // Reading every byte lets the sanitizers see pixels that were not fully written.
    unsigned sum = 0;
    for(const std::uint8_t byte : image->getPixels())
        sum += byte;
    return sum == 0xFFFFFFFF; // keeps the reads from being optimised away
}
