// Writes the committed seed inputs of the jpeg fuzz target: make_jpeg_corpus <fuzz/corpus/jpeg folder>.
#include <stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The JPEG writer hands over its output in pieces, so each call must append; context is the string
// whose address write passes in.
void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void write(const std::filesystem::path& folder, const std::string& name, int width, int height, int components,
           int quality)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    // A fixed pattern, so a rerun gives the same pixels. The cast keeps the low byte: i = 7 gives
    // 259 + 1 = 260, stored as 4.
    for(std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    std::string jpeg;
    stbi_write_jpg_to_func(appendTo, &jpeg, width, height, components, pixels.data(), quality);
    std::ofstream(folder / name, std::ios::binary) << jpeg;
}

}

int main(int argc, char** argv)
{
    if(argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    write(folder, "gray-1x1.jpg", 1, 1, 1, 90);
    write(folder, "rgb-8x8.jpg", 8, 8, 3, 75);
    // Neither side is a multiple of JPEG's 8-pixel block, so the edge blocks are only partly
    // covered.
    write(folder, "rgb-17x5-q10.jpg", 17, 5, 3, 10);
    write(folder, "rgba-9x12.jpg", 9, 12, 4, 50);
    return 0;
}
