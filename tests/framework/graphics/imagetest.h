/*
 * Gives the image tests encoders, a decoder and a test picture built on stb, so results can be
 * compared with something other than the code under test. Encoded data travels as a std::string,
 * ready to be written to a file or decoded from memory.
 */
#pragma once

#include <framework/core/logcapture.h>
#include <framework/core/vfstest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels decoded by stb_image as RGBA, the reader the tests trust independently of the code under test.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

inline DecodedImage decodeWithStb(const std::string& bytes)
{
    DecodedImage image;
    int components = 0;
    // The final 4 asks for RGBA whatever the file holds. On failure the pointer is null, rgba
    // stays empty, and freeing null is harmless.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                                            &image.width, &image.height, &components, 4);
    if(pixels)
        image.rgba.assign(pixels, pixels + std::size_t(image.width) * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

// stb may deliver its output in several pieces, so each call appends to the string behind context.
inline void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

inline std::string encodeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& pixels,
                              int quality = 90)
{
    std::string out;
    stbi_write_jpg_to_func(appendTo, &out, width, height, components, pixels.data(), quality);
    return out;
}

inline std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    std::string out;
    stbi_write_png_to_func(appendTo, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// A deterministic RGBA picture with every channel varying, alpha included.
inline std::vector<std::uint8_t> patternPixels(int width, int height)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for(std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 4 * 11);
    return rgba;
}
