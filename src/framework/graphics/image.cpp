#include <framework/graphics/image.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/apngloader.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

// JPEG sides outside this range are taken for a damaged or hostile file.
constexpr int MaxJpegSide = 4096;

bool plausibleJpegSize(int width, int height)
{
    return width >= 1 && width <= MaxJpegSide && height >= 1 && height <= MaxJpegSide;
}

// Whether every scan of the JPEG reads only Huffman tables defined before it. The decoder takes a scan that
// names an undefined table at its word and decodes with whatever that table's memory holds, which can stop the
// program on an internal check or read outside the table. A structure too damaged to follow counts as such too.
bool scansUseDefinedHuffmanTables(const std::uint8_t* bytes, std::size_t length)
{
    constexpr std::uint8_t Dht = 0xC4, Sof2 = 0xC2, Sos = 0xDA, Eoi = 0xD9;
    bool defined[2][4] = {};
    bool progressive = false;
    std::size_t at = 2;
    while(at + 1 < length) {
        if(bytes[at] != 0xFF)
            return false;
        const std::uint8_t marker = bytes[at + 1];
        if(marker == 0xFF) {
            ++at;
            continue;
        }
        if(marker == Eoi)
            return true;
        if(marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if(at + 4 > length)
            return false;
        const std::size_t segmentLength = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if(segmentLength < 2 || at + 2 + segmentLength > length)
            return false;
        const std::uint8_t* segment = bytes + at + 4;
        const std::size_t size = segmentLength - 2;
        if(marker == Sof2)
            progressive = true;
        if(marker == Dht) {
            for(std::size_t table = 0; table < size;) {
                if(table + 17 > size)
                    return false;
                const int tableClass = segment[table] >> 4;
                const int tableId = segment[table] & 15;
                std::size_t symbols = 0;
                for(int i = 1; i <= 16; ++i)
                    symbols += segment[table + i];
                if(tableClass > 1 || tableId > 3 || symbols > 256 || table + 17 + symbols > size)
                    return false;
                defined[tableClass][tableId] = true;
                table += 17 + symbols;
            }
        }
        at += 2 + segmentLength;
        if(marker != Sos)
            continue;
        const std::size_t components = size > 0 ? segment[0] : 0;
        if(components == 0 || 1 + 2 * components + 3 > size)
            return false;
        const std::uint8_t spectralStart = segment[1 + 2 * components];
        const std::uint8_t approximationHigh = segment[3 + 2 * components] >> 4;
        // A progressive scan reads the DC tables only in a first DC pass and the AC tables only in AC passes.
        const bool readsDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
        const bool readsAc = !progressive || spectralStart != 0;
        for(std::size_t c = 0; c < components; ++c) {
            const int dc = segment[2 + 2 * c] >> 4;
            const int ac = segment[2 + 2 * c] & 15;
            if(dc > 3 || ac > 3 || (readsDc && !defined[0][dc]) || (readsAc && !defined[1][ac]))
                return false;
        }
        // The entropy-coded data runs to the next marker that is neither a stuffed byte nor a restart.
        while(at + 1 < length &&
              (bytes[at] != 0xFF || bytes[at + 1] == 0 || (bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
            ++at;
    }
    // Data that ends without its end marker is the decoder's to refuse or pad.
    return true;
}

std::string lowered(std::string text)
{
    stdext::tolower(text);
    return text;
}

bool isJpegName(const std::string& path)
{
    const std::string lower = lowered(path);
    return stdext::ends_with(lower, ".jpg") || stdext::ends_with(lower, ".jpeg");
}

}

Image::Image(const Size& size, int bpp, const std::uint8_t* pixels)
    : m_size(std::max(size.width(), 0), std::max(size.height(), 0)), m_bpp(std::max(bpp, 0))
{
    m_pixels.resize(std::size_t(m_size.width()) * std::size_t(m_size.height()) * std::size_t(m_bpp));
    if(pixels)
        std::memcpy(m_pixels.data(), pixels, m_pixels.size());
}

std::string Image::resolveFilePath(const std::string& path)
{
    if(isJpegName(path) || stdext::ends_with(lowered(path), ".png"))
        return path;
    for(const char* extension : {".png", ".jpg", ".jpeg"}) {
        if(g_resources.fileExists(path + extension))
            return path + extension;
    }
    return path + ".png";
}

ImagePtr Image::load(std::string file)
{
    file = resolveFilePath(file);
    try {
        if(!isJpegName(file))
            return loadPNG(file);
        std::stringstream stream;
        g_resources.readFileStream(file, stream, true);
        return loadJPEGFromMemory(stream.str());
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("unable to load image '%s': %s", file, e.what()));
        return nullptr;
    }
}

ImagePtr Image::loadPNG(const std::string& file)
{
    std::stringstream stream;
    g_resources.readFileStream(file, stream, true);
    ApngRecord record;
    if(load_apng(stream, &record.data) != APNG_OK)
        return nullptr;
    // An animated file's canvas 0 may be blank (its first frame control came before the image data); the
    // first frame is where the animation starts.
    const apng_data& apng = record.data;
    const std::size_t canvasBytes = std::size_t(apng.width) * apng.height * 4;
    const Size size(static_cast<int>(apng.width), static_cast<int>(apng.height));
    return ImagePtr(new Image(size, 4, apng.frames + canvasBytes * apng.first_frame_index));
}

ImagePtr Image::loadJPEGFromMemory(const std::string& data)
{
    if(data.size() < 3)
        return nullptr;
    static const std::string badHeader = "loadJPEGFromMemory: invalid header or dimensions";
    if(data.size() > std::size_t(INT_MAX)) {
        g_logger.warning(badHeader);
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    int width = 0;
    int height = 0;
    int components = 0;
    // Only the start-of-image marker makes the data a JPEG; the decoder would take other formats as well.
    const bool isJpeg = bytes[0] == 0xFF && bytes[1] == 0xD8;
    if(!isJpeg || !stbi_info_from_memory(bytes, length, &width, &height, &components) ||
       !plausibleJpegSize(width, height) || !scansUseDefinedHuffmanTables(bytes, data.size())) {
        g_logger.warning(badHeader);
        return nullptr;
    }

    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes, length, &width, &height, &components, 4), stbi_image_free);
    if(!pixels) {
        const char* reason = stbi_failure_reason();
        g_logger.warning(stdext::format("loadJPEGFromMemory: decode failed (%s)", reason ? reason : "unknown"));
        return nullptr;
    }
    if(!plausibleJpegSize(width, height)) {
        g_logger.warning(stdext::format("loadJPEGFromMemory: implausible dimensions %dx%d", width, height));
        return nullptr;
    }
    return ImagePtr(new Image(Size(width, height), 4, pixels.get()));
}

void Image::overwriteMask(const Color& maskColor, const Color& insideColor, const Color& outsideColor)
{
    if(!isRgba())
        return;
    const std::uint8_t mask[4] = {maskColor.r(), maskColor.g(), maskColor.b(), maskColor.a()};
    const std::uint8_t inside[4] = {insideColor.r(), insideColor.g(), insideColor.b(), insideColor.a()};
    const std::uint8_t outside[4] = {outsideColor.r(), outsideColor.g(), outsideColor.b(), outsideColor.a()};
    for(std::size_t i = 0; i < m_pixels.size(); i += 4) {
        std::uint8_t* pixel = &m_pixels[i];
        std::memcpy(pixel, std::memcmp(pixel, mask, 4) == 0 ? inside : outside, 4);
    }
}

void Image::convertToGrayscale()
{
    if(!isRgba())
        return;
    for(std::size_t i = 0; i < m_pixels.size(); i += 4) {
        std::uint8_t* pixel = &m_pixels[i];
        const auto gray = static_cast<std::uint8_t>((77 * pixel[0] + 150 * pixel[1] + 29 * pixel[2]) >> 8);
        pixel[0] = pixel[1] = pixel[2] = gray;
    }
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if(other)
        copyFrom(dest, *other, true);
}

void Image::paste(const ImagePtr& other)
{
    if(other)
        copyFrom(Point(0, 0), *other, false);
}

void Image::copyFrom(const Point& dest, const Image& other, bool skipTransparent)
{
    if(!isRgba() || !other.isRgba())
        return;
    // 64-bit bounds: a destination near the int limits must not wrap into the image.
    const int64_t firstColumn = std::max<int64_t>(0, -int64_t(dest.x));
    const int64_t endColumn = std::min<int64_t>(other.getWidth(), int64_t(getWidth()) - dest.x);
    const int64_t firstRow = std::max<int64_t>(0, -int64_t(dest.y));
    const int64_t endRow = std::min<int64_t>(other.getHeight(), int64_t(getHeight()) - dest.y);
    for(int64_t row = firstRow; row < endRow; ++row) {
        const std::uint8_t* source = &other.m_pixels[(row * other.getWidth() + firstColumn) * 4];
        std::uint8_t* target = &m_pixels[((row + dest.y) * getWidth() + firstColumn + dest.x) * 4];
        for(int64_t column = firstColumn; column < endColumn; ++column, source += 4, target += 4) {
            if(!skipTransparent || source[3] != 0)
                std::copy_n(source, 4, target);
        }
    }
}

bool Image::nextMipmap()
{
    const int width = getWidth();
    const int height = getHeight();
    if(!isRgba() || width < 1 || height < 1 || (width == 1 && height == 1))
        return false;

    // Each new pixel averages a block of 2 × 2 source pixels, or 2 × 1 / 1 × 2 along the long side of a
    // strip. An odd last column or row is dropped. Pixels with alpha 15 or less do not tint the colour.
    const int spanX = width > 1 ? 2 : 1;
    const int spanY = height > 1 ? 2 : 1;
    const int newWidth = width / spanX;
    const int newHeight = height / spanY;
    std::vector<std::uint8_t> next(std::size_t(newWidth) * newHeight * 4);
    std::uint8_t* out = next.data();
    for(int y = 0; y < newHeight; ++y) {
        for(int x = 0; x < newWidth; ++x, out += 4) {
            unsigned sum[4] = {};
            unsigned counted = 0;
            for(int dy = 0; dy < spanY; ++dy) {
                for(int dx = 0; dx < spanX; ++dx) {
                    const std::size_t index = (std::size_t(y * spanY + dy) * width + x * spanX + dx) * 4;
                    const std::uint8_t* pixel = &m_pixels[index];
                    if(pixel[3] <= 15)
                        continue;
                    ++counted;
                    for(int c = 0; c < 4; ++c)
                        sum[c] += pixel[c];
                }
            }
            for(int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(counted ? sum[c] / counted : 0);
            out[3] = static_cast<std::uint8_t>(sum[3] / unsigned(spanX * spanY));
        }
    }
    m_pixels = std::move(next);
    m_size = Size(newWidth, newHeight);
    return true;
}
