/*
 * Checks how g_resources reads, writes, lists and deletes files when several places share one
 * virtual tree. The fixture mounts the game folder and then makes the user folder the write
 * directory, which reads search as well. Tests put real files below m_root, act on virtual paths,
 * and compare the returned data or the files on disk; atomicRenameFile takes real paths instead.
 * Some calls report failure by throwing and others by returning false, and the tests pin down
 * which.
 */
#include <framework/core/vfstest.h>

#include <framework/core/filestream.h>
#include <framework/core/logcapture.h>
#include <framework/util/stdext/exception.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads look through the game folder and then the write directory; writes go to the write directory.
class ResourceFilesTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running without both places mounted.
        ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
        ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    }

    // The message of the exception the call throws; "" when it throws none.
    template <typename F> static std::string thrown(F call)
    {
        // An exception of another type passes through and fails the test. The "" for no exception
        // fails the starts_with checks on its own.
        try {
            call();
        } catch(const stdext::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(ResourceFilesTest, DecryptsOnlyWhenAskedAndAllowed)
{
    // The explicit length keeps the zero byte inside the text; without it the string would end
    // there.
    const std::string text = std::string("local x = 1\0\xff", 14);
    put("game/script.lua", sealed(text));
    struct Case {
        bool decrypt;
        bool raw;
        bool plain;
    };
    // Only decrypt without raw gives the plain text; raw wins when both are set.
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "decrypt " << c.decrypt << " raw " << c.raw);
        EXPECT_EQ(g_resources.readFileContents("/script.lua", c.decrypt, false, c.raw), c.plain ? text : sealed(text));
    }
}

TEST_F(ResourceFilesTest, DevModeReadsFilesAsStored)
{
    put("work/init.lua", "print('plain')");
    put("work/dev.mode", "korin developer\n");
    // Set up anew so that the manager starts with the --work-dir argument, in place of the
    // fixture's mounts.
    g_resources.terminate();
    g_resources.init(programPath(), {programPath(), "--work-dir=" + dir("work")}, "wynclient");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    ASSERT_TRUE(g_resources.isDevMode());

    // Decryption is requested, but in developer mode the unsealed file comes back unchanged.
    EXPECT_EQ(g_resources.readFileContents("/init.lua", true), "print('plain')");
}

TEST_F(ResourceFilesTest, ShortEncryptedFilesFailWithTheirName)
{
    put("game/empty.lua", "");
    put("game/short.lua", std::string(19, 'x'));
    put("game/prefix-only.lua", sealed(""));

    for(const char* name : {"/empty.lua", "/short.lua"}) {
        SCOPED_TRACE(name);
        const std::string message = thrown([&] { g_resources.readFileContents(name, true); });
        EXPECT_TRUE(message.starts_with("unable to decrypt file '" + std::string(name) + "': ")) << message;
    }
    // A sealed empty text is valid and decrypts to "". A file without any bytes is an error when
    // decryption is asked for, yet reads as "" without it.
    EXPECT_EQ(g_resources.readFileContents("/prefix-only.lua", true), "");
    EXPECT_EQ(g_resources.readFileContents("/empty.lua"), "");
}

TEST_F(ResourceFilesTest, MissingFileNamesTheResolvedPath)
{
    put("game/y.lua", "root y");
    put("game/x/y.lua", "script y");
    // From here a name without a leading slash is looked up below /x, so y.lua means /x/y.lua.
    runInScriptFolder("x");

    EXPECT_EQ(g_resources.readFileContents("y.lua"), "script y");
    // An already resolved name is handed over as it is: no script folder is put in front.
    EXPECT_EQ(g_resources.readFileContents("y.lua", false, true), "root y");

    // The message has to name the resolved path, not the name passed in, so that it shows where
    // the file was looked for.
    const std::string message = thrown([] { g_resources.readFileContents("z.lua"); });
    EXPECT_TRUE(message.starts_with("unable to open file '/x/z.lua': ")) << message;
    EXPECT_TRUE(thrown([] { g_resources.openFile("z.lua"); }).starts_with("unable to open file '/x/z.lua': "));
}

TEST_F(ResourceFilesTest, StreamReadsAreRewound)
{
    put("game/doc.krml", sealed("a: 1\n"));
    put("game/empty.krml", "");

    std::stringstream stream;
    g_resources.readFileStream("/doc.krml", stream, true);
    std::string line;
    // Works only if the read position is back at the start after the stream was filled.
    EXPECT_TRUE(std::getline(stream, line));
    EXPECT_EQ(line, "a: 1");

    std::stringstream empty;
    g_resources.readFileStream("/empty.krml", empty);
    // Just the end flag is set and no failure flag, so a caller can tell an empty file from a
    // failed read.
    EXPECT_EQ(empty.rdstate(), std::ios::eofbit);
    EXPECT_EQ(empty.str(), "");
}

TEST_F(ResourceFilesTest, WholeFileWritesGoToTheWriteDirectory)
{
    const std::string bytes("a\0b", 3);
    EXPECT_TRUE(g_resources.writeFileContents("saved.bin", bytes));
    EXPECT_TRUE(g_resources.writeFileContents("/empty.txt", ""));
    std::stringstream stream("streamed");
    // Moved to 3 to show that the whole stream is written wherever it stands, and that its
    // position is put back afterwards.
    stream.seekg(3);
    EXPECT_TRUE(g_resources.writeFileStream("stream.txt", stream));

    EXPECT_EQ(read("user/saved.bin"), bytes);
    EXPECT_TRUE(exists("user/empty.txt"));
    EXPECT_EQ(read("user/empty.txt"), "");
    EXPECT_EQ(read("user/stream.txt"), "streamed");
    EXPECT_EQ(stream.tellg(), 3);
    // The write directory is searched too.
    EXPECT_EQ(g_resources.readFileContents("/saved.bin"), bytes);
}

TEST_F(ResourceFilesTest, WritesWithoutWriteDirectoryFail)
{
    // Starts again without any search path or write directory.
    g_resources.terminate();
    g_resources.init(programPath());
    LogCapture log;

    // This call returns false and logs one line, whereas the three below throw.
    EXPECT_FALSE(g_resources.writeFileContents("x.txt", "x"));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(thrown([] { g_resources.createFile("x.txt"); }).starts_with("failed to create file 'x.txt': "));
    EXPECT_TRUE(thrown([] { g_resources.appendFile("x.txt"); }).starts_with("failed to append file 'x.txt': "));
    EXPECT_TRUE(thrown([] { g_resources.makeDir("d"); }).starts_with("failed to create dir 'd': "));
}

TEST_F(ResourceFilesTest, StreamsCreateAppendAndRead)
{
    ASSERT_TRUE(g_resources.makeDir("data"));
    {
        const FileStreamPtr created = g_resources.createFile("data/stream.bin");
        created->addU32(0x01020304);
        created->close();
    }
    {
        // The first stream is closed and released before the file is opened again for appending.
        const FileStreamPtr appended = g_resources.appendFile("data/stream.bin");
        appended->addU8(0x05);
        appended->close();
    }
    // The 32-bit number is stored lowest byte first, so 0x01020304 becomes 04 03 02 01, followed
    // by the appended 05.
    EXPECT_EQ(read("user/data/stream.bin"), "\x04\x03\x02\x01\x05");

    const FileStreamPtr opened = g_resources.openFile("/data/stream.bin");
    EXPECT_EQ(opened->name(), "/data/stream.bin");
    EXPECT_EQ(opened->getU32(), 0x01020304u);
    EXPECT_EQ(opened->getU8(), 0x05);
}

TEST_F(ResourceFilesTest, MakesDeletesAndTellsFilesFromFolders)
{
    // Missing parent folders are created along the way.
    EXPECT_TRUE(g_resources.makeDir("a/b/c"));
    EXPECT_TRUE(fs::is_directory(m_root / "user/a/b/c"));
    put("game/folder/file.txt", "x");

    EXPECT_TRUE(g_resources.fileExists("/folder/file.txt"));
    EXPECT_FALSE(g_resources.fileExists("/folder"));
    EXPECT_FALSE(g_resources.fileExists("/missing.txt"));
    EXPECT_TRUE(g_resources.directoryExists("/folder"));
    EXPECT_TRUE(g_resources.directoryExists("/a/b"));
    EXPECT_FALSE(g_resources.directoryExists("/folder/file.txt"));

    ASSERT_TRUE(g_resources.writeFileContents("a/gone.txt", "x"));
    EXPECT_TRUE(g_resources.deleteFile("/a/gone.txt"));
    EXPECT_FALSE(exists("user/a/gone.txt"));
    // Still holds c, and a folder that is not empty is not deleted; c itself is empty and can go.
    EXPECT_FALSE(g_resources.deleteFile("/a/b"));
    EXPECT_TRUE(g_resources.deleteFile("/a/b/c"));
    // Only the write directory is written to.
    EXPECT_FALSE(g_resources.deleteFile("/folder/file.txt"));
    EXPECT_TRUE(exists("game/folder/file.txt"));
}

TEST_F(ResourceFilesTest, ListingsJoinEverySearchPathEntry)
{
    put("game/shared/from-game.txt", "");
    put("user/shared/from-user.txt", "");
    put("user/shared/sub/deeper.txt", "");
    // The pack folder is not a search path, so this name can only turn up through the archive.
    put("pack/shared/from-archive.txt", "");
    zip("archive.zip", "pack");
    ASSERT_TRUE(g_resources.addSearchPath((m_root / "archive.zip").string(), false));

    std::list<std::string> names = g_resources.listDirectoryFiles("/shared");
    // Sorted so that the test does not depend on the order of the search paths. Only direct
    // entries are listed: sub appears, deeper.txt does not.
    names.sort();
    EXPECT_EQ(names, (std::list<std::string>{"from-archive.txt", "from-game.txt", "from-user.txt", "sub"}));
    EXPECT_TRUE(g_resources.listDirectoryFiles("/missing").empty());
    EXPECT_EQ(g_resources.readFileContents("/shared/from-archive.txt"), "");
}

TEST_F(ResourceFilesTest, ReadsFromArchives)
{
    put("pack/modules/a/a.lua", sealed("return 'a'"));
    zip("game/modules.zip", "pack");
    ASSERT_TRUE(g_resources.addSearchPath(dir("game") + "modules.zip", true));
    // Relative names have to resolve inside the archive just as they do in a folder.
    runInScriptFolder("modules/a");

    EXPECT_TRUE(g_resources.fileExists("a.lua"));
    EXPECT_TRUE(g_resources.directoryExists("/modules"));
    EXPECT_EQ(g_resources.readFileContents("a.lua", true), "return 'a'");
    // openFile() does not decrypt, so the size is that of the sealed data.
    EXPECT_EQ(g_resources.openFile("a.lua")->size(), sealed("return 'a'").size());
}

TEST_F(ResourceFilesTest, AtomicRenameReplacesTheTarget)
{
    put("disk/new.txt", "new");
    put("disk/old.txt", "old");

    EXPECT_TRUE(g_resources.atomicRenameFile(dir("disk") + "new.txt", dir("disk") + "old.txt"));

    EXPECT_EQ(read("disk/old.txt"), "new");
    EXPECT_FALSE(exists("disk/new.txt"));

    put("disk/new.txt", "newer");
    LogCapture log;
    // The target folder does not exist. The failed rename must leave the source as it was and log
    // exactly one line.
    EXPECT_FALSE(g_resources.atomicRenameFile(dir("disk") + "new.txt", dir("disk") + "missing/old.txt"));
    EXPECT_EQ(read("disk/new.txt"), "newer");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("atomicRenameFile: rename failed ('" + dir("disk") + "new.txt' -> '"),
              std::string::npos);
}

}
