/*
 * Writes the minimap to disk in its KRMM format, reads it back, and checks what happens when the
 * file is broken, missing, badly named or cut off during a save. The tests place things on g_map,
 * which passes each changed square to g_minimap, and then save, change or overwrite the file, and
 * load it. Loading merges into the blocks already in memory, so a test that must see only the
 * file's contents calls clean() first. Failures are told by log lines, which is why m_log is
 * cleared before repeated checks.
 */
#include "minimaptest.h"

#include <framework/config/filebackup.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class MinimapFileTest : public MinimapTest {
protected:
    // Squares on three floors and two blocks of floor 7.
    static void explore()
    {
        // A block covers 64 × 64 squares: 100 and 101 both fall in block column 1 (64 to 127),
        // while 5000 falls in column 78 (from 4992). The last square lies beside the world's far
        // corner on the deepest floor, so the round trip covers large coordinates too.
        place(Position(100, 100, 7), {Ground});
        place(Position(101, 100, 7), {Ground, Blocking});
        place(Position(5000, 70, 7), {Border});
        place(Position(100, 100, 0), {Ground});
        place(Position(65534, 65534, 15), {Ground, NotPathable});
    }

    static std::vector<std::string> backupsOf(const std::string& base) { return g_fileBackup.listBackupsAbs(base); }
};

TEST_F(MinimapFileTest, AnUnexploredMinimapIsTheHeaderAndTheEndMarker)
{
    g_minimap.saveKrmm("/minimap.krmm");
    const std::string bytes = read("minimap.krmm");
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // The header takes 22 bytes (0x16), and the end marker is a record position of all ones: two
    // bytes each for x and y, one for z.
    const std::string expected("KRMM\x16\0\x01\0\0\0\0\0\x08\0KRMM 1.0\xff\xff\xff\xff\xff", 27);
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("minimap.krmm.tmp")));
}

TEST_F(MinimapFileTest, SavingAndLoadingGivesTheSameTilesAndTheSameBytes)
{
    explore();
    g_minimap.saveKrmm("/minimap.krmm");
    const std::string first = read("minimap.krmm");

    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadKrmm("/minimap.krmm"));
    for(const Position& position : {Position(100, 100, 7), Position(101, 100, 7), Position(5000, 70, 7),
                                    Position(100, 100, 0), Position(65534, 65534, 15)}) {
        // The tile goes from the map, yet the minimap must still answer Seen from what it loaded.
        g_map.cleanTile(position);
        const MinimapTile tile = g_minimap.getTile(position);
        EXPECT_TRUE(tile.flags & MinimapTile::Seen) << position;
    }
    EXPECT_EQ(g_minimap.getTile(Position(101, 100, 7)).flags, MinimapTile::Seen | MinimapTile::NotWalkable);
    EXPECT_EQ(g_minimap.getTile(Position(5000, 70, 7)).color, 0x34);
    // A loaded block has new colours but no matching picture yet, so it must be marked for
    // update().
    EXPECT_TRUE(g_minimap.findBlock(Position(100, 100, 7))->isTextureDirty());

    // Equal bytes need the blocks written in a stable order. The first save had nothing to
    // replace; this one does, hence exactly one backup.
    g_minimap.saveKrmm("/minimap.krmm");
    EXPECT_EQ(read("minimap.krmm"), first);
    EXPECT_EQ(backupsOf("minimap.krmm").size(), 1u);
}

TEST_F(MinimapFileTest, LoadingKeepsBlocksTheFileLacksAndReplacesThoseItHolds)
{
    place(Position(100, 100, 7), {Ground});
    g_minimap.saveKrmm("/minimap.krmm");
    // The square is emptied and the minimap told, so a colour of 12 after loading can come only
    // from the file.
    g_map.cleanTile(Position(100, 100, 7));
    g_map.notificateTileUpdate(Position(100, 100, 7));
    place(Position(3000, 3000, 7), {Ground});

    ASSERT_TRUE(g_minimap.loadKrmm("/minimap.krmm"));
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)).color, 12);
    EXPECT_EQ(g_minimap.getTile(Position(3000, 3000, 7)).color, 12);
}

// A file whose first record is broken in the given way, behind a valid header.
std::string brokenFile(const std::string& record)
{
    return std::string("KRMM\x16\0\x01\0\0\0\0\0\x08\0KRMM 1.0", 22) + record;
}

TEST_F(MinimapFileTest, ABrokenFileKeepsTheMinimapInMemoryAndNamesItsFault)
{
    struct Case {
        std::string bytes;
        const char* fault;
    };
    // A record is x, y, z, a two-byte packed size and the data, low byte first: \x07\xff\x7f is
    // floor 7 with size 32767. The last three cases fail later: data that does not unpack, data
    // that unpacks to the wrong length, and a record that ends before its size.
    const std::vector<Case> cases = {
        {"KRMX" + std::string(30, '\0'), "invalid KRMM file"},
        {std::string("KRMM\x16\0\x02\0", 8) + std::string(30, '\0'), "KRMM version not supported"},
        {brokenFile(std::string("\0\0\0\0\x10\x02\0xx", 9)), "KRMM block z=16 out of range (MAX_Z=15)"},
        {brokenFile(std::string("\0\0\0\0\x07\xff\x7f", 7) + std::string(40000, 'x')),
         "KRMM compressed block size 32767 exceeds buffer 12304"},
        {brokenFile(std::string("\0\0\0\0\x07\x04\0abcd", 11)), "KRMM uncompress failed with code"},
        {brokenFile(std::string("\0\0\0\0\x07\x0b\0\x78\x9c\x63\x60\x00\x01\x00\x00\x06\x00\x01", 18)),
         "KRMM uncompressed size"},
        {brokenFile(std::string("\0\0\0\0\x07", 5)), "unexpected end of KRMM file"},
    };
    // This square is in block (1, 1), whereas the broken records name block (0, 0). After each
    // failure the first must be intact and the second absent. No test save has run, so there is no
    // backup to fall back on.
    place(Position(100, 100, 7), {Ground});
    for(const Case& c : cases) {
        write("minimap.krmm", c.bytes);
        m_log.clear();
        EXPECT_FALSE(g_minimap.loadKrmm("/minimap.krmm")) << c.fault;
        EXPECT_TRUE(logged(std::string("failed to load KRMM minimap: ") + c.fault)) << c.fault;
        EXPECT_TRUE(logged("KRMM auto-restore: backup pool exhausted")) << c.fault;
        EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)).color, 12) << c.fault;
        EXPECT_FALSE(g_minimap.findBlock(Position(0, 0, 7))) << c.fault;
    }
}

TEST_F(MinimapFileTest, AMissingFileWithoutBackupsLoadsNothing)
{
    EXPECT_FALSE(g_minimap.loadKrmm("/minimap.krmm"));
    EXPECT_TRUE(logged("failed to load KRMM minimap: unable to open file"));
    EXPECT_TRUE(logged("KRMM auto-restore: backup pool exhausted"));
    for(const MinimapFloor& floor : g_minimap.getFloors())
        EXPECT_TRUE(floor.empty());
}

TEST_F(MinimapFileTest, ABrokenFileGivesWayToTheNewestValidBackup)
{
    place(Position(100, 100, 7), {Ground});
    g_minimap.saveKrmm("/minimap.krmm");
    place(Position(200, 100, 7), {Ground});
    g_minimap.saveKrmm("/minimap.krmm");
    // Second save backed up the first file; a third save backs up the second.
    place(Position(300, 100, 7), {Ground});
    g_minimap.saveKrmm("/minimap.krmm");
    ASSERT_EQ(backupsOf("minimap.krmm").size(), 2u);

    // Fails the structural check: restored from the newest backup before reading.
    write("minimap.krmm", "KRMM");
    // Without this, square 300 would stay in memory through the merge and hide that the restored
    // backup, the second save, lacks it.
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadKrmm("/minimap.krmm"));
    EXPECT_EQ(g_minimap.getTile(Position(200, 100, 7)).color, 12);
    EXPECT_EQ(g_minimap.getTile(Position(300, 100, 7)).color, 255);

    // Passes the check but does not decode: the next valid backup is promoted and read.
    write("minimap.krmm", brokenFile(std::string("\0\0\0\0\x07\x04\0abcd", 11)));
    g_minimap.clean();
    m_log.clear();
    ASSERT_TRUE(g_minimap.loadKrmm("/minimap.krmm"));
    EXPECT_TRUE(logged("KRMM auto-restore: retrying load from promoted backup"));
    // Square 100 is in both backups, so this holds whichever one was promoted.
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)).color, 12);
}

TEST_F(MinimapFileTest, FileNamesThatLeaveTheWriteDirectoryAreRefused)
{
    place(Position(100, 100, 7), {Ground});
    // The second name climbs one level above the root after leaving maps. The name with a zero
    // byte needs its length of 13, or it would shrink to "mini".
    for(const std::string& name :
        {std::string("../minimap.krmm"), std::string("/maps/../../minimap.krmm"), std::string("//tmp/minimap.krmm"),
         std::string("mini\0map.krmm", 13), std::string()}) {
        m_log.clear();
        g_minimap.saveKrmm(name);
        EXPECT_TRUE(logged("saveKrmm: refused file name")) << name;
        EXPECT_FALSE(g_minimap.loadKrmm(name)) << name;
        EXPECT_TRUE(logged("loadKrmm: refused file name")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_dir.path()).parent_path() / "minimap.krmm"));
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)).color, 12);
}

TEST_F(MinimapFileTest, SavingWithoutAWriteDirectoryFails)
{
    // Once restarted this way, the resources have no write directory, so the save must report that
    // instead of writing elsewhere.
    g_resources.terminate();
    g_resources.init("");
    g_minimap.saveKrmm("/minimap.krmm");
    EXPECT_TRUE(logged("failed to save KRMM minimap: no write directory"));
}

TEST_F(MinimapFileTest, AFailedSaveLeavesWhatLiesThereAndRemovesTheTemporaryFile)
{
    g_minimap.saveKrmm("/minimap.krmm");
    const std::string old = read("minimap.krmm");
    // A folder where the file should go cannot be replaced by a file.
    std::filesystem::create_directory(m_dir.file("folder.krmm"));
    place(Position(100, 100, 7), {Ground});
    g_minimap.saveKrmm("/folder.krmm");
    // Either message will do, since the save may stop before the rename or at it; the checks below
    // hold in both cases.
    EXPECT_TRUE(logged("failed to save KRMM minimap") ||
                logged("saveKrmm: atomic rename failed, original '/folder.krmm' left intact"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("folder.krmm.tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("folder.krmm")));
    EXPECT_EQ(read("minimap.krmm"), old);
}

TEST_F(MinimapFileTest, AProcessKilledWhileSavingLeavesAWholeFile)
{
    // Enough blocks that a save takes a while.
    for(int x = 0; x < 64 * 40; x += 64)
        for(int y = 0; y < 64 * 10; y += 64)
            place(Position(x, y, 7), {Ground});
    // The child saves these same 400 blocks again and again, so whichever save is interrupted, the
    // file must equal these bytes.
    g_minimap.saveKrmm("/minimap.krmm");
    const std::string whole = read("minimap.krmm");

    const pid_t child = fork();
    // This must come before the kill below: a pid of -1 would send the signal to every process
    // this one may signal.
    ASSERT_GE(child, 0);
    if(child == 0) {
        for(;;)
            g_minimap.saveKrmm("/minimap.krmm");
    }
    // Gives the child time to be in the midst of saving. SIGKILL cannot be caught, so no cleanup
    // of its own runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, SIGKILL);
    // Waiting for the child's end ensures that it no longer writes when the file is read, and
    // leaves no zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(read("minimap.krmm"), whole);
    g_minimap.clean();
    EXPECT_TRUE(g_minimap.loadKrmm("/minimap.krmm"));
    // The last block placed, at (2496, 576), shows that the load reached the whole set.
    EXPECT_EQ(g_minimap.getTile(Position(64 * 39, 64 * 9, 7)).color, 12);
}

}
