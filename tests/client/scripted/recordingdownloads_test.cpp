/*
 * Exercises recording downloads from the wire to the disk: chunk messages go in, and the Lua
 * events, the files in a temporary work folder and the log lines that come out are compared with
 * exact expectations. One test receives its chunks from a scripted server through a real login;
 * the others build the message bytes by hand and feed them to an unconnected protocol object,
 * either a main one or a stream session's. The fixture owns the work folder, both protocols and
 * the frozen clock, while the download state itself lives in g_game and outlasts a single message.
 * Further tests cover file naming, listing, deletion and path joining.
 */
#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/protocol/protocolgame.h>
#include <client/session/recordingdownloads.h>

#include <framework/core/resourcemanager.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/time.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Every recording event and media notice appends "name|arg|..." to `calls`.
constexpr const char* Recorded = "onRecordingDownloadProgress onRecordingDownloaded onRecordingDownloadFailed "
                                 "onPendingDownloads onReceiveMedia";

// Recording bytes of a given length, every byte value among them, zeros included.
std::string bytes(std::size_t size, int seed)
{
    std::string data(size, '\0');
    // 131 is odd, so i * 131 runs through all 256 byte values in each block of 256, and i / 256
    // shifts each block by one so that neighbouring blocks differ. With another seed the byte at
    // the same position changes: seed 1 starts 1, 132 and seed 2 starts 2, 133.
    for(std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + seed + i / 256) % 256);
    return data;
}

// Four bytes, lowest first: 300 (0x12C) becomes 2C 01 00 00. The result may hold zeros, so it has
// to stay a std::string and not pass through a C string.
std::string u32(std::uint32_t value)
{
    std::string text;
    // The shift binds tighter than the mask, so each round moves byte i down and then cuts off the
    // rest.
    for(int i = 0; i < 4; ++i)
        text += static_cast<char>(value >> (8 * i) & 0xFF);
    return text;
}

// Builds one chunk message: the byte 0xDB, then id, offset and total as 32-bit values, a 16-bit
// length and the data. A 100-byte chunk makes 1 + 12 + 2 + 100 = 115 bytes. The cancel cases use
// the same layout with total 0 and empty data.
std::string chunkMessage(std::uint32_t id, std::uint32_t offset, std::uint32_t total, const std::string& data)
{
    // The length field has 16 bits, so data must stay at or below 65535 bytes; a longer string
    // would announce a length that does not match what follows.
    const auto length = static_cast<std::uint16_t>(data.size());
    return "\xdb" + u32(id) + u32(offset) + u32(total) + static_cast<char>(length & 0xFF) +
           static_cast<char>(length >> 8) + data;
}

// A file that cannot be opened reads as an empty string, so a caller that needs real content has
// to check the size as well.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds a main protocol and a stream session's protocol, neither of them connected, so a test can
// hand either one raw message bytes. Files go to a work folder inside a temporary directory, and
// time moves only when a test calls at().
class RecordingDownloadTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        // The write directory can be set once the resource manager is initialised; the recordings
        // folder is then expected directly below it.
        g_resources.init("");
        m_work = fs::path(m_dir.path()) / "work";
        fs::create_directories(m_work);
        ASSERT_TRUE(g_resources.setWriteDir_v2(m_work.string()));
        LuaRecorder::recordCalls(LuaRecorder::Text, Recorded);
        m_main = ProtocolGamePtr(new ProtocolGame);
        m_main->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
        m_session = ProtocolGamePtr(new ProtocolGame);
        // The session gets a map of its own, apart from the global g_map that the login test reads
        // its light from.
        m_sessionMap = std::make_shared<Map>();
        m_session->setMap(m_sessionMap.get(), m_sessionMap);
        // Marks this protocol as a stream with session number 3, the number that the warning about
        // an ignored chunk is expected to name.
        m_session->setStream(true, 3);
        m_session->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
        // The clock counts microseconds. Freezing it at the present moment gives at() a fixed
        // origin, so progress throttling depends on the times a test sets and not on how fast it
        // runs.
        m_start = stdext::micros();
        g_clock.set(m_start);
    }

    // The protocols are disconnected while the base fixture is still up, and the resource manager,
    // which SetUp started after the base, goes down after it.
    void TearDown() override
    {
        m_main->disconnect();
        m_session->disconnect();
        GameSessionTest::TearDown();
        g_resources.terminate();
    }

    // Gives the path without creating the folder; tests that place files there before a download
    // create it themselves.
    fs::path recordings() const { return m_work / "recordings"; }

    // Every file under the work folder (recordings/ included), by its path relative to the work folder.
    std::map<std::string, std::string> filesOnDisk() const
    {
        // Directories are left out, so an empty recordings folder still counts as nothing on disk.
        // A leftover partial file does show up, which is why comparing the whole map also proves
        // the clean-up after a failure.
        std::map<std::string, std::string> files;
        for(const auto& entry : fs::recursive_directory_iterator(m_work)) {
            if(entry.is_regular_file())
                files[fs::relative(entry.path(), m_work).string()] = readFile(entry.path());
        }
        return files;
    }

    // Parses the body as if it had just arrived, then polls the dispatcher so that events queued
    // during parsing have run before the caller looks at calls().
    void feed(const ProtocolGamePtr& protocol, const std::string& body)
    {
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        protocol->parseMessage(message);
        g_dispatcher.poll();
    }

    // Takes milliseconds since SetUp, not since the previous call: at(100) sets m_start + 100000
    // microseconds.
    void at(int64_t ms) { g_clock.set(m_start + ms * 1000); }

    TempDir m_dir;
    fs::path m_work;
    ProtocolGamePtr m_main;
    ProtocolGamePtr m_session;
    std::shared_ptr<Map> m_sessionMap;
    int64_t m_start = 0;
};

// The server's recording arrives chunk by chunk over the live connection: the file lands in recordings/ under
// the title the UI gave, byte for byte; the listing shows it and the UI deletes it. A download still running
// when the game ends fails as a lost connection and leaves no partial file.
TEST_F(RecordingDownloadTest, ServerSendsARecordingThatLandsInTheFolderIsListedAndDeleted)
{
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("recording_download", report);
    ASSERT_NE(server.port(), 0);
    // The title is set before the login, because the name of the finished file depends on it and
    // the server sends recording 12 during the session.
    runLuaChunk("g_game.setRecordingDownloadTitle(12, 'Best run: 2/3 (final)')");
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    clearCalls();
    // The frame clock stands still, so only the first and the completing chunk report progress.
    const auto marked = [](int number) {
        // The world light serves as a marker in the server's stream: once intensity 1 or 2 with
        // colour 0xAB has been parsed, the messages sent ahead of it have been handled too.
        return [number] { return g_map.getLight().intensity == number && g_map.getLight().color == 0xAB; };
    };
    ASSERT_TRUE(pumpStill(marked(1))) << logText();

    // Each character of the title that is not kept turns into one underscore, without merging
    // neighbours: the colon and the space after "run" give two, and the closing bracket gives the
    // last one.
    const std::string expectedPath = (recordings() / "12_Best_run__2_3__final_.wyr").string();
    EXPECT_EQ(calls(), (std::vector<std::string>{"onPendingDownloads|12;7", "onReceiveMedia|clip|arena.webm",
                                                 "onRecordingDownloadProgress|12|1000|5321",
                                                 "onRecordingDownloadProgress|12|5321|5321",
                                                 "onRecordingDownloaded|12|" + expectedPath}))
        << logText();
    const std::string sent = readFile(report + ".recording");
    // Comes before the comparison because a missing report file would read as empty; the size
    // proves there is real content to compare with.
    ASSERT_EQ(sent.size(), 5321u);
    EXPECT_EQ(filesOnDisk(), (std::map<std::string, std::string>{{"recordings/12_Best_run__2_3__final_.wyr", sent}}));

    // The results go into Lua globals, since locals would be gone when the chunk ends. The title
    // listed is the cleaned one read back from the file name, not the text that was set.
    runLuaChunk(R"(
      local list = g_game.listLocalRecordings()
      assert(#list == 1, #list)
      local r = list[1]
      listed = table.concat({r.fileName, r.id, r.title, r.sizeBytes, r.path}, '|')
      folder = g_game.getRecordingsDir()
    )");
    g_lua.getGlobal("listed");
    EXPECT_EQ(g_lua.popString(), "12_Best_run__2_3__final_.wyr|12|Best_run__2_3__final_|5321|" + expectedPath);
    g_lua.getGlobal("folder");
    EXPECT_EQ(g_lua.popString(), recordings().string());

    // Half of recording 7, then the player leaves.
    clearCalls();
    g_game.getProtocolGame()->sendPing();
    ASSERT_TRUE(pumpStill(marked(2))) << logText();
    // Data is written to "7.wyr.part" while the download runs, so its size on disk already equals
    // the 2000 bytes received.
    EXPECT_EQ(g_game.getRecordingDownloads().getActiveId(), 7u);
    EXPECT_EQ(fs::file_size(recordings() / "7.wyr.part"), 2000u);
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    // One local copy supplies both iterators of the search. The failure is looked for anywhere in
    // the list, because progress calls for recording 7 come before it.
    const std::vector<std::string> after = calls();
    EXPECT_NE(std::find(after.begin(), after.end(), "onRecordingDownloadFailed|7|connection lost"), after.end())
        << logText();
    // An active id of 0 means that no download is running.
    EXPECT_EQ(g_game.getRecordingDownloads().getActiveId(), 0u);
    EXPECT_FALSE(fs::exists(recordings() / "7.wyr.part"));

    runLuaChunk("deleted = g_game.deleteLocalRecording('12_Best_run__2_3__final_.wyr')");
    g_lua.getGlobal("deleted");
    EXPECT_TRUE(g_lua.popBoolean());
    EXPECT_TRUE(filesOnDisk().empty());
    EXPECT_TRUE(logged("[recordings] download of recording 7 aborted: connection lost")) << logText();
}

// Chunks fed through the main protocol's dispatcher (and one through a stream session's), with the frame clock
// set per chunk: the Lua events, the files left in the work folder and the warnings of each sequence.
TEST_F(RecordingDownloadTest, DownloadCases)
{
    struct Chunk {
        std::uint32_t id;
        std::uint32_t offset;
        std::uint32_t total;
        std::string data;
        // Frame time of the chunk in milliseconds after SetUp. In the throttling case the chunk at
        // 0 reports 50 bytes, those at 50 and 99 stay silent, the one at 100 reports 200, the one
        // at 120 is silent again, and the one at 130 reports 350 because it completes the file.
        int64_t atMs = 0;
        bool onSession = false;
    };
    struct Case {
        const char* what;
        // Names under recordings/ that are created as directories, so that a download finds its
        // partial or final file name already taken.
        std::vector<std::string> foldersBefore;
        std::vector<Chunk> chunks;
        std::vector<std::string> events;
        std::map<std::string, std::string> files;
        // Texts that have to be found in the log; further log lines do not fail the case, whereas
        // events and files must match exactly.
        std::vector<std::string> logs;
    };
    // The seeds differ so that swapped, repeated or lost chunks change the file's content and not
    // just its length.
    const std::string a = bytes(100, 1);
    const std::string b = bytes(100, 2);
    const std::string c = bytes(50, 3);
    const std::string folder = recordings().string() + "/";
    // The running recording accepts a chunk whose offset equals the bytes received and whose end
    // stays within the total: 100 + 100 fits 200 but not 150. Offset 0 starts or restarts a
    // download, and total 0 cancels one. A chunk with another id and a non-zero offset is ignored,
    // while a cancel for another id still reports a failure for that id. Aborted downloads leave
    // no partial file, but a finished one that cannot get its final name keeps its data.
    const Case cases[] = {
        {"two chunks complete a 200-byte recording",
         {},
         {{7, 0, 200, a}, {7, 100, 200, b}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadProgress|7|200|200",
          "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", a + b}},
         {}},
        {"a chunk past the bytes received is out of order",
         {},
         {{7, 0, 300, a}, {7, 200, 300, b}},
         {"onRecordingDownloadProgress|7|100|300", "onRecordingDownloadFailed|7|out of order"},
         {},
         {"[recordings] download of recording 7 aborted: out of order"}},
        {"a chunk ending past the announced total is out of order",
         {},
         {{7, 0, 150, a}, {7, 100, 150, b}},
         {"onRecordingDownloadProgress|7|100|150", "onRecordingDownloadFailed|7|out of order"},
         {},
         {"[recordings] download of recording 7 aborted: out of order"}},
        {"a first chunk longer than the total is out of order",
         {},
         {{7, 0, 50, a}},
         {"onRecordingDownloadFailed|7|out of order"},
         {},
         {}},
        {"a new download supersedes the running one",
         {},
         {{7, 0, 200, a}, {9, 0, 100, b}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadFailed|7|superseded by a new download",
          "onRecordingDownloadProgress|9|100|100", "onRecordingDownloaded|9|" + folder + "9.wyr"},
         {{"recordings/9.wyr", b}},
         {"[recordings] download of recording 7 aborted: superseded by a new download"}},
        {"a chunk of another recording is ignored and the running one goes on",
         {},
         {{7, 0, 200, a}, {9, 100, 200, c}, {7, 100, 200, b}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadProgress|7|200|200",
          "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", a + b}},
         {"[recordings] chunk for recording 9 at offset 100 ignored (no matching transfer)"}},
        {"the server cancels the running download",
         {},
         {{7, 0, 200, a}, {7, 100, 0, ""}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadFailed|7|aborted by server"},
         {},
         {"[recordings] download of recording 7 aborted: aborted by server"}},
        {"the server cancels another recording",
         {},
         {{7, 0, 200, a}, {9, 0, 0, ""}, {7, 100, 200, b}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadFailed|9|aborted by server",
          "onRecordingDownloadProgress|7|200|200", "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", a + b}},
         {"[recordings] download of recording 9 aborted: aborted by server"}},
        {"offset 0 again restarts the same recording silently",
         {},
         {{7, 0, 200, a}, {7, 0, 150, c}, {7, 50, 150, b}},
         {"onRecordingDownloadProgress|7|100|200", "onRecordingDownloadProgress|7|50|150",
          "onRecordingDownloadProgress|7|150|150", "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", c + b}},
         {}},
        {"an empty chunk is handed on",
         {},
         {{7, 0, 100, c}, {7, 50, 100, "", 200}, {7, 50, 100, c, 200}},
         {"onRecordingDownloadProgress|7|50|100", "onRecordingDownloadProgress|7|50|100",
          "onRecordingDownloadProgress|7|100|100", "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", c + c}},
         {}},
        {"progress at most every 100 ms, the completing chunk always",
         {},
         {{7, 0, 350, c, 0},
          {7, 50, 350, c, 50},
          {7, 100, 350, c, 99},
          {7, 150, 350, c, 100},
          {7, 200, 350, a, 120},
          {7, 300, 350, c, 130}},
         {"onRecordingDownloadProgress|7|50|350", "onRecordingDownloadProgress|7|200|350",
          "onRecordingDownloadProgress|7|350|350", "onRecordingDownloaded|7|" + folder + "7.wyr"},
         {{"recordings/7.wyr", c + c + c + c + a + c}},
         {}},
        {"a chunk on a stream session is dropped and the download stays",
         {},
         {{7, 0, 200, a}, {7, 100, 200, b, 0, true}},
         {"onRecordingDownloadProgress|7|100|200"},
         {{"recordings/7.wyr.part", a}},
         {"[recordings] recording chunk received on a stream/replay protocol (session 3, id 7) - ignored"}},
        {"recording id 0 never starts a download",
         {},
         {{0, 0, 100, a}},
         {},
         {},
         {"[recordings] chunk for recording 0 at offset 0 ignored (no matching transfer)"}},
        {"a destination that cannot be opened",
         {"7.wyr.part"},
         {{7, 0, 200, a}, {7, 100, 200, b}},
         {"onRecordingDownloadFailed|7|cannot open the destination file"},
         {{"recordings/7.wyr.part/keep", ""}},
         {"[recordings] chunk for recording 7 at offset 100 ignored (no matching transfer)"}},
        {"a final name that cannot be replaced keeps the partial file",
         {"7.wyr"},
         {{7, 0, 100, a}},
         {"onRecordingDownloadProgress|7|100|100", "onRecordingDownloadFailed|7|could not store the downloaded file"},
         {{"recordings/7.wyr/keep", ""}, {"recordings/7.wyr.part", a}},
         {}},
    };
    for(const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The stream session case ends with recording 7 unfinished, so the game is reset before
        // the folder is emptied. Calls and log are cleared after that, which keeps whatever the
        // reset reports out of the next case.
        g_game.terminate();
        fs::remove_all(recordings());
        fs::create_directories(recordings());
        for(const std::string& name : test.foldersBefore) {
            fs::create_directories(recordings() / name);
            // The empty file keeps the directory from being removed or replaced like an empty one,
            // and makes it visible to filesOnDisk().
            std::ofstream(recordings() / name / "keep");
        }
        clearCalls();
        m_log.clear();
        for(const Chunk& chunk : test.chunks) {
            // The clock has to be set before the chunk is fed, since throttling looks at the time
            // while the chunk is handled.
            at(chunk.atMs);
            feed(chunk.onSession ? m_session : m_main, chunkMessage(chunk.id, chunk.offset, chunk.total, chunk.data));
        }
        EXPECT_EQ(calls(), test.events) << logText();
        EXPECT_EQ(filesOnDisk(), test.files);
        for(const std::string& line : test.logs)
            EXPECT_TRUE(logged(line)) << line << "\n" << logText();
        // The event list alone would not reveal an exception that was caught and logged during
        // parsing.
        EXPECT_FALSE(logged("exception")) << logText();
    }
}

// The title the UI gives an expected download names its file, sanitized and cut; a later title replaces an
// earlier one, and an aborted download forgets its title.
TEST_F(RecordingDownloadTest, TitlesNameTheFinishedFile)
{
    struct Case {
        std::uint32_t id;
        std::vector<std::string> titles;
        // Null stands for the one name that is built in the loop, the title of 100 letters cut to
        // 40.
        const char* fileName;
    };
    // Cleaning works byte by byte: the two UTF-8 bytes of the accented letter in title 13 give two
    // underscores, which with the separator after the id make three. An empty title adds no
    // separator, so 15 ends up like 18, which has no title at all. A hyphen is kept.
    const Case cases[] = {
        {12, {"Best run: 2/3 (final)"}, "12_Best_run__2_3__final_.wyr"},
        {13, {"\xc3\x85re"}, "13___re.wyr"},
        {14, {std::string(100, 'a')}, nullptr},
        {15, {""}, "15.wyr"},
        {16, {"../../etc/passwd"}, "16_______etc_passwd.wyr"},
        {17, {"first", "second-try"}, "17_second-try.wyr"},
        {18, {}, "18.wyr"},
    };
    for(const Case& test : cases) {
        for(const std::string& title : test.titles)
            g_game.setRecordingDownloadTitle(test.id, title);
        // Ten bytes of a total of ten complete the download in a single message.
        feed(m_main, chunkMessage(test.id, 0, 10, bytes(10, 0)));
        const std::string name = test.fileName ? test.fileName : "14_" + std::string(40, 'a') + ".wyr";
        EXPECT_TRUE(fs::exists(recordings() / name)) << name << "\n" << logText();
    }
    // A title set for a download that then fails is gone with it.
    g_game.setRecordingDownloadTitle(19, "kept?");
    // Twenty bytes against a total of ten fail as out of order. The valid chunk that follows for
    // the same id is stored without a title; had the title survived, the file would be
    // "19_kept_.wyr".
    feed(m_main, chunkMessage(19, 0, 10, bytes(20, 0)));
    feed(m_main, chunkMessage(19, 0, 10, bytes(10, 0)));
    EXPECT_TRUE(fs::exists(recordings() / "19.wyr"));
    EXPECT_EQ(fs::file_size(recordings() / "19.wyr"), 10u);
    // Id 0 takes no title.
    g_game.setRecordingDownloadTitle(0, "none");
    std::size_t count = 0;
    for(const auto& entry : fs::directory_iterator(recordings())) {
        (void)entry;
        ++count;
    }
    // Seven cases plus 19.wyr. The count also shows that the failed attempt left no partial file
    // and that id 0 produced nothing.
    EXPECT_EQ(count, 8u);
}

// Only recording names with a decimal id are listed, the highest id first; an entry that cannot be opened
// counts 0 bytes.
TEST_F(RecordingDownloadTest, ListingReadsIdsAndTitlesFromFileNames)
{
    // A directory with a fitting name, which the listing is expected to leave out.
    fs::create_directories(recordings() / "3.wyr");
    // Each file contains its own name, so its size is the length of that name: "12_trip.wyr" has
    // 11 bytes.
    for(const char* name :
        {"12.wyr", "12_trip.wyr", "7.wyr", "abc.wyr", "5.wyr.part", "x_y.wyr", "100.wyr", "99.wyr", "_x.wyr", ".wyr"})
        std::ofstream(recordings() / name) << name;
    // The link points to a file that does not exist, which gives an entry with a valid name that
    // cannot be opened.
    fs::create_symlink(m_dir.file("missing"), recordings() / "8_gone.wyr");
    std::vector<std::string> listed;
    for(const auto& record : g_game.listLocalRecordings())
        listed.push_back(record.at("fileName") + " " + record.at("id") + " " + record.at("title") + " " +
                         record.at("sizeBytes") + " " + record.at("path"));
    const std::string dir = recordings().string() + "/";
    // Ids are ordered as numbers, since as text 99 would come before 100. Both files with id 12
    // are listed, the untitled one first. A missing title is an empty string, hence the two spaces
    // in a row.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "100.wyr 100  7 " + dir + "100.wyr", "99.wyr 99  6 " + dir + "99.wyr",
                          "12.wyr 12  6 " + dir + "12.wyr", "12_trip.wyr 12 trip 11 " + dir + "12_trip.wyr",
                          "8_gone.wyr 8 gone 0 " + dir + "8_gone.wyr", "7.wyr 7  5 " + dir + "7.wyr"}));
}

// Deleting takes a bare recording name only: anything that could reach outside the folder is refused with a
// warning and touches nothing.
TEST_F(RecordingDownloadTest, DeletingRefusesNamesThatLeaveTheFolder)
{
    fs::create_directories(recordings() / "sub");
    // The file in the subfolder and the one outside really exist, so a refused name cannot pass
    // merely because there was nothing to delete.
    for(const char* name : {"7.wyr", "sub/7.wyr"})
        std::ofstream(recordings() / name) << "x";
    std::ofstream(m_work / "outside.wyr") << "x";
    struct Case {
        std::string name;
        bool deleted;
        std::string log;
    };
    // The name with an embedded zero is given its length of 10, otherwise it would end at "7.wyr",
    // a file that exists. "8.wyr" is a valid name without a file, so it fails at the removal and
    // not as a refusal. The successful deletion stands last because the cases before it need 7.wyr
    // in place.
    const Case cases[] = {
        {"sub/7.wyr", false, "deleteLocalRecording: refused 'sub/7.wyr'"},
        {"sub\\7.wyr", false, "deleteLocalRecording: refused"},
        {"../outside.wyr", false, "deleteLocalRecording: refused '../outside.wyr'"},
        {"..wyr", false, "deleteLocalRecording: refused"},
        {(m_work / "outside.wyr").string(), false, "deleteLocalRecording: refused"},
        {".wyr", false, "deleteLocalRecording: refused '.wyr'"},
        {std::string("7.wyr\0.wyr", 10), false, "deleteLocalRecording: refused"},
        {"7.txt", false, "deleteLocalRecording: refused '7.txt'"},
        {"8.wyr", false, "deleteLocalRecording: failed to remove '" + recordings().string() + "/8.wyr'"},
        {"7.wyr", true, ""},
    };
    for(const Case& test : cases) {
        m_log.clear();
        EXPECT_EQ(g_game.deleteLocalRecording(test.name), test.deleted) << test.name;
        if(!test.log.empty()) {
            EXPECT_TRUE(logged(test.log)) << test.name << "\n" << logText();
        }
    }
    // Only the bare "7.wyr" is gone; its namesake in the subfolder and the file outside are
    // untouched.
    EXPECT_EQ(filesOnDisk(), (std::map<std::string, std::string>{{"outside.wyr", "x"}, {"recordings/sub/7.wyr", "x"}}));
}

// Without a write directory there is no folder: the first chunk fails and nothing is written.
TEST_F(RecordingDownloadTest, NoWriteDirectoryFailsTheDownload)
{
    // Restarting the resource manager drops the write directory that SetUp had set.
    g_resources.terminate();
    g_resources.init("");
    EXPECT_EQ(g_game.getRecordingsDir(), "");
    EXPECT_TRUE(logged("[recordings] getRecordingsDir: write dir is empty"));
    feed(m_main, chunkMessage(7, 0, 10, bytes(10, 0)));
    // The failure is the sole event: without a folder the chunk does not get as far as reporting
    // progress.
    EXPECT_EQ(calls(), std::vector<std::string>{"onRecordingDownloadFailed|7|recordings folder unavailable"});
    EXPECT_TRUE(g_game.listLocalRecordings().empty());
    EXPECT_TRUE(filesOnDisk().empty());
}

TEST(RecordingPathJoin, JoinsWithOneSeparator)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    // Trailing slashes and backslashes are stripped from the base before one slash is added. A
    // base that is empty or consists of slashes therefore gives "/recordings".
    const Case cases[] = {
        {"/data/work", "/data/work/recordings"},
        {"/data/work/", "/data/work/recordings"},
        {"/data/work//\\", "/data/work/recordings"},
        {"", "/recordings"},
        {"//", "/recordings"},
    };
    for(const Case& test : cases)
        EXPECT_EQ(RecordingDownloads::pathJoin(test.base, "recordings"), test.expected) << test.base;
}

}

namespace {

// The list of pending downloads reaches Lua from every protocol; a media notice only from the main connection.
TEST_F(RecordingDownloadTest, PendingDownloadsFromEveryProtocolMediaFromTheMainOnly)
{
    struct Case {
        bool onSession;
        std::string body;
        std::vector<std::string> events;
    };
    // A type byte, a 16-bit length with the low byte first, then the text: 05 00 for the five
    // characters of "12;7;". The explicit count of 3 keeps the zero byte, and the text is a
    // separate literal because its leading digits would otherwise be read as part of the hex
    // escape.
    const std::string pending = std::string("\x19\x05\x00", 3) + "12;7;";
    // "clip" is followed by a second string of length 0, which reaches Lua as an empty last
    // argument.
    const std::string media = std::string("\x40\x04\x00", 3) + "clip" + std::string("\x00\x00", 2);
    // The last body holds two messages in a row; the second is read correctly only if the first
    // consumed exactly its own bytes. Media on the session is dropped without an event.
    const Case cases[] = {
        {false, pending, {"onPendingDownloads|12;7;"}},
        {true, pending, {"onPendingDownloads|12;7;"}},
        {false, media, {"onReceiveMedia|clip|"}},
        {true, media, {}},
        {false, pending + media, {"onPendingDownloads|12;7;", "onReceiveMedia|clip|"}},
    };
    for(const Case& test : cases) {
        clearCalls();
        m_log.clear();
        feed(test.onSession ? m_session : m_main, test.body);
        EXPECT_EQ(calls(), test.events) << (test.onSession ? "session " : "main ") << test.body.size() << "\n"
                                        << logText();
        EXPECT_FALSE(logged("exception")) << logText();
    }
}

}
