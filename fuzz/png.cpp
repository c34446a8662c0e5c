// PNG and APNG decoder: any input is refused or yields every canvas it promises, fully written, without
// reading or writing outside its buffers; a small decoded canvas survives a round trip through the writer.
#include <framework/graphics/apngloader.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Keeps each run quick and its memory small.
constexpr uint64_t MaxPixels = 1 << 20;
constexpr uint32_t MaxRoundTripPixels = 64 * 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    apng_data image{};
    if(load_apng(data, size, &image, MaxPixels) != APNG_OK) {
        if(image.frames || image.delays_ms)
            std::abort();
        return 0;
    }
    if(!image.frames || image.width == 0 || image.height == 0 || image.frame_count == 0 ||
       image.first_frame_index > 1 || (image.first_frame_index == 1) != (image.delays_ms != nullptr))
        std::abort();
    // Reading every byte lets the sanitizers see a canvas that was not fully allocated.
    const std::size_t canvasBytes = std::size_t(image.width) * image.height * 4;
    const std::size_t canvases = image.first_frame_index + image.frame_count;
    unsigned sum = 0;
    for(std::size_t i = 0; i < canvases * canvasBytes; ++i)
        sum += image.frames[i];
    for(uint32_t i = 0; image.delays_ms && i < image.frame_count; ++i)
        sum += image.delays_ms[i];

    if(uint64_t(image.width) * image.height <= MaxRoundTripPixels) {
        std::stringstream stream;
        if(save_png(stream, image.width, image.height, 4, image.frames) != 0)
            std::abort();
        const std::string written = stream.str();
        apng_data again{};
        if(load_apng(reinterpret_cast<const unsigned char*>(written.data()), written.size(), &again) != APNG_OK ||
           again.width != image.width || again.height != image.height ||
           std::memcmp(again.frames, image.frames, canvasBytes) != 0)
            std::abort();
        free_apng(&again);
    }
    free_apng(&image);
    return sum == 0xFFFFFFFF; // keeps the reads from being optimised away
}
