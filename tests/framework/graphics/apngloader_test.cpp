/*
 * Checks the decoding of still PNG images, the handling of bad or incomplete files, and the PNG
 * writer. Valid images are encoded with libpng in many formats, or found on the machine, and the
 * canvas from decodeApng has to equal the RGBA pixels that stb_image reads from the same bytes.
 * Files with chosen faults come from PngBuilder and are judged by their result code. The remaining
 * tests cover reading from a stream, decoding on two threads at once, and writing with save_png.
 */
#include "apngfixture.h"
#include "imagetest.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

struct StillCase {
    // Not owned: the text must outlive the tests that use the case. stillCases points it into a
    // static list.
    const char* name;
    uint8_t colorType;
    uint8_t depth;
    bool interlaced;
    bool transparency; // a transparency chunk: palette alphas or a transparent sample
};

// GoogleTest calls this to print the parameter; without it, a failure would show the raw bytes of
// the struct.
void PrintTo(const StillCase& c, std::ostream* out)
{
    *out << c.name;
}

// Samples per pixel for a PNG colour type. Gray (0) and palette (3) have one, a palette pixel
// being a single index.
int channelsOf(uint8_t colorType)
{
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Raw rows (packed samples, big-endian 16-bit) with smooth runs and noise so every row filter gets chosen.
std::vector<uint8_t> sampleRows(const StillCase& c, uint32_t width, uint32_t height, std::size_t rowBytes)
{
    std::vector<uint8_t> rows(rowBytes * height);
    // A fixed start value makes the rows the same in each run, so a failure can be repeated.
    uint32_t noise = 12345;
    for(uint32_t y = 0; y < height; ++y)
        for(std::size_t i = 0; i < rowBytes; ++i) {
            noise = noise * 1103515245 + 12345;
            // Every third row, starting with row 0, gets noise on top of the smooth ramp; sums
            // wrap to 8 bits.
            rows[y * rowBytes + i] = uint8_t(i * 3 + y * 7 + ((y % 3 == 0) ? (noise >> 16) : 0));
        }
    if(c.transparency && (c.colorType == 0 || c.colorType == 2) && c.depth == 16 && width > 1) {
        // The second pixel shares the first one's high bytes but not its low bytes: only a full 16-bit
        // comparison keeps it opaque.
        const std::size_t pixel = std::size_t(channelsOf(c.colorType)) * 2;
        std::copy_n(rows.begin(), pixel, rows.begin() + pixel);
        // Flips the lowest bit of the first sample's low byte, so the two pixels differ by 1 in
        // 65536 levels.
        rows[pixel + 1] ^= 1;
    }
    return rows;
}

void appendToString(png_structp png, png_bytep data, png_size_t size)
{
    // The pointer is the output string that encodeWithLibpng handed to png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// Encodes with libpng, which picks its own row filters and interlaces as asked.
std::string encodeWithLibpng(const StillCase& c, uint32_t width, uint32_t height)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The empty string returned then tells the caller
    // that encoding failed.
    if(setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToString, nullptr);
    png_set_IHDR(png, info, width, height, c.depth, c.colorType,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Rounds up to whole bytes, since packed rows may end inside one: 37 pixels of 1 bit take (37
    // + 7) / 8 = 5 bytes.
    const std::size_t rowBytes = (std::size_t(width) * channelsOf(c.colorType) * c.depth + 7) / 8;
    std::vector<uint8_t> rows = sampleRows(c, width, height, rowBytes);

    // One entry for each index the depth can express, 4 for 2 bits, so that any sample value is a
    // valid index.
    std::vector<png_color> palette(std::size_t(1) << std::min<int>(c.depth, 8));
    for(std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13 + 5)};
    // Covers about half of the palette: 129 of 256 entries, or 3 of 4. Entries beyond the list
    // count as opaque, so from 2 bits up both kinds occur.
    std::vector<png_byte> alphas(palette.size() / 2 + 1);
    for(std::size_t i = 0; i < alphas.size(); ++i)
        alphas[i] = uint8_t(i * 37);
    if(c.colorType == 3)
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if(c.transparency) {
        // The transparent colour is taken from the first pixel of the image, so at least that
        // pixel has to come out transparent.
        png_color_16 key{};
        const auto sample = [&](int n) {
            // At 16 bits, joins the big-endian byte pair of sample n. Below that, n is not used
            // and the first sample is cut from the top of byte 0: at 2 bits, 0xB4 gives (180 >> 6)
            // & 3 = 2. That is why 8-bit green and blue are read straight from rows[1] and
            // rows[2].
            return c.depth == 16 ? uint16_t(rows[2 * n] << 8 | rows[2 * n + 1])
                                 : uint16_t((rows[0] >> (8 - c.depth)) & ((1 << c.depth) - 1));
        };
        key.gray = sample(0);
        if(c.colorType == 2) {
            key.red = sample(0);
            key.green = c.depth == 16 ? sample(1) : rows[1];
            key.blue = c.depth == 16 ? sample(2) : rows[2];
        }
        if(c.colorType == 3)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // Writes the header, palette and transparency set so far, so those calls have to come before
    // it.
    png_write_info(png, info);
    // png_write_image takes one pointer per row and goes over them once for each interlace pass,
    // so the rows must stay in place until it returns.
    std::vector<png_bytep> pointers(height);
    for(uint32_t y = 0; y < height; ++y)
        pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

class StillImage : public testing::TestWithParam<StillCase> {};

TEST_P(StillImage, DecodesAsStbImage)
{
    // The small sizes leave some interlace passes without pixels: in a 1x1 image only the first
    // pass has any. A width of 37 ends packed rows inside a byte, while 64 fills them exactly.
    const struct {
        uint32_t width, height;
    } sizes[] = {{37, 23}, {1, 1}, {5, 3}, {2, 9}, {64, 8}};
    for(const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const std::string file = encodeWithLibpng(GetParam(), size.width, size.height);
        ASSERT_FALSE(file.empty());
        // The reference pixels, four bytes each whatever the file's format, so they compare
        // directly with a canvas.
        const std::vector<uint8_t> expected = decodeWithStb(file).rgba;
        ASSERT_FALSE(expected.empty()) << stbi_failure_reason();

        const Decoded ours = decodeApng(file);
        ASSERT_EQ(ours.result, APNG_OK) << apng_error_text(ours.result);
        EXPECT_EQ(ours.record.width, size.width);
        EXPECT_EQ(ours.record.height, size.height);
        EXPECT_EQ(ours.record.frame_count, 1u);
        // A still image has no reserved canvas: its one frame is canvas 0, and it has no delays.
        EXPECT_EQ(ours.record.first_frame_index, 0u);
        EXPECT_EQ(ours.record.last_frame_index, 0u);
        EXPECT_EQ(ours.record.delays_ms, nullptr);
        ASSERT_EQ(ours.canvases.size(), 1u);
        EXPECT_EQ(ours.canvases[0], expected);
    }
}

std::vector<StillCase> stillCases()
{
    // The depths that PNG allows for each colour type. With interlacing and transparency varied as
    // well, this gives 52 cases.
    const struct {
        uint8_t colorType;
        std::vector<uint8_t> depths;
    } formats[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // Indexed by colour type; 1 and 5 are empty because PNG has no such types.
    static const char* const names[] = {"Gray", "", "Rgb", "Palette", "GrayAlpha", "", "Rgba"};
    // Static because the cases keep pointers into these strings after the function has returned.
    static std::vector<std::string> labels;
    std::vector<StillCase> cases;
    for(const auto& format : formats)
        for(uint8_t depth : format.depths)
            for(bool interlaced : {false, true})
                for(bool transparency : {false, true}) {
                    // Types 4 and 6 carry their own alpha channel, and PNG allows no transparency
                    // chunk with them.
                    if(transparency && (format.colorType == 4 || format.colorType == 6))
                        continue;
                    labels.push_back(std::string(names[format.colorType]) + std::to_string(depth) +
                                     (interlaced ? "Interlaced" : "") + (transparency ? "Transparent" : ""));
                    cases.push_back({nullptr, format.colorType, depth, interlaced, transparency});
                }
    // The names are filled in only once the list is complete. While it grows, the vector may move
    // its strings, and pointers taken earlier would no longer be valid.
    for(std::size_t i = 0; i < cases.size(); ++i)
        cases[i].name = labels[i].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, StillImage, testing::ValuesIn(stillCases()),
                         [](const testing::TestParamInfo<StillCase>& info) { return info.param.name; });

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PngFilesOnTheMachine, DecodeAsStbImage)
{
    std::vector<std::filesystem::path> files;
    // The last root contains the others. Listing the icon and picture directories first lets them
    // fill the 200 places early, and the search through files below drops paths that are met
    // again.
    for(const char* root : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/doc", "/usr/share"}) {
        std::error_code error;
        // The error_code forms keep a missing or unreadable directory from throwing; the loop then
        // ends and the next root is tried.
        for(std::filesystem::recursive_directory_iterator it(root, error), end; it != end && files.size() < 200;
            it.increment(error)) {
            if(error)
                break;
            if(it->path().extension() == ".png" && it->is_regular_file(error) &&
               std::find(files.begin(), files.end(), it->path()) == files.end())
                files.push_back(it->path());
        }
    }
    if(files.empty())
        GTEST_SKIP() << "no PNG files found on this machine";

    int compared = 0;
    for(const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string file = readFile(path);
        const std::vector<uint8_t> expected = decodeWithStb(file).rgba;
        if(expected.empty())
            continue; // not a file the reference reads either
        const Decoded ours = decodeApng(file);
        // Once the reference has read a file, a decode error here is a failure and not a reason to
        // skip.
        ASSERT_EQ(ours.result, APNG_OK) << apng_error_text(ours.result);
        if(ours.record.frame_count > 1)
            continue; // the reference shows the default image, not the animation
        ASSERT_EQ(ours.canvases.size(), 1u);
        EXPECT_EQ(ours.canvases[0], expected);
        ++compared;
    }
    // Without this the test would pass even if each file had been skipped.
    EXPECT_GT(compared, 0);
    std::printf("compared %d of %zu PNG files\n", compared, files.size());
}

TEST(PngStream, DecodesFromStringStream)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::stringstream stream(PngBuilder().header(2, 1).rgba(2, 1, pixels).end().bytes());
    apng_data record{};
    // The stream overload is called directly, so this test has to free the record itself.
    ASSERT_EQ(load_apng(stream, &record), APNG_OK);
    EXPECT_EQ(std::vector<uint8_t>(record.frames, record.frames + 8), pixels);
    EXPECT_EQ(record.bytes_per_pixel, 4);
    EXPECT_EQ(record.color_type, 6);
    free_apng(&record);
    // free_apng also clears the pointer, so the record does not keep an address that is no longer
    // valid.
    EXPECT_EQ(record.frames, nullptr);
}

TEST(PngChunks, SkipsUnknownLetterChunksAndStopsAtOtherTypes)
{
    const std::vector<uint8_t> pixels = {9, 8, 7, 255};
    const Decoded skipped = decodeApng(
        PngBuilder().header(1, 1).chunk("tEXt", "a\0b").chunk("gAMA", "xxxx").rgba(1, 1, pixels).end().bytes());
    ASSERT_EQ(skipped.result, APNG_OK);
    EXPECT_EQ(skipped.canvases[0], pixels);

    // A type with a digit ends the file where it stands: the data before it is never drawn.
    const Decoded stopped = decodeApng(PngBuilder().header(1, 1).rgba(1, 1, pixels).chunk("ab1c", "").end().bytes());
    ASSERT_EQ(stopped.result, APNG_OK);
    // The result is a success with a blank canvas, so callers cannot take APNG_OK to mean that
    // pixels were drawn.
    EXPECT_EQ(stopped.canvases[0], std::vector<uint8_t>(4, 0));
}

TEST(PngTruncated, SucceedsWithTheUndrawnFrameBlank)
{
    const std::vector<uint8_t> pixels = {9, 8, 7, 255};
    const std::string whole = PngBuilder().header(1, 1).rgba(1, 1, pixels).end().bytes();
    // The last 12 bytes are the whole IEND chunk: length, type and CRC of 4 bytes each, with no
    // data. The image data is complete, yet it is not drawn without a chunk after it.
    const Decoded cut = decodeApng(whole.substr(0, whole.size() - 12));
    ASSERT_EQ(cut.result, APNG_OK);
    EXPECT_EQ(cut.canvases[0], std::vector<uint8_t>(4, 0));
}

TEST(PngHeader, RejectsBadHeaders)
{
    // These files need no pixel data, because each is refused at the signature, at the header, or
    // for having no image data. The sides may reach 65536, so 65537 is the first height to fail.
    // IHDQ has the 13 bytes of a real header, which leaves its type as the difference.
    const struct {
        const char* name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"empty", "", APNG_BAD_SIGNATURE},
        {"signature", "\x89PNG\r\n\x1a\x0b" + PngBuilder().header(1, 1).bytes().substr(8), APNG_BAD_SIGNATURE},
        {"not a header first", PngBuilder().chunk("IHDQ", std::string(13, '\1')).bytes(), APNG_BAD_SIGNATURE},
        {"zero width", PngBuilder().header(0, 1).bytes(), APNG_BAD_SIZE},
        {"too tall", PngBuilder().header(1, 65537).bytes(), APNG_BAD_SIZE},
        {"rgb of 4 bits", PngBuilder().header(1, 1, 4, 2).bytes(), APNG_BAD_FORMAT},
        {"palette of 16 bits", PngBuilder().header(1, 1, 16, 3).bytes(), APNG_BAD_FORMAT},
        {"colour type 5", PngBuilder().header(1, 1, 8, 5).bytes(), APNG_BAD_FORMAT},
        {"interlace method 2", PngBuilder().header(1, 1, 8, 6, 2).bytes(), APNG_BAD_FORMAT},
        {"no image data", PngBuilder().header(1, 1).end().bytes(), APNG_BAD_DATA},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decodeApng(c.bytes);
        EXPECT_EQ(decoded.result, c.expected);
        // After a refusal no canvas may be left in the record.
        EXPECT_EQ(decoded.record.frames, nullptr);
    }
}

TEST(PngLimits, ChecksThePixelLimitBeforeAllocating)
{
    const std::vector<uint8_t> pixels(100 * 100 * 4, 7);
    const std::string file = PngBuilder().header(100, 100).rgba(100, 100, pixels).end().bytes();
    // 100 * 100 is 10000 pixels: one less is too small a limit, and the exact number is enough.
    EXPECT_EQ(decodeApng(file, 9999).result, APNG_TOO_LARGE);
    EXPECT_EQ(decodeApng(file, 10000).result, APNG_OK);
    // The largest header a file may state is refused by the default limit without touching memory.
    EXPECT_EQ(decodeApng(PngBuilder().header(65536, 65536).end().bytes()).result, APNG_TOO_LARGE);
}

TEST(PngData, RejectsDamagedOrShortImageData)
{
    const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    std::string good = PngBuilder::deflateRows(16, 4, pixels);
    std::string damaged = good;
    // Both bytes lie behind the two-byte zlib header, so the header still reads correctly and the
    // compressed data itself is at fault.
    damaged[4] = char(damaged[4] ^ 0x55);
    damaged[5] = char(damaged[5] ^ 0xAA);
    std::string badCheck = good;
    // The zlib stream ends with a checksum of the unpacked bytes. Changing its last bit leaves the
    // pixels intact, so only a decoder that verifies the checksum notices.
    badCheck.back() = char(badCheck.back() ^ 1);
    // A valid stream with a correct checksum that simply unpacks to one row too few.
    const std::string shortRows = PngBuilder::deflateRows(16, 3, pixels);
    // The bad header is 0x7800 = 30720, which leaves 30 when divided by 31, where zlib requires a
    // multiple. Its length is given explicitly because the second byte is zero.
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"damaged", damaged},
        {"bad check value", badCheck},
        {"bad zlib header", std::string("\x78\x00", 2) + good.substr(2)},
        {"three rows of four", shortRows},
        {"cut short", good.substr(0, good.size() / 2)},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeApng(PngBuilder().header(4, 4).data(c.data).end().bytes()).result, APNG_BAD_DATA);
    }
    // The same rows decode however the stream is cut up: over many chunks, over two runs of chunks with
    // another chunk between them, and followed by a row more than the image has (dropped once checked).
    PngBuilder split;
    split.header(4, 4);
    // Cuts even the zlib header and checksum across chunk borders; substr shortens the last piece
    // by itself.
    for(std::size_t i = 0; i < good.size(); i += 3)
        split.data(good.substr(i, 3));
    std::vector<uint8_t> fiveRows = pixels;
    // The fifth row holds 99 where the image holds 200, so it would show if it reached the canvas.
    fiveRows.resize(5 * 16, 99);
    const std::string longer = PngBuilder::deflateRows(16, 5, fiveRows);
    // The surplus row is dropped, but the checksum behind it still counts, so the same stream with
    // a wrong one has to fail.
    std::string longerBadCheck = longer;
    longerBadCheck.back() = char(longerBadCheck.back() ^ 1);
    const struct {
        const char* name;
        std::string file;
        int expected;
    } layouts[] = {
        {"many chunks", split.end().bytes(), APNG_OK},
        {"two runs",
         PngBuilder().header(4, 4).data(good.substr(0, 9)).chunk("tEXt", "a\0b").data(good.substr(9)).end().bytes(),
         APNG_OK},
        {"a row too many", PngBuilder().header(4, 4).data(longer).end().bytes(), APNG_OK},
        {"a row too many, bad check value", PngBuilder().header(4, 4).data(longerBadCheck).end().bytes(),
         APNG_BAD_DATA},
    };
    for(const auto& c : layouts) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decodeApng(c.file);
        ASSERT_EQ(decoded.result, c.expected);
        if(c.expected == APNG_OK)
            EXPECT_EQ(decoded.canvases[0], pixels);
    }
}

TEST(PngThreads, TwoThreadsDecodeDifferentPalettesAtOnce)
{
    // The two palette images differ in depth, interlacing, transparency and size, so any decoding
    // state shared between threads would likely spoil at least one of them.
    const StillCase first{"a", 3, 8, false, true};
    const StillCase second{"b", 3, 2, true, false};
    const std::string files[2] = {encodeWithLibpng(first, 40, 30), encodeWithLibpng(second, 33, 17)};
    // Filled before the threads start and only read afterwards, so it needs no lock.
    std::vector<uint8_t> expected[2];
    for(int i = 0; i < 2; ++i) {
        expected[i] = decodeWithStb(files[i]).rgba;
        ASSERT_FALSE(expected[i].empty());
    }
    // Each thread changes its own counter, and the main thread reads both after the joins.
    int mismatches[2] = {0, 0};
    std::thread threads[2];
    for(int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            for(int round = 0; round < 200; ++round) {
                const Decoded decoded = decodeApng(files[i]);
                // The result is tested first because a failed decode has no canvas to index.
                if(decoded.result != APNG_OK || decoded.canvases[0] != expected[i])
                    ++mismatches[i];
            }
        });
    for(auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

TEST(PngWriter, WritesFilesThatStbImageReadsBack)
{
    for(int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        const uint32_t width = 19, height = 11;
        std::vector<uint8_t> pixels(width * height * channels);
        for(std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 5 + i / 7);
        std::stringstream stream;
        ASSERT_EQ(save_png(stream, width, height, channels, pixels.data()), 0);
        const std::string file = stream.str();
        int w = 0, h = 0, components = 0;
        // Asking for the same number of channels avoids a conversion, so the bytes can be compared
        // directly. components reports what the file itself holds and so checks the colour type
        // that was written.
        stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w,
                                                 &h, &components, channels);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(components, channels);
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + pixels.size()), pixels);
        stbi_image_free(decoded);
    }
    std::stringstream stream;
    // A zero width has to be refused before anything reaches the stream.
    EXPECT_EQ(save_png(stream, 0, 1, 4, nullptr), -1);
    EXPECT_TRUE(stream.str().empty());
}

}
