#pragma once

#include <framework/graphics/declarations.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/size.h>

#include <cstdint>
#include <string>
#include <vector>

// A picture in main memory: rows from top to bottom, each pixel's bytes R, G, B, A when there are four.
// Loaders always give four bytes per pixel, and the pixel operations work on such images only (they change
// nothing on any other). Built and changed by one thread at a time, then shared read-only.
class Image : public stdext::shared_object {
public:
    // width × height × bpp zero bytes, then that many bytes copied from pixels when given. A negative side
    // counts as 0.
    explicit Image(const Size& size, int bpp = 4, const std::uint8_t* pixels = nullptr);

    // A PNG, animated PNG (its first frame) or JPEG file of the virtual file system; empty on failure.
    static ImagePtr load(std::string file);
    // The path itself when it ends in an image extension, else the first of path + ".png", ".jpg", ".jpeg"
    // that exists, else path + ".png".
    static std::string resolveFilePath(const std::string& path);
    // Decodes the file as PNG or animated PNG. Empty when decoding fails; a file that cannot be read throws.
    static ImagePtr loadPNG(const std::string& file);
    static ImagePtr loadJPEGFromMemory(const std::string& data);

    // Pixels equal to maskColor become insideColor, all others outsideColor.
    void overwriteMask(const Color& maskColor, const Color& insideColor = Color::white,
                       const Color& outsideColor = Color::alpha);
    void convertToGrayscale();
    // Copies the other image's pixels that are not fully transparent with its top-left corner at dest;
    // what falls outside this image is left out.
    void blit(const Point& dest, const ImagePtr& other);
    // Copies every pixel of the other image to the top-left corner, clipped to this image.
    void paste(const ImagePtr& other);
    // Halves the image for the next smaller mipmap level; false for a 1 × 1 image, which stays as it is.
    bool nextMipmap();

    const std::vector<std::uint8_t>& getPixels() const { return m_pixels; }
    std::vector<std::uint8_t>& getPixels() { return m_pixels; }
    std::uint8_t* getPixelData() { return m_pixels.data(); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }

private:
    bool isRgba() const { return m_bpp == 4; }
    void copyFrom(const Point& dest, const Image& other, bool skipTransparent);

    std::vector<std::uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
};
