/*
 * Checks that pictures are written correctly and only below the write directory. Each test hands
 * RGBA pixels to the savers, then reads the result back from disk and compares it with the BMP
 * layout or with what stb_image decodes. Rules shared by all three formats, such as path checks,
 * folder creation and replacement of files, run over one table of savers. Comparing the listing of
 * the test root before and after a call shows whether a save left anything behind.
 */
#include <framework/graphics/imagetest.h>

#include <framework/graphics/imagesave.h>
#include <framework/util/stdext/format.h>

#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

using Saver = std::function<bool(const std::string&, const std::uint8_t*, int, int)>;

// The name does more than label a trace: it is compared with the function name in the
// invalid-argument warning and also serves as a folder name, so it must match the function
// exactly.
struct Format {
    const char* name;
    Saver save;
};

// saveJPEG takes a quality as a fifth argument, so a lambda fixes it at 75 to fit the common
// signature.
const Format formats[] = {
    {"saveBMP", ImageSave::saveBMP},
    {"saveJPEG", [](const std::string& path, const std::uint8_t* pixels, int width,
                    int height) { return ImageSave::saveJPEG(path, pixels, width, height, 75); }},
    {"savePNG", ImageSave::savePNG},
};

// Starts at the last byte, which is the highest: 4E 00 00 00 gives 78. The cast stops bytes above
// 127 from being sign-extended where char is signed. At most 4 bytes fit the result.
std::uint32_t readLE(const std::string& bytes, std::size_t offset, int size)
{
    std::uint32_t value = 0;
    for(int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// Saves go to the folder "user" below the test's root, the write directory.
class ImageSaveTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        m_writeDir = dir("user");
        ASSERT_TRUE(g_resources.setWriteDir(m_writeDir));
    }

    // Plain joining works because m_writeDir ends in a slash.
    std::string target(const std::string& name) const { return m_writeDir + name; }

    // Every file and folder below the root, relative to it.
    std::set<std::string> tree() const
    {
        std::set<std::string> names;
        for(const auto& entry : fs::recursive_directory_iterator(m_root))
            names.insert(fs::relative(entry.path(), m_root).string());
        return names;
    }

    std::string m_writeDir;
};

TEST_F(ImageSaveTest, BmpIsBottomUp24BitWithPaddedRows)
{
    const std::vector<std::uint8_t> rgba = patternPixels(3, 2);
    ASSERT_TRUE(ImageSave::saveBMP(target("shot.bmp"), rgba.data(), 3, 2));

    const std::string bmp = read("user/shot.bmp");
    // Two headers take 14 + 40 = 54 bytes. A row of 3 pixels needs 9 bytes and is padded to a
    // multiple of 4, thus 12, and two rows bring the file to 78.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    struct Field {
        const char* name;
        std::size_t offset;
        int size;
        std::uint32_t value;
    };
    const Field fields[] = {
        {"file size", 2, 4, 78},   {"reserved", 6, 4, 0},         {"pixel offset", 10, 4, 54},
        {"info size", 14, 4, 40},  {"width", 18, 4, 3},           {"height", 22, 4, 2},
        {"planes", 26, 2, 1},      {"bits per pixel", 28, 2, 24}, {"compression", 30, 4, 0},
        {"image size", 34, 4, 24}, {"colours used", 46, 4, 0},
    };
    // The positive height in this table is what tells a reader that the rows are stored from the
    // bottom up.
    for(const Field& field : fields)
        EXPECT_EQ(readLE(bmp, field.offset, field.size), field.value) << field.name;

    // The first stored row is the image's bottom row: B, G, R per pixel, then 3 bytes of padding.
    for(int stored = 0; stored < 2; ++stored) {
        const int y = 1 - stored;
        for(int x = 0; x < 3; ++x) {
            const std::uint8_t* source = &rgba[(std::size_t(y) * 3 + x) * 4];
            const std::size_t at = 54 + std::size_t(stored) * 12 + std::size_t(x) * 3;
            EXPECT_EQ(static_cast<std::uint8_t>(bmp[at]), source[2]);
            EXPECT_EQ(static_cast<std::uint8_t>(bmp[at + 1]), source[1]);
            EXPECT_EQ(static_cast<std::uint8_t>(bmp[at + 2]), source[0]);
        }
        EXPECT_EQ(bmp.substr(54 + std::size_t(stored) * 12 + 9, 3), std::string(3, '\0'));
    }

    const DecodedImage decoded = decodeWithStb(bmp);
    ASSERT_EQ(decoded.width, 3);
    ASSERT_EQ(decoded.height, 2);
    // A 24-bit file has no room for alpha, so the decoder reports 255 whatever the source held.
    std::vector<std::uint8_t> opaque = rgba;
    for(std::size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    EXPECT_EQ(decoded.rgba, opaque);
}

TEST_F(ImageSaveTest, PngReadsBackExactly)
{
    const std::vector<std::uint8_t> rgba = patternPixels(7, 5);
    ASSERT_TRUE(ImageSave::savePNG(target("atlas.png"), rgba.data(), 7, 5));

    const DecodedImage decoded = decodeWithStb(read("user/atlas.png"));
    EXPECT_EQ(decoded.width, 7);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.rgba, rgba);
}

TEST_F(ImageSaveTest, JpegReadsBackCloseAndOpaque)
{
    // A smooth gradient loses little in JPEG, which allows the small tolerance below; the source
    // alpha of 7 must be ignored and read back as 255.
    std::vector<std::uint8_t> rgba;
    for(int y = 0; y < 16; ++y) {
        for(int x = 0; x < 32; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 16), std::uint8_t(128), std::uint8_t(7)});
    }
    ASSERT_TRUE(ImageSave::saveJPEG(target("thumb.jpg"), rgba.data(), 32, 16, 100));

    const DecodedImage decoded = decodeWithStb(read("user/thumb.jpg"));
    ASSERT_EQ(decoded.width, 32);
    ASSERT_EQ(decoded.height, 16);
    for(std::size_t i = 0; i < rgba.size(); ++i)
        ASSERT_NEAR(decoded.rgba[i], i % 4 == 3 ? 255 : rgba[i], 6) << "byte " << i;
}

TEST_F(ImageSaveTest, JpegQualityIsClampedTo1Through100)
{
    const std::vector<std::uint8_t> rgba = patternPixels(16, 16);
    // One picture is saved at every quality, so files made with the same effective quality are
    // identical byte for byte.
    for(const int quality : {-5, 0, 1, 100, 150, 50})
        ASSERT_TRUE(ImageSave::saveJPEG(target(std::to_string(quality) + ".jpg"), rgba.data(), 16, 16, quality));

    EXPECT_EQ(read("user/0.jpg"), read("user/1.jpg"));
    EXPECT_EQ(read("user/-5.jpg"), read("user/1.jpg"));
    EXPECT_EQ(read("user/150.jpg"), read("user/100.jpg"));
    // Without these two checks a saver that ignored quality altogether would pass the comparisons
    // above.
    EXPECT_NE(read("user/1.jpg"), read("user/100.jpg"));
    EXPECT_NE(read("user/50.jpg"), read("user/100.jpg"));
}

TEST_F(ImageSaveTest, CreatesMissingFoldersBelowTheWriteDirectory)
{
    const std::vector<std::uint8_t> rgba = patternPixels(2, 2);
    for(const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // The name has no extension: the called function decides the format, and stb_image
        // recognises it from the contents.
        const std::string name = std::string("maps/") + format.name + "/deep/file";
        ASSERT_TRUE(format.save(target(name), rgba.data(), 2, 2));
        EXPECT_EQ(decodeWithStb(read("user/" + name)).width, 2);
    }
    // ensureDirectory takes a path relative to the write directory, unlike the savers, which are
    // given the full path.
    EXPECT_TRUE(ImageSave::ensureDirectory("/ss/2026/"));
    EXPECT_TRUE(fs::is_directory(m_root / "user/ss/2026"));
}

TEST_F(ImageSaveTest, ReplacesAnExistingFileLeavingNothingElse)
{
    put("user/shot.png", "old contents");
    const std::vector<std::uint8_t> rgba = patternPixels(4, 4);
    // Taken with the old file in place, so the replacement must add no name, not even that of a
    // temporary file.
    const std::set<std::string> before = tree();

    ASSERT_TRUE(ImageSave::savePNG(target("shot.png"), rgba.data(), 4, 4));

    EXPECT_EQ(decodeWithStb(read("user/shot.png")).rgba, rgba);
    EXPECT_EQ(tree(), before);
}

TEST_F(ImageSaveTest, FailedSaveRemovesItsTemporaryFile)
{
    // A folder where the file should go: everything is written, then the final rename fails.
    fs::create_directories(m_root / "user/taken.bmp");
    const std::set<std::string> before = tree();
    const std::vector<std::uint8_t> rgba = patternPixels(2, 2);
    for(const Format& format : formats) {
        SCOPED_TRACE(format.name);
        LogCapture log;
        EXPECT_FALSE(format.save(target("taken.bmp"), rgba.data(), 2, 2));
        ASSERT_EQ(log.lines().size(), 1u);
        // The reason after the colon comes from the failed step and may vary, so only the fixed
        // start of the line is compared.
        EXPECT_TRUE(log.lines()[0].starts_with("WARNING: [ImageSave] failed to write '" + target("taken.bmp") + "': "))
            << log.lines()[0];
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(ImageSaveTest, RefusesPathsThatLeaveTheWriteDirectory)
{
    // Makes the way through sub a plausible one, so that sub/../../escape.png is turned down for
    // where it leads and not for a missing folder.
    dir("user/sub");
    const std::string outside = (m_root / "other.png").string();
    const std::string sibling = (m_root / "user2/x.png").string();
    const std::set<std::string> before = tree();
    const std::vector<std::uint8_t> rgba = patternPixels(2, 2);
    struct Case {
        std::string path;
        std::string warning;
    };
    // The first two paths do not start with the write directory and get the warning that names it.
    // The others do start with it, but contain a parent step or a backslash in the rest, and get
    // the shorter refusal.
    const Case cases[] = {
        {outside, "WARNING: [ImageSave] path '" + outside + "' is not under writeDir '" + m_writeDir + "'"},
        {sibling, "WARNING: [ImageSave] path '" + sibling + "' is not under writeDir '" + m_writeDir + "'"},
        {target("../escape.png"), "WARNING: [ImageSave] path '" + target("../escape.png") + "' is refused"},
        {target("sub/../../escape.png"),
         "WARNING: [ImageSave] path '" + target("sub/../../escape.png") + "' is refused"},
        {target("sub\\escape.png"), "WARNING: [ImageSave] path '" + target("sub\\escape.png") + "' is refused"},
    };
    for(const Format& format : formats) {
        for(const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << format.name << " " << c.path);
            LogCapture log;
            EXPECT_FALSE(format.save(c.path, rgba.data(), 2, 2));
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(log.lines()[0].starts_with(c.warning)) << log.lines()[0];
        }
    }
    // Checked after all refusals, so neither a file outside nor a folder made on the way to one
    // may remain.
    EXPECT_EQ(tree(), before);
}

// With a write directory ending in user, the path of user2/x.png begins with the same text. A bare
// prefix comparison would accept it, so the match has to end at a folder boundary.
TEST_F(ImageSaveTest, WriteDirectoryWithoutTrailingSlashDoesNotAdmitSiblings)
{
    const std::string writeDir = m_writeDir.substr(0, m_writeDir.size() - 1);
    ASSERT_TRUE(g_resources.setWriteDir(writeDir));
    const std::vector<std::uint8_t> rgba = patternPixels(2, 2);

    EXPECT_FALSE(ImageSave::savePNG(writeDir + "2/x.png", rgba.data(), 2, 2));
    EXPECT_FALSE(exists("user2"));
    EXPECT_TRUE(ImageSave::savePNG(writeDir + "/x.png", rgba.data(), 2, 2));
    EXPECT_TRUE(exists("user/x.png"));
}

TEST_F(ImageSaveTest, RefusesEmptyImagesAndMissingPixels)
{
    const std::vector<std::uint8_t> rgba = patternPixels(2, 2);
    struct Case {
        const std::uint8_t* pixels;
        int width;
        int height;
    };
    // A zero or negative side and a null pointer are each tried alone with the other arguments
    // valid, so every check has to work by itself.
    const Case cases[] = {{rgba.data(), 0, 2}, {rgba.data(), 2, 0}, {rgba.data(), -1, 2}, {nullptr, 2, 2}};
    for(const Format& format : formats) {
        for(const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << format.name << " " << c.width << "x" << c.height);
            LogCapture log;
            EXPECT_FALSE(format.save(target("x"), c.pixels, c.width, c.height));
            // The whole log is compared, so the call must stop at this one warning and not go on
            // to report a failed write as well.
            EXPECT_EQ(log.lines(), std::vector<std::string>{stdext::format(
                                       "WARNING: [ImageSave] %s called with invalid args (path='%s', w=%d, h=%d)",
                                       format.name, target("x"), c.width, c.height)});
        }
    }
    EXPECT_FALSE(exists("user/x"));
}

}
