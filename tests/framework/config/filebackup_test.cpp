/*
 * Drives the global g_fileBackup against real files and judges it by what is left on disk. The
 * tests put a live file and hand-named copies in place, call a rotate, restore or promote method,
 * then compare the listed pool, the names in the backups folder and the file contents. Pool copies
 * and files set aside under a .broken. name share that folder, so several checks count the two
 * groups separately. The stamp counter belongs to the process and carries on from one test to the
 * next, so no test may expect a certain number in a new copy's name.
 */
#include "configtest.h"

#include <framework/config/filebackup.h>

#include <cstdint>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileBackupTest = ConfigTest;

// SettingsRuleJudgesByParsingAlone has the same text in its table and expects it to fail
// validation.
const std::string BrokenSettings = "a: 1\n   b: 2\n";

std::string le16(unsigned value)
{
    // Low byte first, so 400 (0x0190) becomes 0x90 0x01; bits above the lowest 16 are dropped.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

// A minimap file: header, name field, then the bytes at the data offset.
std::string minimap(const std::string& data, const std::string& name = "ab", unsigned version = 1)
{
    // The fixed part takes 4 + 2 + 2 + 4 + 2 = 14 bytes, so the data offset stored at byte 4 is 14
    // plus the name length. With the name "ab" the data starts at byte 16.
    return "KRMM" + le16(14 + name.size()) + le16(version) + std::string(4, '\0') + le16(name.size()) + name + data;
}

std::string block(unsigned floor, unsigned length, const std::string& payload)
{
    // The length field is independent of the payload's real size, which lets a case claim more
    // bytes than it holds.
    return le16(100) + le16(200) + static_cast<char>(floor) + le16(length) + payload;
}

// Fills the place of a block's two leading 16-bit fields and its floor byte with 0xFF; no length
// follows.
const std::string EndMarker(5, '\xff');

TEST_F(FileBackupTest, RotationKeepsTheNewestCopies)
{
    for(int round = 1; round <= 5; ++round) {
        // The round number in the content tells later which copies survived.
        put("user/config.krml", "round: " + std::to_string(round) + "\n");
        g_fileBackup.rotateBackup("/config.krml", 3);
    }

    // Rotation is given a leading slash and the listing none; both must lead to the same pool.
    const std::vector<std::string> pool = g_fileBackup.listBackupsAbs("config.krml");
    ASSERT_EQ(pool.size(), 3u);
    // Counting the folder itself shows that dropped copies are gone from disk, not merely left out
    // of the list.
    EXPECT_EQ(backupNames().size(), 3u);
    // The pool runs from newest to oldest: index 0 holds round 5, index 1 round 4 and index 2
    // round 3.
    for(int i = 0; i < 3; ++i)
        EXPECT_EQ(read("user/backups/" + FileBackup::basenameOf(pool[i])), "round: " + std::to_string(5 - i) + "\n");
}

TEST_F(FileBackupTest, BackupOfAnotherProcessInTheSameSecondIsKept)
{
    // A forked child starts from the same stamp counter, as a client started right after another would.
    put("user/config.krml", "run: 1\n");
    const pid_t child = fork();
    if(child == 0) {
        g_fileBackup.rotateBackup("/config.krml", 3);
        // Ends the child without running exit handlers or flushing output buffers inherited from
        // the test program.
        _exit(0);
    }
    int status = 0;
    // The child must be finished before the file changes, or it could copy the second run's
    // content.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    put("user/config.krml", "run: 2\n");
    g_fileBackup.rotateBackup("/config.krml", 3);

    EXPECT_EQ(g_fileBackup.listBackupsAbs("config.krml").size(), 2u);
}

TEST_F(FileBackupTest, KeepCountOfZeroDropsEveryCopyAndNegativeKeepsAll)
{
    put("user/notes.txt", "x");
    // Four rotations in quick succession must give four different names, otherwise one copy would
    // replace another.
    for(int i = 0; i < 4; ++i)
        g_fileBackup.rotateBackup("notes.txt", -1);
    EXPECT_EQ(g_fileBackup.listBackupsAbs("notes.txt").size(), 4u);

    // The call that passes 0 must not leave a copy of its own behind either.
    g_fileBackup.rotateBackup("notes.txt", 0);
    EXPECT_TRUE(g_fileBackup.listBackupsAbs("notes.txt").empty());
}

TEST_F(FileBackupTest, BrokenSettingsAreNeverBackedUpButOtherFilesAreCopiedUnchecked)
{
    put("user/config.krml", BrokenSettings);
    put("user/sub/other.krml", BrokenSettings);
    g_fileBackup.rotateBackup("config.krml", 3);
    g_fileBackup.rotateBackup("/sub/other.krml", 3);
    g_fileBackup.rotateBackup("missing.krml", 3);

    EXPECT_TRUE(g_fileBackup.listBackupsAbs("config.krml").empty());
    // The one file accounts for all three calls: the broken settings and the missing file add
    // nothing, and the name of the other copy has lost its sub directory.
    ASSERT_EQ(backupNames().size(), 1u);
    EXPECT_TRUE(backupNames()[0].starts_with("other.krml."));
}

TEST_F(FileBackupTest, SettingsRuleJudgesByParsingAlone)
{
    // An empty file is invalid while a lone line break is valid, so a file cut to zero bytes
    // counts as damaged.
    struct Case {
        const char* content;
        bool valid;
    } const cases[] = {
        {"", false},
        {"\n", true},
        {"a: 1\n", true},
        {"a: 1\n   b: 2\n", false},
        {"list: [a\\q]\n", false},
        {"window\n  size: 800 600\n  title: \"x\"\n", true},
    };
    for(const Case& c : cases) {
        put("user/config.krml", c.content);
        EXPECT_EQ(g_fileBackup.validateConfig("config.krml"), c.valid) << c.content;
    }
    // A missing file passes, as there is nothing to repair.
    EXPECT_TRUE(g_fileBackup.validateConfig("missing.krml"));
}

TEST_F(FileBackupTest, MinimapRuleChecksHeaderAndFirstBlock)
{
    std::string shortName = minimap("", "ab");
    // Byte 12 is the low byte of the name length, so the header now claims 100 name bytes where 2
    // follow.
    shortName[12] = 100;
    // The rows stay close to the limits. The name "ab" gives 16 + 5 = 21 bytes and passes, the
    // name "a" gives 20 and fails. A block of length 3 with 3 payload bytes fits, length 4 does
    // not. Cutting an empty block's file from 23 to 21 bytes removes just its length field.
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } const cases[] = {
        {"end marker in 21 bytes", minimap(EndMarker), true},
        {"20 bytes", minimap(EndMarker, "a"), false},
        {"block that fits", minimap(block(15, 3, "xyz")), true},
        {"block longer than the file", minimap(block(15, 4, "xyz")), false},
        {"floor 16", minimap(block(16, 0, "xyz")), false},
        {"bad magic", "KRMX" + minimap(EndMarker).substr(4), false},
        {"version 2", minimap(EndMarker, "ab", 2), false},
        {"name past the end", shortName + EndMarker, false},
        {"data offset past the end", minimap(EndMarker).replace(4, 2, le16(400)), false},
        {"data offset inside the header", minimap(EndMarker).replace(4, 2, le16(11)), false},
        {"first block cut short", minimap(block(15, 0, "")).substr(0, 21), false},
    };
    for(const Case& c : cases) {
        put("user/minimap.krmm", c.bytes);
        EXPECT_EQ(g_fileBackup.validateMinimap("minimap.krmm"), c.valid) << c.name;
    }
    EXPECT_TRUE(g_fileBackup.validateMinimap("missing.krmm"));
}

TEST_F(FileBackupTest, PoolHoldsOnlyCopiesOfThatBaseNameNewestFirst)
{
    for(const char* name : {"config.krml.20200101_000000_0001", "config.krml.20250101_000000_0000",
                            "config.krml.broken.20260101_000000_0000", "config.krml.latest", "config.krml.",
                            "config.krmlx.20260101_000000_0000", "partial-copy~"})
        put(std::string("user/backups/") + name, "a: 1\n");

    std::vector<std::string> names;
    for(const std::string& path : g_fileBackup.listBackupsAbs("config.krml"))
        names.push_back(FileBackup::basenameOf(path));
    // The expected order is also the descending text order of the names, in which the "l" of
    // latest ranks above digits. A bare trailing dot, a longer base name and a .broken. name are
    // no members of the pool.
    EXPECT_EQ(names, (std::vector<std::string>{"config.krml.latest", "config.krml.20250101_000000_0000",
                                               "config.krml.20200101_000000_0001"}));
}

TEST_F(FileBackupTest, RestorePutsBackTheNewestValidCopy)
{
    put("user/backups/config.krml.20240101_000000_0000", "pick: oldest\n");
    put("user/backups/config.krml.20250101_000000_0000", "pick: newest valid\n");
    put("user/backups/config.krml.20260101_000000_0000", BrokenSettings);
    put("user/config.krml", "");

    // The live file is empty and thus invalid. The 2026 copy is newest but broken, so the search
    // must go on to 2025 and stop before 2024.
    EXPECT_TRUE(g_fileBackup.maybeRestoreConfig("/config.krml"));

    EXPECT_EQ(read("user/config.krml"), "pick: newest valid\n");
    // All three copies are still there, so a restore copies out of the pool instead of moving.
    EXPECT_EQ(g_fileBackup.listBackupsAbs("config.krml").size(), 3u);
    ASSERT_EQ(backupNamesWith(".broken.").size(), 1u);
    EXPECT_EQ(read("user/backups/" + backupNamesWith(".broken.")[0]), "");
}

TEST_F(FileBackupTest, RestoreLeavesValidMissingOrUnbackedFilesAlone)
{
    put("user/backups/config.krml.20250101_000000_0000", "older: 1\n");
    put("user/config.krml", "\n");
    EXPECT_FALSE(g_fileBackup.maybeRestoreConfig("config.krml"));
    EXPECT_EQ(read("user/config.krml"), "\n");

    // A missing file is not created by a restore.
    EXPECT_FALSE(g_fileBackup.maybeRestoreMinimap("minimap.krmm"));
    EXPECT_FALSE(exists("user/minimap.krmm"));

    // No minimap copy exists here, so the broken file must stay in place and must not be set
    // aside.
    put("user/minimap.krmm", "broken");
    EXPECT_FALSE(g_fileBackup.maybeRestoreMinimap("minimap.krmm"));
    EXPECT_EQ(read("user/minimap.krmm"), "broken");
    EXPECT_TRUE(backupNamesWith(".broken.").empty());
}

TEST_F(FileBackupTest, PromotionUsesEachValidCopyOnce)
{
    put("user/backups/minimap.krmm.20240101_000000_0000", minimap(EndMarker, "old"));
    put("user/backups/minimap.krmm.20250101_000000_0000", minimap(EndMarker, "new"));
    put("user/backups/minimap.krmm.20260101_000000_0000", "not a minimap");
    put("user/minimap.krmm", minimap(EndMarker, "now"));

    // Promotion replaces even a valid live file, unlike a restore, and must pass over the invalid
    // 2026 copy to reach 2025.
    EXPECT_TRUE(g_fileBackup.promoteNextValidMinimap("minimap.krmm"));
    EXPECT_EQ(read("user/minimap.krmm"), minimap(EndMarker, "new"));
    EXPECT_TRUE(g_fileBackup.promoteNextValidMinimap("minimap.krmm"));
    EXPECT_EQ(read("user/minimap.krmm"), minimap(EndMarker, "old"));
    // Only the invalid copy is left in the pool by now.
    EXPECT_FALSE(g_fileBackup.promoteNextValidMinimap("minimap.krmm"));

    // The invalid copy stays in the pool; every file that stood in the way was set aside.
    EXPECT_EQ(g_fileBackup.listBackupsAbs("minimap.krmm").size(), 1u);
    // The live files of the three calls (now, new, old) make three, and the two used copies make
    // five.
    EXPECT_EQ(backupNamesWith(".broken.").size(), 5u);
}

TEST_F(FileBackupTest, PromotionWithEmptyPoolStillSetsTheFileAside)
{
    ASSERT_TRUE(std::filesystem::create_directories(m_root / "user" / "backups"));
    put("user/config.krml", BrokenSettings);

    // The result only tells whether a copy was put in place; the live file is moved away even when
    // it is false.
    EXPECT_FALSE(g_fileBackup.promoteNextValidConfig("config.krml"));
    ASSERT_EQ(backupNamesWith(".broken.").size(), 1u);
    EXPECT_EQ(read("user/backups/" + backupNamesWith(".broken.")[0]), BrokenSettings);
}

TEST_F(FileBackupTest, StampsCountWithinTheSecondAndWrapAfter9999)
{
    const std::string first = g_fileBackup.timestampNow();
    // Eight date digits, six time digits and four counter digits with two underscores make 20,
    // which puts the underscores at 8 and 15.
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first[8], '_');
    EXPECT_EQ(first[15], '_');

    // Runs the counter up to its wrap, which also leaves it far from the next one for the other tests.
    std::string stamp = first;
    // From any start value the counter needs at most 9999 more calls to reach 9999, so the bound
    // only stops a counter that misses it.
    for(int i = 0; i < 10000 && !stamp.ends_with("_9999"); ++i)
        stamp = g_fileBackup.timestampNow();
    ASSERT_TRUE(stamp.ends_with("_9999"));
    EXPECT_TRUE(g_fileBackup.timestampNow().ends_with("_0000"));
    EXPECT_TRUE(g_fileBackup.timestampNow().ends_with("_0001"));
}

}
