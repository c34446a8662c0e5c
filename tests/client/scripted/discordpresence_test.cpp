/*
 * Runs a real presence server as a child process and checks what DiscordPresence sends it over a
 * Unix socket: the frames byte for byte, their spacing, and when connections open and close. The
 * child prints one line for each thing it sees; PresenceServer reads those lines through a pipe
 * and hands them out as Events, which the tests wait for by kind. RuntimeFolder points the
 * presence at a temporary socket folder and has to exist before the presence looks for a socket.
 * The last fixture drives the global g_discord through protocol messages, the end of a game and
 * Lua, and has to put its state back afterwards.
 */
#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"

#include <client/protocol/protocolgame.h>
#include <client/session/discordpresence.h>

#include <framework/net/inputmessage.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawnp takes the child's environment as an explicit argument; this hands on the one of the
// test process.
extern char** environ;

namespace {

// One line of the presence server's report.
struct Event {
    // The kind decides which fields below are filled: "ready" fills none, "replied" the connection
    // alone, "frame" all of them, and other kinds stop at the time.
    std::string kind;
    int connection = 0;
    // Taken from the server's report, so the tests compare two of these with each other and not
    // with their own clock.
    int64_t ms = 0;
    std::string header;
    std::string payload;
};

// Turns pairs of hex digits into bytes, so "7b22" gives an opening brace and a quote. An odd last
// digit is ignored, and std::stoi throws on a pair that does not start as a number.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // A dash stands for no bytes. An empty field would vanish between the spaces of a report line
    // and shift the fields after it.
    if(hex == "-")
        return bytes;
    for(size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The 8-byte frame header: opcode and payload length, little-endian.
std::string header(uint32_t opcode, size_t length)
{
    // For opcode 1 and length 300 the result is 01 00 00 00 2c 01 00 00.
    std::string bytes;
    for(const uint32_t value : {opcode, static_cast<uint32_t>(length)})
        for(int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    return bytes;
}

// presenceserver.py on a Unix socket, started as a child process of its own and stopped by its id.
class PresenceServer {
public:
    // Returns once the child has printed its first line or ten seconds have passed. Failures are
    // not thrown: the object then reports ready() as false, which the tests check before going on.
    PresenceServer(const std::string& socketPath, const std::vector<std::string>& options)
    {
        int fds[2];
        if(pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe; the read end belongs to
        // this process and is closed in the child.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {"python3", std::string(KORIN_CLIENT_TEST_DIR) + "/session/presenceserver.py",
                                         socketPath};
        args.insert(args.end(), options.begin(), options.end());
        // The pointers lead into the strings of args, so args must not change or go away before
        // the spawn call has returned.
        std::vector<char*> argv;
        for(std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawnp returns an error number, and m_pid has no dependable value after a failure,
        // so it is set back to the mark for "no child".
        if(posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // While this process held a write end, the pipe would not report its end after the child
        // exits, and next() would wait out its full time.
        close(fds[1]);
        m_fd = fds[0];
        const std::optional<Event> ready = next(10000);
        m_ready = ready && ready->kind == "ready";
    }
    ~PresenceServer()
    {
        // The check matters: kill with -1 would signal every process the user may signal. waitpid
        // then collects the child so that no zombie stays behind.
        if(m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if(m_fd >= 0)
            close(m_fd);
    }
    // A copy would stop the same child and close the same descriptor a second time.
    PresenceServer(const PresenceServer&) = delete;
    PresenceServer& operator=(const PresenceServer&) = delete;

    bool ready() const { return m_ready; }

    // The next report line, or nothing when none comes within the time.
    std::optional<Event> next(int timeoutMs)
    {
        // A fixed end time keeps a line that arrives in several pieces from stretching the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while(true) {
            // The buffer is searched before the clock is looked at, so a line that has already
            // been read is returned even with a timeout of zero.
            const size_t end = m_buffer.find('\n');
            if(end != std::string::npos) {
                const std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return parse(line);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The remainder is cut to whole milliseconds, so less than one counts as time over. A
            // negative value must not reach poll, which would wait without limit.
            if(left.count() <= 0 || m_fd < 0)
                return std::nullopt;
            pollfd query{m_fd, POLLIN, 0};
            // A timeout or an interrupting signal goes round again, and the check above decides
            // whether time is left.
            if(poll(&query, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(m_fd, chunk, sizeof(chunk));
            // Zero means that the child has closed its output. Nothing more can come, so the wait
            // ends early.
            if(got <= 0)
                return std::nullopt;
            // One read may bring several lines or part of one; what follows the first line break
            // stays in the buffer for the next call.
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    // The next event of that kind; the events passed over are appended to skipped.
    std::optional<Event> waitFor(const std::string& kind, int timeoutMs = 3000, std::vector<Event>* skipped = nullptr)
    {
        // One deadline covers the whole search, so passed-over events do not prolong it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while(true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // With the time used up this becomes next(0), which still hands out lines waiting in
            // the buffer but no longer reads the pipe.
            const std::optional<Event> event = next(static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if(!event || event->kind == kind)
                return event;
            if(skipped)
                skipped->push_back(*event);
        }
    }

    // Every event of the next timeMs milliseconds.
    std::vector<Event> during(int timeMs)
    {
        // Waits for a kind that is not expected, so the search runs to its deadline and gathers
        // what it passes over. It ends sooner if the child's output ends.
        std::vector<Event> events;
        waitFor("never", timeMs, &events);
        return events;
    }

private:
    static Event parse(const std::string& line)
    {
        // Fields are separated by spaces. A line such as "frame 1 250 01000000 7b7d" gives
        // connection 1, time 250 and, decoded from hex, the header and the payload.
        std::istringstream in(line);
        Event event;
        in >> event.kind;
        if(event.kind == "ready")
            return event;
        in >> event.connection;
        if(event.kind == "replied")
            return event;
        in >> event.ms;
        if(event.kind == "frame") {
            std::string headerHex;
            std::string payloadHex;
            in >> headerHex >> payloadHex;
            event.header = fromHex(headerHex);
            event.payload = fromHex(payloadHex);
        }
        return event;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_ready = false;
    // Bytes read from the pipe but not yet returned; the last line in it may be incomplete.
    std::string m_buffer;
};

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of zero. Used for state that another thread changes and that raises no report line.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while(!condition()) {
        if(std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Short intervals so a test runs in well under a second per step.
DiscordPresence::Timing fastTiming()
{
    // Values are in milliseconds. Tests that measure one interval raise that one well above the
    // others, so that scheduling delays stay small beside it.
    DiscordPresence::Timing timing;
    timing.connectInterval = 100;
    timing.sendSpacing = 50;
    timing.idleWait = 20;
    timing.handshakePoll = 10;
    return timing;
}

// The socket folder is a fresh temporary folder named by XDG_RUNTIME_DIR, restored afterwards.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        // The text is copied before setenv runs, because the pointer from getenv may not stay
        // valid once the variable is changed.
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if(previous)
            m_previous = previous;
        // Tells an unset variable from one set to an empty text, since m_previous is empty in both
        // cases.
        m_had = previous != nullptr;
        setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    }
    ~RuntimeFolder()
    {
        if(m_had)
            setenv("XDG_RUNTIME_DIR", m_previous.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    // The index starts at 0, so socket(3) is the fourth name, discord-ipc-3.
    std::string socket(int index = 0) const { return m_dir.file("discord-ipc-" + std::to_string(index)); }

private:
    TempDir m_dir;
    std::string m_previous;
    bool m_had = false;
};

class DiscordPresenceTest : public testing::Test {
protected:
    // The server from connect() is a local of the test body and is already gone by now, so a test
    // that looks at how a connection ends has to do so itself.
    void TearDown() override { m_presence.terminate(); }

    // Starts the server and the presence; returns the handshake frame once the default activity has arrived
    // after it.
    std::unique_ptr<PresenceServer> connect(const std::vector<std::string>& options = {},
                                            const DiscordPresence::Timing& timing = fastTiming())
    {
        // The server must be listening before init(), or the first attempt would fail and the
        // handshake would have to wait for the next interval.
        auto server = std::make_unique<PresenceServer>(m_folder.socket(), options);
        EXPECT_TRUE(server->ready());
        m_presence.setApplicationId("4242");
        m_presence.setTiming(timing);
        m_presence.init();
        // The two frames are told apart by order alone: first the handshake, then the default
        // activity. Taking both here means that a test's next "frame" belongs to its own change.
        m_handshake = server->waitFor("frame");
        m_default = server->waitFor("frame");
        EXPECT_TRUE(m_handshake && m_default);
        // The server can report the frames before the flag is seen as set, so the flag is polled.
        EXPECT_TRUE(waitUntil([&] { return m_presence.isConnected(); }));
        return server;
    }

    std::string activity(const std::string& body, int nonce) const
    {
        // The body goes in as finished JSON. The process id is that of the test, which hosts the
        // presence. The nonce counts activity messages from 1, the default one; the handshake
        // carries none.
        return stdext::format("{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":%d,\"activity\":%s},\"nonce\":\"%d\"}",
                              static_cast<int>(getpid()), body, nonce);
    }
    std::string start() const { return std::to_string(m_presence.getStartTime()); }

    // Declared before the presence, so the variable is set before the presence is built and put
    // back after it is destroyed.
    RuntimeFolder m_folder;
    DiscordPresence m_presence;
    std::optional<Event> m_handshake;
    std::optional<Event> m_default;
};

TEST(DiscordPresenceJson, EscapesQuotesBackslashesAndControlBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\games", "C:\\\\games"},
        {std::string("\x08\x09\x0a\x0c\x0d", 5), "\\b\\t\\n\\f\\r"},
        {std::string("\x00\x01\x0b\x1f", 4), "\\u0000\\u0001\\u000b\\u001f"},
        {"\x7f caf\xc3\xa9 \xff", "\x7f caf\xc3\xa9 \xff"},
    };
    for(const auto& [text, escaped] : cases)
        EXPECT_EQ(DiscordPresence::jsonEscape(text), escaped);
}

TEST_F(DiscordPresenceTest, SendsTheHandshakeThenTheDefaultActivity)
{
    const auto server = connect();
    // These are 26 bytes, so the expected header is opcode 0 and length 1a 00 00 00.
    const std::string handshake = "{\"v\":1,\"client_id\":\"4242\"}";
    EXPECT_EQ(m_handshake->header, header(0, handshake.size()));
    EXPECT_EQ(m_handshake->payload, handshake);
    const std::string expected = activity("{\"details\":\"Selecting character\",\"timestamps\":{\"start\":" + start() +
                                              "},\"assets\":{\"large_image\":\"logo_wrenfield\"}}",
                                          1);
    EXPECT_EQ(m_default->header, header(1, expected.size()));
    EXPECT_EQ(m_default->payload, expected);
    EXPECT_EQ(m_default->connection, 1);
}

TEST_F(DiscordPresenceTest, SendsTheActivityByteForByte)
{
    const auto server = connect();
    struct Case {
        // By position: details, state, large image, its hover text, small image, its hover text.
        // Empty details or an empty large image fall back to the default, while the other empty
        // ones are left out.
        std::vector<std::string> strings;
        std::string details;
        std::string state;
        std::string assets;
    };
    const Case cases[] = {
        {{"Exploring", "Level 12"}, "Exploring", ",\"state\":\"Level 12\"", "\"large_image\":\"logo_wrenfield\""},
        // An empty small image leaves out its hover text too.
        {{"Hunting", "Depth 3", "map_cave", "The caves", "", "Sword"},
         "Hunting",
         ",\"state\":\"Depth 3\"",
         "\"large_image\":\"map_cave\",\"large_text\":\"The caves\""},
        // Strings past the sixth are not sent.
        {{"a", "b", "c", "d", "e", "f", "g"},
         "a",
         ",\"state\":\"b\"",
         "\"large_image\":\"c\",\"large_text\":\"d\",\"small_image\":\"e\",\"small_text\":\"f\""},
        {{"", "", "", "", "gem", ""},
         "Selecting character",
         "",
         "\"large_image\":\"logo_wrenfield\",\"small_image\":\"gem\""},
        {{std::string("Say \"hi\"\tnow\x01", 13)},
         "Say \\\"hi\\\"\\tnow\\u0001",
         "",
         "\"large_image\":\"logo_wrenfield\""},
        {{}, "Selecting character", "", "\"large_image\":\"logo_wrenfield\""},
    };
    // Number 1 went to the default activity, so the first case expects 2.
    int nonce = 1;
    for(const Case& c : cases) {
        m_presence.setActivity(c.strings);
        // Taking the frame before the next change keeps the cases apart; two changes inside the
        // send spacing would be merged and the nonces would no longer match.
        const std::optional<Event> frame = server->waitFor("frame");
        ASSERT_TRUE(frame) << c.details;
        const std::string expected =
            activity("{\"details\":\"" + c.details + "\"" + c.state + ",\"timestamps\":{\"start\":" + start() +
                         "},\"assets\":{" + c.assets + "}}",
                     ++nonce);
        EXPECT_EQ(frame->header, header(1, expected.size())) << c.details;
        EXPECT_EQ(frame->payload, expected);
        EXPECT_EQ(frame->connection, 1);
    }
}

TEST_F(DiscordPresenceTest, DisablingClearsThePresenceAndClosesTheSocket)
{
    const auto server = connect();
    m_presence.setActivity({"Exploring"});
    ASSERT_TRUE(server->waitFor("frame"));
    m_presence.setEnabled(false);
    const std::optional<Event> clear = server->waitFor("frame");
    ASSERT_TRUE(clear);
    // A message without an activity clears the presence. It is the third one: the default had
    // nonce 1 and "Exploring" 2.
    const std::string expected =
        stdext::format("{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":%d},\"nonce\":\"3\"}", static_cast<int>(getpid()));
    EXPECT_EQ(clear->header, header(1, expected.size()));
    EXPECT_EQ(clear->payload, expected);
    EXPECT_TRUE(server->waitFor("closed"));
    // The flag drops just after the socket closes.
    EXPECT_TRUE(waitUntil([&] { return !m_presence.isConnected(); }));
    EXPECT_FALSE(m_presence.isEnabled());
    // While disabled nothing connects; enabling again sends the current activity on a new connection.
    m_presence.setActivity({"Resting"});
    // Empty also means no connection attempt was reported, not just no frame. The 300 ms cover
    // about three connect intervals.
    EXPECT_TRUE(server->during(300).empty());
    m_presence.setEnabled(true);
    std::vector<Event> before;
    const std::optional<Event> resent = server->waitFor("frame", 3000, &before);
    ASSERT_TRUE(resent);
    // The server numbers connections from 1, so 2 shows that the old socket was not used again.
    // The new one starts with a handshake, recognised by its first seven characters.
    EXPECT_EQ(resent->connection, 2);
    EXPECT_EQ(resent->payload.substr(0, 7), "{\"v\":1,");
    const std::optional<Event> activityFrame = server->waitFor("frame");
    ASSERT_TRUE(activityFrame);
    EXPECT_NE(activityFrame->payload.find("\"details\":\"Resting\""), std::string::npos) << activityFrame->payload;
}

TEST_F(DiscordPresenceTest, EnablingWhenEnabledSendsNothing)
{
    const auto server = connect();
    m_presence.setEnabled(true);
    EXPECT_TRUE(server->during(300).empty());
    // The same wait does see a real change.
    m_presence.setActivity({"Exploring"});
    const std::vector<Event> events = server->during(300);
    // Exactly one event: the change went out on the existing connection, with no closing or
    // reconnecting around it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].payload.find("Exploring"), std::string::npos);
}

TEST_F(DiscordPresenceTest, SpacesSendsAndMergesChangesMadeInBetween)
{
    DiscordPresence::Timing timing = fastTiming();
    timing.sendSpacing = 400;
    const auto server = connect({}, timing);
    // Lets the 400 ms since the default activity run out, so the next change has no reason to
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    m_presence.setActivity({"first"});
    // The limit of 200 ms is half the spacing, so a frame held back by the spacing would miss it.
    const std::optional<Event> first = server->waitFor("frame", 200);
    ASSERT_TRUE(first) << "the first change goes out at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_presence.setActivity({"second"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // At about 100 and 200 ms after "first", both changes fall inside the 400 ms. One frame is due
    // at about 400 ms, and it has to carry the newer text.
    m_presence.setActivity({"third"});
    std::vector<Event> skipped;
    const std::optional<Event> merged = server->waitFor("frame", 2000, &skipped);
    ASSERT_TRUE(merged);
    EXPECT_TRUE(skipped.empty());
    // The two clocks differ by scheduling only: allow a few milliseconds.
    EXPECT_GE(merged->ms - first->ms, 360);
    EXPECT_NE(merged->payload.find("\"details\":\"third\""), std::string::npos) << merged->payload;
    // Longer than one spacing, so a "second" still waiting to be sent would show up here.
    EXPECT_TRUE(server->during(600).empty());
}

TEST_F(DiscordPresenceTest, TriesOneConnectionPerInterval)
{
    PresenceServer server(m_folder.socket(), {"--hangup"});
    ASSERT_TRUE(server.ready());
    DiscordPresence::Timing timing = fastTiming();
    timing.connectInterval = 300;
    m_presence.setTiming(timing);
    m_presence.init();
    std::vector<int64_t> accepts;
    // At 300 ms apart, 1400 ms have room for attempts at about 0, 300, 600, 900 and 1200. That
    // makes five the upper bound; three leaves room for a slow machine.
    for(const Event& event : server.during(1400))
        if(event.kind == "accept")
            accepts.push_back(event.ms);
    ASSERT_GE(accepts.size(), 3u);
    EXPECT_LE(accepts.size(), 5u);
    // The gap may fall 30 ms short of the interval to allow for scheduling between the two
    // processes.
    for(size_t i = 1; i < accepts.size(); ++i)
        EXPECT_GE(accepts[i] - accepts[i - 1], 270) << i;
    EXPECT_FALSE(m_presence.isConnected());
}

TEST_F(DiscordPresenceTest, FindsTheFirstSocketThatAnswers)
{
    // No socket at all: nothing happens, no matter how often the worker tries.
    m_presence.setTiming(fastTiming());
    m_presence.init();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(m_presence.isConnected());
    // A later chat client on the fourth socket is found at the next attempt.
    PresenceServer server(m_folder.socket(3), {});
    // Sockets 0 to 2 do not exist here, so a frame on this server shows that the search went past
    // them.
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.waitFor("frame"));
    EXPECT_TRUE(waitUntil([&] { return m_presence.isConnected(); }));
}

TEST_F(DiscordPresenceTest, ReadsResponsesUpToTheLimitAndClosesOnLarger)
{
    struct Case {
        int size;
        bool closes;
    };
    // 65536 bytes is the largest response that is accepted; one byte more has to close the
    // connection.
    for(const Case c : {Case{65536, false}, Case{65537, true}}) {
        SCOPED_TRACE(c.size);
        // A presence of its own for each case, so that neither its connection nor its activity
        // carries over from the case before.
        DiscordPresence presence;
        presence.setTiming(fastTiming());
        PresenceServer server(m_folder.socket(), {"--reply", std::to_string(c.size)});
        ASSERT_TRUE(server.ready());
        presence.init();
        ASSERT_TRUE(server.waitFor("replied"));
        // The closing may be reported before or after the new activity is set, so the events of
        // both waits are put together and judged as one list.
        std::vector<Event> events = server.during(300);
        presence.setActivity({"after"});
        const std::vector<Event> more = server.during(300);
        events.insert(events.end(), more.begin(), more.end());
        // Comes after the events are gathered, so the closing it causes is not mistaken for a
        // reaction to the response.
        presence.terminate();
        bool closedFirst = false;
        bool sentOnFirst = false;
        for(const Event& event : events) {
            closedFirst |= event.kind == "closed" && event.connection == 1;
            // After a closed connection the text may still arrive on a second one, so the
            // connection number has to be part of the test.
            sentOnFirst |= event.kind == "frame" && event.connection == 1 &&
                           event.payload.find("\"details\":\"after\"") != std::string::npos;
        }
        EXPECT_EQ(closedFirst, c.closes);
        EXPECT_EQ(sentOnFirst, !c.closes);
    }
}

TEST_F(DiscordPresenceTest, TerminateClosesWithoutALastMessage)
{
    const auto server = connect();
    m_presence.terminate();
    std::vector<Event> skipped;
    // Anything reported before the closing lands in skipped. Its being empty is the difference
    // from disabling, which sends a clearing message first.
    EXPECT_TRUE(server->waitFor("closed", 1000, &skipped));
    EXPECT_TRUE(skipped.empty());
    EXPECT_FALSE(m_presence.isConnected());
}

// The server's presence message and the game's end reach the global presence; Lua switches it.
class DiscordPresenceSessionTest : public GameSessionTest {
protected:
    void TearDown() override
    {
        // g_discord outlives the test. It is stopped first, so that enabling it and resetting the
        // activity do not reach a server.
        g_discord.terminate();
        g_discord.setEnabled(true);
        g_discord.resetActivity();
        GameSessionTest::TearDown();
    }

    static std::string presenceMessage(const std::vector<std::string>& strings)
    {
        // The message type, the number of strings, then each string behind a two-byte length, low
        // byte first: one string "x" gives 47 01 01 00 78.
        std::string body = {'\x47', static_cast<char>(strings.size())};
        for(const std::string& text : strings) {
            body.push_back(static_cast<char>(text.size() & 0xff));
            body.push_back(static_cast<char>(text.size() >> 8));
            body += text;
        }
        return body;
    }

    void parse(const ProtocolGamePtr& protocol, const std::string& body)
    {
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        protocol->parseMessage(message);
        // Checked for streams and replays too: they must read past the strings even though they
        // ignore them, or the messages after them would be misread.
        EXPECT_TRUE(message->eof());
    }
};

TEST_F(DiscordPresenceSessionTest, PresenceFollowsTheMainConnectionOnly)
{
    const std::vector<std::string> own = {"Exploring", "Level 12", "", "", "gem", "Gem"};
    // A value that no row expects, so the first row cannot pass without the message having had an
    // effect.
    g_discord.setActivity({"before"});
    struct Case {
        const char* kind;
        std::vector<std::string> strings;
        std::vector<std::string> expected;
    };
    // The rows build on each other. The stream and the replay must leave what the first main
    // message set, the second main message empties it, and the last stream must not fill it again.
    const Case cases[] = {
        {"main", own, own}, {"stream", {"Watching"}, own}, {"replay", {"Replaying", "x"}, own},
        {"main", {}, {}},   {"stream", {"Watching"}, {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto sessionMap = std::make_shared<Map>();
        const ProtocolGamePtr protocol(new ProtocolGame);
        if(std::string(c.kind) != "main") {
            protocol->setMap(sessionMap.get(), sessionMap);
            // A replay is set up as a stream as well, with the replay mark added on top.
            protocol->setStream(true, 3);
            protocol->setReplay(std::string(c.kind) == "replay");
        }
        m_log.clear();
        parse(protocol, presenceMessage(c.strings));
        EXPECT_EQ(g_discord.getActivity(), c.expected);
        EXPECT_FALSE(logged("exception")) << logText();
        protocol->disconnect();
    }
}

TEST_F(DiscordPresenceSessionTest, TheEndOfAGameResetsTheActivity)
{
    g_discord.setActivity({"Exploring", "Level 12"});
    g_game.processGameEnd();
    EXPECT_TRUE(g_discord.getActivity().empty());
}

TEST_F(DiscordPresenceSessionTest, LuaSwitchesThePresenceOffAndOn)
{
    RuntimeFolder folder;
    PresenceServer server(folder.socket(), {});
    ASSERT_TRUE(server.ready());
    g_discord.setTiming(fastTiming());
    g_discord.init();
    // The handshake and the default activity are taken out first, so the next frame is the answer
    // to the Lua call.
    ASSERT_TRUE(server.waitFor("frame"));
    ASSERT_TRUE(server.waitFor("frame"));
    ASSERT_TRUE(waitUntil([] { return g_discord.isConnected(); }));
    // seen is a Lua global, so the values noted here can still be checked by the second chunk.
    runLuaChunk("seen = {g_discord.isEnabled(), g_discord.isConnected()}\n"
                "g_discord.setEnabled(false)\n");
    const std::optional<Event> clear = server.waitFor("frame");
    ASSERT_TRUE(clear);
    // Compared up to the nonce only, because the global presence may have sent messages in earlier
    // tests.
    const std::string prefix =
        stdext::format("{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":%d},\"nonce\":\"", static_cast<int>(getpid()));
    EXPECT_EQ(clear->payload.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(server.waitFor("closed"));
    ASSERT_TRUE(waitUntil([] { return !g_discord.isConnected(); }));
    runLuaChunk("assert(seen[1] == true and seen[2] == true)\n"
                "assert(g_discord.isEnabled() == false and g_discord.isConnected() == false)\n"
                "g_discord.setEnabled(true)\n"
                "assert(g_discord.isEnabled() == true)\n");
    EXPECT_TRUE(waitUntil([] { return g_discord.isConnected(); }));
}

}
