/*
 * Checks that the patch reader rebuilds the new data exactly from the old data and a patch, and
 * refuses patches that are cut, altered or made for another old file. Two small patches written
 * out as bytes serve as the base: tests apply them as they are, or change single bytes, insert a
 * type name or swap a section to reach one rule at a time. Patches from the reference tool cover
 * larger inputs, both in memory and through files. The number encoding that the patches use is
 * tested on its own.
 */
#include <framework/patch/patchformat.h>
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>

#include <gtest/gtest.h>

#include <bzlib.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for(const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 36 bytes of old data; NewA and NewB are 39 bytes each and hold the same pieces in a different
// order.
const Bytes Old = bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
const Bytes NewA = bytes("xy0123456789ABCDEFGHIJKLMNOPQRSTUVWXYz!");
const Bytes NewB = bytes("xyABCDEFGHIJKLMNOPQRSTUVWXYz0123456789!");
// Other tests edit this patch by byte offset, such as the new size at 9, so a change of layout
// here breaks their tables.
const Bytes PatchA = {0x48, 0x44, 0x49, 0x46, 0x46, 0x31, 0x33, 0x26, 0x00, 0x27, 0x24, 0x02, 0x06, 0x00, 0x02, 0x00,
                      0x00, 0x00, 0x04, 0x00, 0x1A, 0x02, 0x0A, 0xA4, 0x00, 0x19, 0x20, 0x26, 0x78, 0x79, 0x7A, 0x21};
const Bytes PatchB = {0x48, 0x44, 0x49, 0x46, 0x46, 0x31, 0x33, 0x26, 0x00, 0x27, 0x24, 0x01, 0x03, 0x00, 0x03,
                      0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x02, 0x24, 0x1A, 0x80, 0x0A, 0x20, 0x78, 0x79, 0x21};

Bytes bzip2(const Bytes& data)
{
    // bzip2 asks for an output buffer of the input size plus 1% and 600 bytes. Three bytes of
    // input get 703 here.
    Bytes out(data.size() + data.size() / 100 + 700);
    // Goes in as the room available and comes back as the length written, to which the buffer is
    // then cut.
    unsigned size = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                       const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       unsigned(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

// Example B rebuilt with the given type name and its newData section stored as the given payload.
Bytes exampleBWithNewData(const std::string& typeName, const Bytes& payload, bool compressed)
{
    // The section's unpacked length is fixed at 3 in these bytes, so a payload has to yield
    // exactly "xy!" to apply.
    Bytes patch = concat(
        {bytes("HDIFF13&"), bytes(typeName), Bytes{0x00, 0x27, 0x24, 0x01, 0x03, 0x00, 0x03, 0x00, 0x01, 0x00, 0x03}});
    // A compressed size of 0 marks the section as stored plain.
    patchformat::writeVarU(patch, compressed ? payload.size() : 0);
    return concat({patch, Bytes{0x00, 0x02, 0x24, 0x1A, 0x80, 0x0A, 0x20}, payload});
}

TEST(PatchVarU, WritesGroupsMostSignificantFirst)
{
    struct Case {
        uint64_t value;
        unsigned tag;
        int tagBits;
        Bytes encoded;
    };
    // Each byte holds seven bits, and its top bit says that more follow: 300 is 2 * 128 + 44,
    // giving 0x82 0x2C. A tag takes the top bits of the first byte and leaves less room for the
    // value: with two tag bits five remain, so 38 does not fit and moves to a second byte, 0x20
    // 0x26.
    const Case cases[] = {{300, 0, 0, {0x82, 0x2C}},
                          {38, 0, 2, {0x20, 0x26}},
                          {12960, 1, 1, {0xC0, 0xE5, 0x20}},
                          {0, 3, 2, {0xC0}},
                          {UINT64_MAX, 0, 0, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for(const Case& c : cases) {
        Bytes out;
        patchformat::writeVarU(out, c.value, c.tag, c.tagBits);
        EXPECT_EQ(out, c.encoded) << c.value;
    }
}

TEST(PatchReader, AppliesWorkedExamples)
{
    for(const auto& [patch, expected] : {std::pair{PatchA, NewA}, std::pair{PatchB, NewB}}) {
        Bytes out;
        ASSERT_TRUE(applyPatch(Old, patch, out));
        EXPECT_EQ(out, expected);
    }
}

Bytes readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Patches made once by the reference hdiffz (see fixtures/make_fixtures.py), applied in memory and through
// files.
TEST(PatchReader, AppliesReferencePatchesByteExact)
{
    const std::filesystem::path fixtures = KORIN_PATCH_FIXTURES;
    // The random number keeps runs at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korin_patch_fixtures_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* patch;
        const char* old;
        const char* fresh;
    };
    const Case cases[] = {
        {"edit-m-bz2.patch", "edit.old", "edit.new"},   {"edit-m.patch", "edit.old", "edit.new"},
        {"edit-s64-bz2.patch", "edit.old", "edit.new"}, {"edit-s64.patch", "edit.old", "edit.new"},
        {"from-empty-bz2.patch", "empty", "small.new"}, {"to-empty-bz2.patch", "edit.old", "empty"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        const Bytes expected = readFile(fixtures / c.fresh);
        Bytes out;
        ASSERT_TRUE(applyPatch(readFile(fixtures / c.old), readFile(fixtures / c.patch), out));
        EXPECT_TRUE(out == expected);
        std::string error;
        // The cases share one output path, so this also shows that a file left by the case before
        // is replaced.
        ASSERT_TRUE(applyPatchFile(fixtures / c.old, dir / "out", fixtures / c.patch, error)) << error;
        EXPECT_TRUE(readFile(dir / "out") == expected);
    }
    std::filesystem::remove_all(dir);
}

TEST(PatchReader, ReadsHeaderInfo)
{
    Bytes named = PatchB;
    // The type name starts right after the 8 characters of "HDIFF13&" and runs to the zero byte
    // that already follows.
    named.insert(named.begin() + 8, {'b', 'z', '2'});
    PatchInfo info;
    ASSERT_TRUE(readPatchInfo(named, info));
    EXPECT_EQ(info.newSize, 39u);
    EXPECT_EQ(info.oldSize, 36u);
    EXPECT_EQ(info.compressType, "bz2");
    // Naming a compression type does not mean that a section uses it: the sections here are still
    // plain.
    EXPECT_EQ(info.compressedCount, 0);
    Bytes out;
    ASSERT_TRUE(applyPatch(Old, named, out));
    EXPECT_EQ(out, NewB);
    EXPECT_FALSE(readPatchInfo(bytes("HDIFFSF20&"), info));
}

TEST(PatchReader, DecodesCompressedPaddedAndConcatenatedSections)
{
    const Bytes stream = bzip2(bytes("xy!"));
    struct Case {
        std::string typeName;
        Bytes payload;
        bool compressed;
        bool applies;
    };
    // Two bzip2 streams in a row count as one section. A stream one byte short, a stray byte after
    // it, or a result of 4 bytes where 3 are claimed is refused. An unsupported type name matters
    // only if a section is really compressed, so the last case applies.
    const Case cases[] = {
        {"bz2", stream, true, true},
        {"pbzip2", concat({bzip2(bytes("x")), bzip2(bytes("y!"))}), true, true},
        {"zstd", stream, true, false},
        {"bz2", Bytes(stream.begin(), stream.end() - 1), true, false},
        {"bz2", concat({stream, Bytes{0x00}}), true, false},
        {"bz2", bzip2(bytes("xy!?")), true, false},
        {"zstd", bytes("xy!"), false, true},
    };
    for(const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(applyPatch(Old, exampleBWithNewData(c.typeName, c.payload, c.compressed), out), c.applies)
            << c.typeName << " " << c.payload.size();
        if(c.applies) {
            EXPECT_EQ(out, NewB);
        }
    }
    // A size field padded with a leading zero group is still the same number.
    Bytes padded = PatchA;
    // The single byte 0x27 becomes 0x80 0x27, which is 0 * 128 + 39 and so still 39.
    padded.erase(padded.begin() + 9);
    padded.insert(padded.begin() + 9, {0x80, 0x27});
    Bytes out;
    ASSERT_TRUE(applyPatch(Old, padded, out));
    EXPECT_EQ(out, NewA);
}

TEST(PatchReader, RefusesEveryTruncationAndWrongOld)
{
    Bytes out;
    // Tries each proper prefix, from the empty patch to the one that lacks just its last byte.
    for(std::size_t size = 0; size < PatchA.size(); ++size)
        EXPECT_FALSE(applyPatch(Old, Bytes(PatchA.begin(), PatchA.begin() + size), out)) << size;
    // Extra data at the end is refused as well, and so is an old file of 35 bytes where the patch
    // names 36.
    EXPECT_FALSE(applyPatch(Old, concat({PatchA, Bytes{0x00}}), out));
    EXPECT_FALSE(applyPatch(Bytes(Old.begin(), Old.end() - 1), PatchA, out));
}

TEST(PatchReader, RefusesInconsistentFields)
{
    struct Case {
        const char* what;
        std::size_t at;
        uint8_t value;
    };
    // Each case changes one byte of PatchA, mostly to a value next to the right one. The new size
    // at offset 9 is 0x27, or 39, so 40 and 38 are both tried; the delta run at 27 is likewise
    // tested on both sides of 0x26.
    const Case cases[] = {
        {"magic", 6, '4'},
        {"new size too big", 9, 0x28},
        {"new size too small", 9, 0x26},
        {"cover count", 11, 0x03},
        {"old position past end", 20, 0x1B},
        {"backwards step past start", 23, 0xA5},
        {"cover past old end", 25, 0x1A},
        {"delta run too short", 27, 0x25},
        {"delta run too long", 27, 0x27},
        {"byte run without its byte", 26, 0x80},
        {"name holds '&'", 8, '&'},
    };
    for(const Case& c : cases) {
        Bytes patch = PatchA;
        patch[c.at] = c.value;
        Bytes out;
        EXPECT_FALSE(applyPatch(Old, patch, out)) << c.what;
    }
}

TEST(PatchReader, RefusesSizesThatOverflow)
{
    Bytes patch = bytes("HDIFF13&");
    patch.push_back(0);
    // Ten groups worth 2 * 128^9, which is 2^64 and one more than 64 bits can hold. UINT64_MAX
    // also takes ten bytes but starts with 0x81, so the length alone cannot tell them apart.
    Bytes huge = {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    patch.insert(patch.end(), huge.begin(), huge.end());
    PatchInfo info;
    EXPECT_FALSE(readPatchInfo(patch, info));
    // A plain section claiming more bytes than the patch holds.
    Bytes big = {0x48, 0x44, 0x49, 0x46, 0x46, 0x31, 0x33, 0x26, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
    Bytes out;
    EXPECT_FALSE(applyPatch({}, big, out));
    // A valid patch making more than the caller allows.
    EXPECT_FALSE(applyPatch(Old, PatchA, out, NewA.size() - 1));
    // The limit is inclusive: 39 bytes pass where a limit of 38 fails.
    EXPECT_TRUE(applyPatch(Old, PatchA, out, NewA.size()));
}

}
