/*
 * Builds small executables in memory, reads their version resource back and compares the result
 * with what was put in. Variations that are still well formed go in through the options before the
 * image is made; damage is written into the finished bytes at the offsets the generator recorded.
 * An image that can't be read must give an invalid result, while a sound one without a usable
 * launcher identifier stays valid with an empty identifier. Reading from a path is checked against
 * the same images written to a temporary folder.
 */
#include "launcherimage.h"

#include <startstub/launcherversioninfo.h>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

LauncherImageOptions withVersion(std::array<uint16_t, 4> version)
{
    LauncherImageOptions options;
    options.version = version;
    return options;
}

TEST(LauncherVersionInfo, ReadsFileVersionAndLauncherId)
{
    const std::string family(LauncherFamilyId);
    struct Case {
        const char* name;
        // Applied to otherwise sound options, so a case differs from the plain image in one
        // respect.
        std::function<void(LauncherImageOptions&)> change;
        bool valid;
        std::string launcherId;
    };
    // A key that is missing, misnamed or in another table costs the identifier but not the
    // version. Only the fixed block one byte short of its 52 makes the whole result invalid.
    const Case cases[] = {
        {"PE32+", [](LauncherImageOptions&) {}, true, family},
        {"PE32", [](LauncherImageOptions& s) { s.pe32Plus = false; }, true, family},
        {"length without the NUL", [](LauncherImageOptions& s) { s.countNul = false; }, true, family},
        {"table key in lower case", [](LauncherImageOptions& s) { s.table = "040904e4"; }, true, family},
        {"value kept as stored", [](LauncherImageOptions& s) { s.launcherId = " x Y "; }, true, " x Y "},
        {"other table", [](LauncherImageOptions& s) { s.table = "040704B0"; }, true, ""},
        {"other key", [](LauncherImageOptions& s) { s.key = "WynLauncherIDs"; }, true, ""},
        {"no key", [](LauncherImageOptions& s) { s.launcherId.reset(); }, true, ""},
        {"empty value", [](LauncherImageOptions& s) { s.launcherId = ""; }, true, ""},
        {"longer fixed block", [](LauncherImageOptions& s) { s.fixedInfoLength = 64; }, true, family},
        {"fixed block of 51 bytes", [](LauncherImageOptions& s) { s.fixedInfoLength = 51; }, false, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four different parts show up any swap, and 0xFFFE has its top bit set, so a part read as
        // signed would show too.
        LauncherImageOptions options = withVersion({2, 1, 0xFFFE, 4});
        c.change(options);
        const LauncherVersionInfo info = readLauncherVersionInfo(makeLauncherImage(options).bytes);
        EXPECT_EQ(info.valid, c.valid);
        EXPECT_EQ(info.launcherId, c.launcherId);
        if(c.valid) {
            // The parts are also packed into one number, 16 bits each with major on top: 2, 1,
            // 0xFFFE and 4 give 0x00020001FFFE0004.
            EXPECT_EQ(info.major, 2);
            EXPECT_EQ(info.minor, 1);
            EXPECT_EQ(info.build, 0xFFFE);
            EXPECT_EQ(info.revision, 4);
            EXPECT_EQ(info.version, 0x00020001FFFE0004u);
        }
    }
}

TEST(LauncherVersionInfo, ReadsFromFile)
{
    TempFolder folder;
    const std::string path = folder.write("Launcher.exe", makeLauncherImage(withVersion({3, 4, 5, 6})).bytes);
    const LauncherVersionInfo info = readLauncherVersionInfo(path);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.version, 0x0003000400050006u);
    EXPECT_EQ(info.launcherId, LauncherFamilyId);

    const std::string text = folder.write("notes.exe", {'h', 'i'});
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. The
    // reader has to turn it down without waiting, or the test hangs.
    ASSERT_EQ(mkfifo(folder.file("pipe.exe").c_str(), 0600), 0);
    for(const std::string& other : {text, folder.file("missing.exe"), folder.path(), folder.file("pipe.exe")})
        EXPECT_FALSE(readLauncherVersionInfo(other).valid) << other;
}

TEST(LauncherVersionInfo, RefusesDamagedImages)
{
    struct Case {
        const char* name;
        std::function<void(LauncherImage&)> damage;
    };
    // Offsets added to the recorded positions pick header fields: from the PE header, 6 is the
    // section count and 20 the optional header's size; from the section header, 16 is the raw size
    // and 20 its file offset. In a tree entry the high bit marks a table, so 0x80000048 turns the
    // data entry at 72 into one. A node length of 8 covers the 6-byte node header and a single
    // UTF-16 unit, leaving no room for the key's NUL.
    const Case cases[] = {
        {"empty file", [](LauncherImage& i) { i.bytes.clear(); }},
        {"no DOS signature", [](LauncherImage& i) { i.bytes[0] = 'X'; }},
        {"PE header pointer past the end", [](LauncherImage& i) { i.put32(0x3C, 0xFFFFFFFE); }},
        {"no PE signature", [](LauncherImage& i) { i.bytes[i.peHeader] = 'X'; }},
        {"unknown optional header", [](LauncherImage& i) { i.put16(i.optionalHeader, 0x0107); }},
        {"optional header too short for its directories", [](LauncherImage& i) { i.put16(i.peHeader + 20, 100); }},
        {"more sections than the file holds", [](LauncherImage& i) { i.put16(i.peHeader + 6, 0xFFFF); }},
        {"section data past the end", [](LauncherImage& i) { i.put32(i.sectionHeader + 20, 0x7FFFFFF0); }},
        {"section size past the end", [](LauncherImage& i) { i.put32(i.sectionHeader + 16, 0x10000); }},
        {"resource tree outside every section", [](LauncherImage& i) { i.put32(i.optionalHeader + 112 + 16, 0x9000); }},
        {"entry count past the section", [](LauncherImage& i) { i.put16(i.resourceRoot + 14, 0xFFFF); }},
        {"type entry without a name table", [](LauncherImage& i) { i.put32(i.typeEntry + 4, 24); }},
        {"language entry pointing at a table", [](LauncherImage& i) { i.put32(i.languageEntry + 4, 0x80000048); }},
        {"resource larger than its section", [](LauncherImage& i) { i.put32(i.dataEntry + 4, 0xFFFF); }},
        {"resource outside every section", [](LauncherImage& i) { i.put32(i.dataEntry, 0x7FFFFFF0); }},
        {"version root longer than the resource", [](LauncherImage& i) { i.put16(i.versionBlock, 0xFFFF); }},
        {"fixed block longer than its node", [](LauncherImage& i) { i.put16(i.versionBlock + 2, 0x4000); }},
        {"key value longer than its node", [](LauncherImage& i) { i.put16(i.launcherIdNode + 2, 200); }},
        {"node of length zero", [](LauncherImage& i) { i.put16(i.launcherIdNode, 0); }},
        {"key without its NUL", [](LauncherImage& i) { i.put16(i.launcherIdNode, 8); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherImage image = makeLauncherImage();
        // Shows that the image was readable before the damage, so the refusal below comes from the
        // damage alone.
        ASSERT_TRUE(readLauncherVersionInfo(image.bytes).valid);
        c.damage(image);
        const LauncherVersionInfo info = readLauncherVersionInfo(image.bytes);
        // A refused image must leave no partial result behind, even when the damage lies after the
        // version was stored, as in the identifier's node.
        EXPECT_FALSE(info.valid);
        EXPECT_EQ(info.version, 0u);
        EXPECT_EQ(info.launcherId, "");
    }
}

TEST(LauncherVersionInfo, ImageWithoutVersionResourceIsInvalid)
{
    LauncherImage image = makeLauncherImage();
    // The type entry's first field is the resource type, 16 for a version resource.
    image.put32(image.typeEntry, 3); // an icon in place of the version resource
    EXPECT_FALSE(readLauncherVersionInfo(image.bytes).valid);
    image = makeLauncherImage();
    // In PE32+ the directories start at 112 and their count sits just before, at 108. Resources
    // are directory 2, counting from 0, so a count of 2 ends right before them.
    image.put32(image.optionalHeader + 108, 2); // the resource directory is not counted
    EXPECT_FALSE(readLauncherVersionInfo(image.bytes).valid);
}

TEST(LauncherVersionInfo, RefusesEveryTruncation)
{
    const LauncherImage image = makeLauncherImage();
    // The section's raw size includes its zero padding, so even losing the last padding byte puts
    // the section past the end. Size 0 is covered as well.
    for(std::size_t size = 0; size < image.bytes.size(); ++size)
        ASSERT_FALSE(readLauncherVersionInfo(std::span(image.bytes.data(), size)).valid) << size;

    TempFolder folder;
    const std::vector<uint8_t> truncated(image.bytes.begin(), image.bytes.end() - 1);
    EXPECT_FALSE(readLauncherVersionInfo(folder.write("cut.exe", truncated)).valid);
}

}
