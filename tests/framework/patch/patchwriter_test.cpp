/*
 * Checks that patches made by the writer turn the old data back into the new data when the reader
 * applies them, and that they stay small when little has changed. Inputs come from seeded
 * generators, so a failing case can be run again with the same data. Most tests go through
 * expectRoundTrip(), which also checks the header; the PatchFiles fixture does the same work
 * through files in a directory of its own and looks at what is left behind after a failure.
 */
#include <framework/patch/patcherror.h>
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(std::size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    // Rounded up to whole words with one to spare: 5 bytes take 2 words, and a size of 0 still has
    // a word to point at.
    std::vector<uint32_t> words(size / 4 + 1);
    for(uint32_t& word : words)
        word = generator();
    const uint8_t* first = reinterpret_cast<const uint8_t*>(words.data());
    return Bytes(first, first + size);
}

// Changes about one byte in a hundred, inserts and deletes a few short runs, like an updated asset file.
Bytes edited(const Bytes& old, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes fresh = old;
    // The step is 1 to 199, 100 on average, which gives the one byte in a hundred.
    for(std::size_t i = generator() % 100; i < fresh.size(); i += 1 + generator() % 199)
        fresh[i] ^= uint8_t(1 + generator() % 255);
    // Even rounds insert and odd rounds erase, ten of each. The empty check guards the modulo
    // below, which would otherwise divide by zero.
    for(int k = 0; k < 20 && !fresh.empty(); ++k) {
        const std::size_t at = generator() % fresh.size();
        if(k % 2)
            fresh.erase(fresh.begin() + at, fresh.begin() + std::min(fresh.size(), at + 1 + generator() % 300));
        else {
            const Bytes extra = randomBytes(1 + generator() % 300, generator());
            fresh.insert(fresh.begin() + at, extra.begin(), extra.end());
        }
    }
    return fresh;
}

void expectRoundTrip(const Bytes& old, const Bytes& fresh)
{
    const Bytes patch = createPatch(old, fresh);
    PatchInfo info;
    ASSERT_TRUE(readPatchInfo(patch, info));
    // The writer names bz2 even when no section ends up compressed, as with two empty inputs.
    EXPECT_EQ(info.compressType, "bz2");
    EXPECT_EQ(info.oldSize, old.size());
    EXPECT_EQ(info.newSize, fresh.size());
    Bytes out;
    ASSERT_TRUE(applyPatch(old, patch, out));
    EXPECT_TRUE(out == fresh);
}

TEST(PatchWriter, LeavesMatchesShorterThanABlockToNewData)
{
    // The reference tool with 64-byte match blocks writes exactly this for the 36/39-byte example pair.
    const std::string old = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string fresh = "xy0123456789ABCDEFGHIJKLMNOPQRSTUVWXYz!";
    Bytes expected = {'H',  'D',  'I',  'F',  'F',  '1',  '3',  '&',  'b',  'z',  '2',  0x00, 0x27,
                      0x24, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x27, 0x00, 0x20, 0x26};
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    // The longest run the two strings share is A to Y, 25 bytes and well short of 64. No match is
    // kept, and all 39 new bytes follow the header as they are.
    EXPECT_EQ(createPatch(Bytes(old.begin(), old.end()), Bytes(fresh.begin(), fresh.end())), expected);
}

TEST(PatchWriter, RoundTripsSmallAndEdgeInputs)
{
    const Bytes text(400, 'a');
    const Bytes random = randomBytes(100000, 1);
    struct Case {
        const char* what;
        Bytes old, fresh;
    };
    // Covers the ends of the range, such as nothing to read, nothing to write or nothing in
    // common. In "repetitive" every position of old matches equally well, and "moved halves" needs
    // a match that jumps backwards in old.
    const Case cases[] = {
        {"both empty", {}, {}},
        {"empty old", {}, random},
        {"empty new", random, {}},
        {"identical", random, random},
        {"unrelated", randomBytes(5000, 2), randomBytes(7000, 3)},
        {"one byte", {1}, {2}},
        {"repetitive", text, Bytes(1000, 'a')},
        {"edited", random, edited(random, 4)},
        {"moved halves", random,
         [&] {
             Bytes moved(random.begin() + 50000, random.end());
             moved.insert(moved.end(), random.begin(), random.begin() + 50000);
             return moved;
         }()},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRoundTrip(c.old, c.fresh);
    }
}

TEST(PatchWriter, RoundTripsRandomPairs)
{
    std::mt19937 generator(7);
    for(int round = 0; round < 20; ++round) {
        const Bytes old = randomBytes(generator() % 20000, generator());
        // Odd rounds edit the old data, so there is much to match; even rounds pair unrelated
        // data. Sizes run from 0 to 19999.
        const Bytes fresh = round % 2 ? edited(old, generator()) : randomBytes(generator() % 20000, generator());
        SCOPED_TRACE(round);
        expectRoundTrip(old, fresh);
    }
}

TEST(PatchWriter, SmallEditsGiveSmallPatches)
{
    // Random bytes do not compress, so a small patch can only come from finding the old data again
    // between the edits. The limit of 40000 is under 4% of the file.
    const Bytes old = randomBytes(1 << 20, 5);
    const Bytes fresh = edited(old, 6);
    const Bytes patch = createPatch(old, fresh);
    // About 5000 changed bytes in a megabyte: the patch must hold little more than those.
    EXPECT_LT(patch.size(), 40000u);
    PatchInfo info;
    ASSERT_TRUE(readPatchInfo(patch, info));
    // At least one section has to have gained from compression.
    EXPECT_GT(info.compressedCount, 0);
    Bytes out;
    ASSERT_TRUE(applyPatch(old, patch, out));
    EXPECT_TRUE(out == fresh);
}

// Throughput is measured by bench_patch, not here.
TEST(PatchWriter, RoundTripsLargeFile)
{
    const Bytes old = randomBytes(50 << 20, 8);
    const Bytes fresh = edited(old, 9);
    const Bytes patch = createPatch(old, fresh);
    Bytes out;
    ASSERT_TRUE(applyPatch(old, patch, out));
    EXPECT_TRUE(out == fresh);
    // A twentieth of 50 MiB is about 2.6 MB, far less than the random content could be packed into
    // without matches.
    EXPECT_LT(patch.size(), fresh.size() / 20);
}

class PatchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test name and a random number keep tests that run at the same time apart.
        m_dir =
            std::filesystem::temp_directory_path() / ("korin_patch_" + std::to_string(std::random_device{}()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path write(const std::string& name, const Bytes& data)
    {
        // The temporary stream closes at the end of this statement, so the data is on file before
        // the path is returned. Writing to a name again replaces the old content.
        std::ofstream(m_dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return m_dir / name;
    }
    Bytes read(const std::string& name)
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path m_dir;
};

TEST_F(PatchFiles, CreatesAndAppliesThroughFiles)
{
    const Bytes old = randomBytes(300000, 10), fresh = edited(old, 11);
    createPatchFile(write("old", old), write("new", fresh), m_dir / "patch");
    std::string error;
    ASSERT_TRUE(applyPatchFile(m_dir / "old", m_dir / "out", m_dir / "patch", error)) << error;
    EXPECT_TRUE(read("out") == fresh);
}

// Thousands of short matches jumping back and forth over old, between runs of new text: the old file is read
// in small pieces through its cache, and the long compressed sections pass through many buffers.
TEST_F(PatchFiles, AppliesScatteredShortMatchesThroughFiles)
{
    const Bytes old = randomBytes(2 << 20, 14);
    std::mt19937 generator(15);
    Bytes fresh;
    while(fresh.size() < (4 << 20)) {
        // A piece is at most 263 bytes long and starts more than that before the end, so it stays
        // inside old. With its text a round adds at most 287 bytes, so 4 MiB takes over 14000
        // matches.
        const std::size_t at = generator() % (old.size() - 300), length = 64 + generator() % 200;
        fresh.insert(fresh.end(), old.begin() + at, old.begin() + at + length);
        const std::string text = "piece " + std::to_string(generator() % 1000) + " and its words\n";
        fresh.insert(fresh.end(), text.begin(), text.end());
    }
    createPatchFile(write("old", old), write("new", fresh), m_dir / "patch");
    std::string error;
    ASSERT_TRUE(applyPatchFile(m_dir / "old", m_dir / "out", m_dir / "patch", error)) << error;
    EXPECT_TRUE(read("out") == fresh);
}

TEST_F(PatchFiles, FailuresLeaveNoOutput)
{
    const Bytes old = randomBytes(3000, 12);
    // The old file is written while the arguments are built, so only the new file is missing when
    // the call runs.
    EXPECT_THROW(createPatchFile(write("old", old), m_dir / "missing", m_dir / "patch"), PatchError);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "patch"));

    Bytes patch = createPatch(old, edited(old, 13));
    write("patch", patch);
    std::string error;
    // The patch itself is intact here; the old file is one byte shorter than it names.
    EXPECT_FALSE(
        applyPatchFile(write("short", Bytes(old.begin(), old.end() - 1)), m_dir / "out", m_dir / "patch", error));
    // Now the old file is right and the patch lacks its last byte. The call after that names a
    // patch that does not exist.
    patch.pop_back();
    write("patch", patch);
    EXPECT_FALSE(applyPatchFile(m_dir / "old", m_dir / "out", m_dir / "patch", error));
    EXPECT_FALSE(applyPatchFile(m_dir / "old", m_dir / "out", m_dir / "nothing", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out"));
    // Counting the entries also catches a temporary file left under another name, which the check
    // for "out" would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 3); // old, short, patch
}

}
