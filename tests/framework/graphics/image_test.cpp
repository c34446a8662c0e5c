/*
 * Checks how images get into memory and how their pixels are changed there. The file tests write
 * sealed PNG and JPEG files into a game folder and load them through the resource system, so path
 * resolution, decoder choice and logging are covered together. The JPEG tests skip the files and
 * decode straight from memory, and the pixel tests build small images from literal lists, change
 * them in place and compare exact bytes. Encoded input comes from stb or from the small animated
 * PNG writer below, so the loaders are not checked against their own output.
 */
#include <framework/graphics/imagetest.h>

#include <framework/graphics/image.h>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

// Pixels as 4-byte arrays, so failures print readable values.
using Pixel = std::array<int, 4>;

// Rows lie one after another from the top, 4 bytes per pixel: in an image 3 wide, (1, 2) starts at
// byte (2 * 3 + 1) * 4 = 28. The image must have 4 channels and contain the position, as nothing
// here checks either.
Pixel pixelAt(const Image& image, int x, int y)
{
    const std::uint8_t* p = &image.getPixels()[(std::size_t(y) * image.getWidth() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Pixels are listed row by row. The list must hold width * height entries, because the Image
// constructor receives a bare pointer and cannot see a short list. The byte buffer dies on return,
// so this relies on the constructor copying it, which ConstructorCopiesOrZeroes verifies.
ImagePtr imageOf(int width, int height, const std::vector<Pixel>& pixels)
{
    std::vector<std::uint8_t> bytes;
    for(const Pixel& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return ImagePtr(new Image(Size(width, height), 4, bytes.data()));
}

ImagePtr filled(int width, int height, Pixel pixel)
{
    return imageOf(width, height, std::vector<Pixel>(std::size_t(width) * height, pixel));
}

bool hasLineStartingWith(LogCapture& log, const std::string& start)
{
    // Begin and end come from two separate calls, so lines() has to return a reference to one
    // container; a copy per call would give iterators that do not belong together.
    return std::any_of(log.lines().begin(), log.lines().end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

// --- A small animated PNG writer, so the test controls the order of frame controls and image data. ---

void putBE(std::string& out, std::uint32_t value)
{
    for(int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

// Wraps data as a PNG chunk: length, type, data, checksum. The length counts the data alone, while
// the checksum covers type and data, which is why the two are joined before crc32.
void putChunk(std::string& out, const char* type, const std::string& data)
{
    putBE(out, std::uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBE(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// Filter byte 0 before every row, deflated.
std::string compressedRows(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    std::string raw;
    for(int y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(&rgba[std::size_t(y) * width * 4]), std::size_t(width) * 4);
    }
    // compressBound gives the worst-case size for the buffer. compress then overwrites size with
    // the length it really used, and the string is cut to that, so no zero bytes trail the stream.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    out.resize(size);
    return out;
}

// Builds the 26 bytes of an fcTL chunk. The string lengths are given explicitly because the
// literals contain zero bytes, at which a plain C string would end.
std::string frameControl(std::uint32_t sequence, int width, int height)
{
    std::string data;
    putBE(data, sequence);
    putBE(data, std::uint32_t(width));
    putBE(data, std::uint32_t(height));
    putBE(data, 0);                         // x
    putBE(data, 0);                         // y
    data += std::string("\0\x01\0\x0a", 4); // delay 1/10 s
    data += std::string("\0\0", 2);         // dispose none, blend source
    return data;
}

// Two full-size frames; the first frame control comes before the image data, so the image data is frame 0.
std::string twoFrameApng(int width, int height, const std::vector<std::uint8_t>& first,
                         const std::vector<std::uint8_t>& second)
{
    std::string header;
    putBE(header, std::uint32_t(width));
    putBE(header, std::uint32_t(height));
    // Bit depth 8 and colour type 6, which is RGBA, followed by the default compression and filter
    // methods and no interlacing.
    header += std::string("\x08\x06\0\0\0", 5);
    std::string animation;
    // Two frames, then a play count of 0, which means looping without end.
    putBE(animation, 2);
    putBE(animation, 0);
    std::string secondData;
    // Frame controls and frame data share one sequence: the controls use 0 and 1, so this data
    // chunk carries 2. The number precedes the compressed rows inside the chunk and is covered by
    // its checksum.
    putBE(secondData, 2);
    secondData += compressedRows(width, height, second);

    std::string file = "\x89PNG\r\n\x1a\n";
    putChunk(file, "IHDR", header);
    putChunk(file, "acTL", animation);
    putChunk(file, "fcTL", frameControl(0, width, height));
    putChunk(file, "IDAT", compressedRows(width, height, first));
    putChunk(file, "fcTL", frameControl(1, width, height));
    putChunk(file, "fdAT", secondData);
    putChunk(file, "IEND", "");
    return file;
}

// Image files are read from a game folder; shipped files are stored encrypted.
class ImageFilesTest : public VfsTest {
protected:
    // The game folder becomes a search path, so the tests name files from its root: a file put at
    // game/only.jpg is asked for as /only.jpg.
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
    }

    void putImage(const std::string& name, const std::string& bytes) const { put("game/" + name, sealed(bytes)); }
};

TEST_F(ImageFilesTest, ResolvesMissingExtensionsByWhatExists)
{
    // The contents are no image at all, since resolving a path depends on which names exist and
    // decodes nothing.
    for(const char* name : {"only.jpg", "both.png", "both.jpg", "photo.bmp.jpeg"})
        putImage(name, "x");
    struct Case {
        const char* path;
        const char* resolved;
    };
    // PNG wins when both kinds exist, and .png is also the fallback when nothing matches. A known
    // image extension in any case is kept as it stands, even with no such file, as for /UPPER.PNG.
    // The ending .bmp is not a known one, so it counts as part of the name and a further extension
    // is added: /photo.bmp finds photo.bmp.jpeg.
    const Case cases[] = {
        {"/only", "/only.jpg"},           {"/both", "/both.png"},       {"/none", "/none.png"},
        {"/UPPER.PNG", "/UPPER.PNG"},     {"/Shot.JpEg", "/Shot.JpEg"}, {"/photo.bmp", "/photo.bmp.jpeg"},
        {"/other.bmp", "/other.bmp.png"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(Image::resolveFilePath(c.path), c.resolved) << c.path;
}

TEST_F(ImageFilesTest, LoadsPngPixelsExactly)
{
    const std::vector<std::uint8_t> rgba = patternPixels(5, 3);
    putImage("pattern.png", encodePng(5, 3, rgba));

    // The name has no extension, so this goes through the same resolving as above before the PNG
    // decoder is chosen.
    const ImagePtr image = Image::load("/pattern");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(5, 3));
    EXPECT_EQ(image->getBpp(), 4);
    EXPECT_EQ(image->getPixels(), rgba);
}

TEST_F(ImageFilesTest, LoadsJpegByItsExtensionInAnyCase)
{
    const std::vector<std::uint8_t> rgb(8 * 8 * 3, 200);
    for(const char* name : {"a.jpg", "b.JPG", "c.Jpeg"}) {
        SCOPED_TRACE(name);
        putImage(name, encodeJpeg(8, 8, 3, rgb));
        const ImagePtr image = Image::load(std::string("/") + name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize(), Size(8, 8));
        const Pixel pixel = pixelAt(*image, 3, 3);
        // JPEG is lossy, so even a flat colour may come back slightly off; alpha is not stored in
        // the file and must be filled in as exactly 255.
        EXPECT_NEAR(pixel[0], 200, 2);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST_F(ImageFilesTest, JpegUnderAnotherNameFailsQuietlyInThePngDecoder)
{
    // The decoder is picked by the extension, not by the contents, so JPEG data reaches the PNG
    // decoder and the load gives null without a log line.
    putImage("disguised.png", encodeJpeg(8, 8, 3, std::vector<std::uint8_t>(8 * 8 * 3, 10)));
    LogCapture log;

    EXPECT_FALSE(Image::load("/disguised.png"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ImageFilesTest, UnreadableFileIsLoggedWithItsResolvedName)
{
    LogCapture log;

    // With no file to find, /absent falls back to /absent.png, and that resolved name is what the
    // log must show. What follows the colon is left open, as the reason text is not part of the
    // check.
    EXPECT_FALSE(Image::load("/absent"));
    EXPECT_FALSE(Image::load("/absent.jpg"));
    EXPECT_TRUE(hasLineStartingWith(log, "ERROR: unable to load image '/absent.png': "));
    EXPECT_TRUE(hasLineStartingWith(log, "ERROR: unable to load image '/absent.jpg': "));
}

TEST_F(ImageFilesTest, AnimatedPngWithFrameControlFirstGivesItsFirstFrame)
{
    const std::vector<std::uint8_t> first = patternPixels(3, 2);
    // The second frame is a flat 7, so returning the wrong frame or blending the two could not
    // match the first.
    const std::vector<std::uint8_t> second(3 * 2 * 4, 7);
    putImage("anim.png", twoFrameApng(3, 2, first, second));

    const ImagePtr image = Image::loadPNG("/anim.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(3, 2));
    EXPECT_EQ(image->getPixels(), first);
}

TEST(ImageJpegTest, AcceptsSidesFrom1To4096)
{
    struct Case {
        int width;
        int height;
        bool loads;
    };
    // Both sides are tried just past the limit, each with a small partner, so a check on one side
    // or on the area alone would fail. One channel keeps the largest input at 4096 * 4096 =
    // 16777216 bytes.
    const Case cases[] = {{4096, 4096, true}, {1, 1, true}, {4097, 10, false}, {10, 4097, false}};
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string jpeg =
            encodeJpeg(c.width, c.height, 1, std::vector<std::uint8_t>(std::size_t(c.width) * c.height, 90));
        // Capture starts after the encoding, so the log holds what the loader itself reports.
        LogCapture log;
        const ImagePtr image = Image::loadJPEGFromMemory(jpeg);
        EXPECT_EQ(bool(image), c.loads);
        if(image)
            EXPECT_EQ(image->getSize(), Size(c.width, c.height));
        else
            EXPECT_EQ(log.count("WARNING: loadJPEGFromMemory: invalid header or dimensions"), 1);
    }
}

TEST(ImageJpegTest, GrayJpegBecomesOpaqueEqualChannels)
{
    // A one-channel JPEG must still load as four channels, with the gray value repeated in red,
    // green and blue.
    const ImagePtr image = Image::loadJPEGFromMemory(encodeJpeg(16, 8, 1, std::vector<std::uint8_t>(16 * 8, 100)));
    ASSERT_TRUE(image);
    for(std::size_t i = 0; i < image->getPixels().size(); i += 4) {
        const std::uint8_t* p = &image->getPixels()[i];
        ASSERT_NEAR(p[0], 100, 2) << i;
        ASSERT_EQ(p[1], p[0]);
        ASSERT_EQ(p[2], p[0]);
        ASSERT_EQ(p[3], 255);
    }
}

TEST(ImageJpegTest, RejectsDataThatIsNoJpeg)
{
    const std::string png = encodePng(2, 2, patternPixels(2, 2));
    const std::string jpeg = encodeJpeg(8, 8, 3, std::vector<std::uint8_t>(8 * 8 * 3, 50));
    struct Case {
        const char* what;
        std::string data;
        const char* warning; // nullptr: no line at all
    };
    // Input that is empty or two bytes long is turned down without a log line. Longer input
    // without a usable header gets the header warning. The last case is cut just before the
    // start-of-scan marker FF DA, so the dimensions can be read but no picture data follows, and
    // the failure moves to the decode step with its own warning.
    const Case cases[] = {
        {"empty", "", nullptr},
        {"two bytes of a jpeg", jpeg.substr(0, 2), nullptr},
        {"png", png, "WARNING: loadJPEGFromMemory: invalid header or dimensions"},
        {"marker then garbage", std::string("\xFF\xD8\x01\x02\x03\x04", 6),
         "WARNING: loadJPEGFromMemory: invalid header or dimensions"},
        {"header only", jpeg.substr(0, jpeg.find("\xFF\xDA")), "WARNING: loadJPEGFromMemory: decode failed ("},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(Image::loadJPEGFromMemory(c.data));
        // The decode warning ends in a varying reason, so the start of the line is compared,
        // together with the fact that it is the one line logged.
        if(c.warning) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.lines()[0].starts_with(c.warning)) << log.lines()[0];
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST(ImagePixelsTest, ConstructorCopiesOrZeroes)
{
    const std::uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // Three channels here show that the copied length follows the channel count: 2 * 1 * 3 = 6
    // bytes. Without a source pointer the 2 * 2 * 4 = 16 bytes must be zero, not left undefined.
    const Image copied(Size(2, 1), 3, bytes);
    const Image zeroed(Size(2, 2), 4);

    EXPECT_EQ(copied.getPixels(), std::vector<std::uint8_t>(bytes, bytes + 6));
    EXPECT_EQ(zeroed.getPixels(), std::vector<std::uint8_t>(16, 0));
}

TEST(ImagePixelsTest, GrayscaleWeighsChannelsAndKeepsAlpha)
{
    // Pure red, green and blue reveal the weight of each channel. The results 76, 149 and 28 add
    // up to 253, yet white must stay 255, so fractions may be dropped only after the weighted
    // channels are summed.
    const ImagePtr image = imageOf(4, 1, {{255, 255, 255, 255}, {255, 0, 0, 10}, {0, 255, 0, 0}, {0, 0, 255, 128}});
    image->convertToGrayscale();

    EXPECT_EQ(pixelAt(*image, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*image, 1, 0), (Pixel{76, 76, 76, 10}));
    EXPECT_EQ(pixelAt(*image, 2, 0), (Pixel{149, 149, 149, 0}));
    EXPECT_EQ(pixelAt(*image, 3, 0), (Pixel{28, 28, 28, 128}));
}

TEST(ImagePixelsTest, OverwriteMaskMatchesAllFourChannels)
{
    const ImagePtr image = imageOf(3, 1, {{255, 0, 0, 255}, {255, 0, 0, 254}, {0, 0, 0, 0}});
    // The arguments are the colour to look for, the colour for pixels that match and the colour
    // for the rest. The second pixel differs from red in alpha alone, 254 against 255, and must
    // count as no match.
    image->overwriteMask(Color::red, Color::white, Color::alpha);

    EXPECT_EQ(pixelAt(*image, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*image, 1, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(*image, 2, 0), (Pixel{0, 0, 0, 0}));

    // Works on the result of the first call: one white and two clear pixels, none of them blue, so
    // all three take the last colour.
    image->overwriteMask(Color::blue, Color::white, Color::green);
    for(int x = 0; x < 3; ++x)
        EXPECT_EQ(pixelAt(*image, x, 0), (Pixel{0, 255, 0, 255}));
}

TEST(ImagePixelsTest, BlitSkipsTransparentPixelsAndClipsToTheTarget)
{
    const Pixel background{9, 9, 9, 9};
    // Source pixels by position: a = (0, 0), b = (1, 0), c = (0, 1), d = (1, 1), which is transparent.
    const Pixel a{1, 1, 1, 255}, b{2, 2, 2, 255}, c{3, 3, 3, 1}, d{4, 4, 4, 0};
    const ImagePtr source = imageOf(2, 2, {a, b, c, d});
    struct Changed {
        int x;
        int y;
        Pixel pixel;
    };
    struct Case {
        Point dest;
        std::vector<Changed> changed;
    };
    // At (2, 0) b falls off the right edge, and at (-1, -1) d alone lands inside but is
    // transparent, so nothing changes. In the last case adding a source row to the destination
    // would overflow int, so clipping has to happen without forming that sum.
    const Case cases[] = {
        {Point(1, 1), {{1, 1, a}, {2, 1, b}, {1, 2, c}}},
        {Point(2, 0), {{2, 0, a}, {2, 1, c}}},
        {Point(-1, -1), {}},
        {Point(-1, 0), {{0, 0, b}}},
        {Point(0, -1), {{0, 0, c}}},
        {Point(0, 2), {{0, 2, a}, {1, 2, b}}},
        {Point(3, 0), {}},
        {Point(-2147483647, 2147483647), {}},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "at " << test.dest);
        const ImagePtr target = filled(3, 3, background);
        target->blit(test.dest, source);
        for(int y = 0; y < 3; ++y) {
            for(int x = 0; x < 3; ++x) {
                // Every target pixel is checked, so a write outside the listed changes shows up as
                // well as a missing one.
                Pixel expected = background;
                for(const Changed& change : test.changed) {
                    if(change.x == x && change.y == y)
                        expected = change.pixel;
                }
                EXPECT_EQ(pixelAt(*target, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(ImagePixelsTest, PasteCopiesEveryPixelClippedToTheTarget)
{
    // The source is wider but shorter than the target: its third column is cut off, and the
    // target's third row keeps its background. Unlike blit, paste also copies pixels with alpha 0.
    const ImagePtr source =
        imageOf(3, 2, {{1, 1, 1, 0}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}, {5, 5, 5, 0}, {6, 6, 6, 255}});
    const ImagePtr target = filled(2, 3, Pixel{9, 9, 9, 9});
    target->paste(source);

    EXPECT_EQ(pixelAt(*target, 0, 0), (Pixel{1, 1, 1, 0}));
    EXPECT_EQ(pixelAt(*target, 1, 0), (Pixel{2, 2, 2, 255}));
    EXPECT_EQ(pixelAt(*target, 0, 1), (Pixel{4, 4, 4, 255}));
    EXPECT_EQ(pixelAt(*target, 1, 1), (Pixel{5, 5, 5, 0}));
    EXPECT_EQ(pixelAt(*target, 0, 2), (Pixel{9, 9, 9, 9}));
    EXPECT_EQ(pixelAt(*target, 1, 2), (Pixel{9, 9, 9, 9}));
}

TEST(ImagePixelsTest, MipmapAveragesOpaqueBlockPixels)
{
    // 3 × 3: only the top-left 2 × 2 block is read.
    const ImagePtr odd = imageOf(3, 3,
                                 {{10, 20, 30, 255},
                                  {30, 40, 50, 255},
                                  {99, 99, 99, 99},
                                  {50, 60, 70, 255},
                                  {70, 80, 90, 255},
                                  {99, 99, 99, 99},
                                  {99, 99, 99, 99},
                                  {99, 99, 99, 99},
                                  {99, 99, 99, 99}});
    ASSERT_TRUE(odd->nextMipmap());
    EXPECT_EQ(odd->getSize(), Size(1, 1));
    EXPECT_EQ(pixelAt(*odd, 0, 0), (Pixel{40, 50, 60, 255}));

    // Transparent pixels lend no colour but count in the alpha mean; alpha 15 counts as transparent.
    const ImagePtr half = imageOf(2, 2, {{100, 0, 0, 255}, {200, 51, 0, 255}, {0, 0, 255, 0}, {0, 255, 0, 15}});
    // Two opaque pixels give red (100 + 200) / 2 = 150 and green 51 / 2 = 25, rounded down. Alpha
    // is divided by all four: (255 + 255 + 0 + 0) / 4 = 127. The pixel with alpha 15 adds nothing;
    // adding its 15 would give 131.
    ASSERT_TRUE(half->nextMipmap());
    EXPECT_EQ(pixelAt(*half, 0, 0), (Pixel{150, 25, 0, 127}));

    const ImagePtr clear = filled(2, 2, Pixel{200, 200, 200, 10});
    // With no pixel opaque enough there is nothing to divide the colour by, so the result is fully
    // clear black.
    ASSERT_TRUE(clear->nextMipmap());
    EXPECT_EQ(pixelAt(*clear, 0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(ImagePixelsTest, MipmapOfAStripAveragesAlongItsLongSide)
{
    // Neighbours are taken in pairs: the first two average to 50, 60, 70, and the next two give
    // colour 7 with alpha 255 / 2 = 127. The fifth pixel has no partner and is dropped, so a
    // length of 5 becomes 2.
    const std::vector<Pixel> strip = {
        {0, 10, 20, 255}, {100, 110, 120, 255}, {7, 7, 7, 255}, {7, 7, 7, 0}, {1, 1, 1, 1}};
    for(const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "5 x 1" : "1 x 5");
        const ImagePtr image = wide ? imageOf(5, 1, strip) : imageOf(1, 5, strip);
        ASSERT_TRUE(image->nextMipmap());
        EXPECT_EQ(image->getSize(), wide ? Size(2, 1) : Size(1, 2));
        EXPECT_EQ(image->getPixels(), (std::vector<std::uint8_t>{50, 60, 70, 255, 7, 7, 7, 127}));
    }
}

TEST(ImagePixelsTest, MipmapStopsAtOnePixel)
{
    const ImagePtr image = imageOf(1, 1, {{1, 2, 3, 4}});
    // False tells a caller that loops over mipmap levels to stop, and the image must be left
    // untouched.
    EXPECT_FALSE(image->nextMipmap());
    EXPECT_EQ(image->getSize(), Size(1, 1));
    EXPECT_EQ(pixelAt(*image, 0, 0), (Pixel{1, 2, 3, 4}));
}

}
