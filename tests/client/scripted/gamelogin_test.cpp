/*
 * Logs the client in to a scripted game server over the loopback address, directly or through a
 * proxy, and checks the resulting Lua callbacks, the game state and the server's own verdict. A
 * login only starts in loginTo(); it advances while pumpUntil() runs, so a test waits for a state
 * before it checks it. At the end server.finish() gives the outcome that
 * ScriptedGameServer::clean() judges. g_game, g_map and g_lua are shared by the tests, so settings
 * changed in them are put back where later tests depend on them.
 */
#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"

#include <client/world/creature.h>

#include <framework/core/resourcemanager.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using LoginTest = GameSessionTest;

// The callbacks of an accepted login, in order. Tests append what follows with plus() and compare
// the whole list, so a surplus or repeated callback fails too.
const std::vector<std::string> OnlineCalls = {"onLogin", "onPendingGame", "onEnterGame", "onGameStart"};

// Takes the first list by value, so OnlineCalls stays as it is.
std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

void loginTo(int port, bool useProxy = false, int proxyPort = 0)
{
    // Returns before the login has finished. The proxy address is passed in either case; useProxy
    // decides whether it matters.
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", port, "Knight", useProxy, "127.0.0.1",
                      static_cast<uint16_t>(proxyPort));
}

bool lightIs(int intensity, int color)
{
    // The tests use the light as a marker: the server sends a given pair of values, and seeing
    // them on the map shows that this message was applied.
    return g_map.getLight().intensity == intensity && g_map.getLight().color == color;
}

// A creature whose death fails with an exception from outside the engine's own family.
class FailingCreature : public Creature {
public:
    // Runs while a server message is being handled, so the exception has to be caught by the
    // message handling itself.
    void onDeath() override { throw std::runtime_error("injected failure"); }
};

// Challenge, the login packet (checked field by field at the server), login, pending game, enter game and the
// fight modes; a compressed frame while online; then the logout that the server answers by closing.
void playWholeSession(LoginTest& test, const std::string& reportPath, int port, bool useProxy = false,
                      int proxyPort = 0)
{
    loginTo(port, useProxy, proxyPort);
    EXPECT_TRUE(g_game.isLogging());
    // A failed ASSERT leaves this function but not the calling test, which still goes on to finish
    // the server.
    ASSERT_TRUE(test.pumpUntil([] { return g_game.isOnline(); })) << test.logText();
    EXPECT_EQ(test.calls(), OnlineCalls);
    ASSERT_TRUE(g_game.getLocalPlayer());
    EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x10000001u);
    EXPECT_FALSE(g_game.getLocalPlayer()->isPending());
    EXPECT_TRUE(g_game.canReportBugs());
    EXPECT_EQ(g_game.getCharacterName(), "Knight");
    EXPECT_EQ(g_map.getAwareRange().left, 8);
    EXPECT_EQ(g_map.getAwareRange().top, 6);

    // Waiting for these values before logging out makes sure that the later frame was read as
    // well, not just the login.
    ASSERT_TRUE(test.pumpUntil([] { return lightIs(7, 0xd7); })) << test.logText();
    g_game.safeLogout();
    // A safe logout is a request. The connection stays until the server closes it, so the end has
    // to be waited for.
    ASSERT_TRUE(test.pumpUntil([] { return !g_game.getProtocolGame(); })) << test.logText();
    EXPECT_EQ(test.calls(), plus(OnlineCalls, {"onGameEnd"}));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_TRUE(g_game.getCharacterName().empty());
    (void)reportPath;
}

TEST_F(LoginTest, LogsInPlaysAndLogsOutAgainstTheScriptedServer)
{
    TempDir dir;
    ScriptedGameServer server("login", dir.file("report.txt"));
    // Port 0 means that the server did not start.
    ASSERT_NE(server.port(), 0);
    playWholeSession(*this, dir.file("report.txt"), server.port());
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

TEST_F(LoginTest, CompactMapFileNamesTheSessionsWorld)
{
    TempDir dir;
    // A guard object, so the resource manager is also ended when an ASSERT leaves the test early.
    // It is declared after the folder and thus destroyed before the folder goes.
    struct Resources {
        Resources() { g_resources.init(""); }
        ~Resources() { g_resources.terminate(); }
    } resources;
    ASSERT_TRUE(g_resources.setWriteDir_v2(dir.path()));
    ScriptedGameServer server("login", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    g_map.saveKrcm("session.krcm");
    std::ifstream file(dir.file("session.krcm"), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Signature, start of the tiles, version, reserved word, description, appearance signature and protocol
    // version take 28 bytes; the world's name follows and the tiles start after it.
    const std::string world = std::string("\x09\x00", 2) + "Testworld";
    // Gives an empty text for a position past the end, where substr would throw; a file that is
    // too short then fails the comparison instead.
    const auto at = [&saved](std::size_t position, std::size_t size) {
        return position < saved.size() ? saved.substr(position, size) : std::string();
    };
    EXPECT_EQ(at(28, world.size()), world);
    // The name takes 2 length bytes and 9 letters, so the tiles start at 28 + 11 = 39, which is 27
    // 00 with the low byte first.
    EXPECT_EQ(at(4, 2), std::string("\x27\x00", 2));

    // The session is played to its end, because the server's verdict covers the whole script.
    ASSERT_TRUE(pumpUntil([] { return lightIs(7, 0xd7); })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// The creature-drawing switches set from a script reach the session, and the script reads them back where it
// has a getter.
TEST_F(LoginTest, CreatureDrawingSwitchesRoundTripFromLua)
{
    // The sizes are kept in the global game object and are put back after the loop.
    const int medalSize = g_game.getMedalSize();
    const int medalsPerRow = g_game.getMedalsPerRow();
    // Each switch is set to true and then to false, so one that ignored its setter would fail one
    // of the two rows. The rows with 2 and 0 check the lower limits: the size is stored as 4 and
    // the count per row as 1.
    const struct {
        const char* setter;
        const char* value;
        const char* luaGetter;
        // A plain function pointer is enough, as the lambdas capture nothing; switches are turned
        // into 0 or 1 so that one type fits all rows.
        int (*stored)();
        int expected;
    } cases[] = {
        {"setUseFixedHealthbarPosition", "true", nullptr, [] { return int(g_game.isUsingFixedHealthbarPosition()); },
         1},
        {"setUseFixedHealthbarPosition", "false", nullptr, [] { return int(g_game.isUsingFixedHealthbarPosition()); },
         0},
        {"setDrawCreatureBBox", "true", nullptr, [] { return int(g_game.isDrawingCreatureBBox()); }, 1},
        {"setDrawCreatureBBox", "false", nullptr, [] { return int(g_game.isDrawingCreatureBBox()); }, 0},
        {"setUseSpriteCorrection", "true", nullptr, [] { return int(g_game.isUsingSpriteCorrection()); }, 1},
        {"setUseSpriteCorrection", "false", nullptr, [] { return int(g_game.isUsingSpriteCorrection()); }, 0},
        {"set_name_styles_disabled", "true", "is_name_styles_disabled",
         [] { return int(g_game.isNameStylesDisabled()); }, 1},
        {"set_name_styles_disabled", "false", "is_name_styles_disabled",
         [] { return int(g_game.isNameStylesDisabled()); }, 0},
        {"set_custom_colors_disabled", "true", "is_custom_colors_disabled",
         [] { return int(g_game.isCustomColorsDisabled()); }, 1},
        {"set_custom_colors_disabled", "false", "is_custom_colors_disabled",
         [] { return int(g_game.isCustomColorsDisabled()); }, 0},
        {"setMedalSize", "24", "getMedalSize", [] { return g_game.getMedalSize(); }, 24},
        {"setMedalSize", "2", "getMedalSize", [] { return g_game.getMedalSize(); }, 4},
        {"setMedalsPerRow", "7", "getMedalsPerRow", [] { return g_game.getMedalsPerRow(); }, 7},
        {"setMedalsPerRow", "0", "getMedalsPerRow", [] { return g_game.getMedalsPerRow(); }, 1},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setter) + "(" + c.value + ")");
        runLuaChunk(stdext::format("g_game.%s(%s)", c.setter, c.value));
        EXPECT_EQ(c.stored(), c.expected);
        if(c.luaGetter) {
            // Switches come back as booleans, sizes as numbers.
            const bool isSwitch = std::string(c.value) == "true" || std::string(c.value) == "false";
            const std::string text = isSwitch ? (c.expected ? "true" : "false") : std::to_string(c.expected);
            runLuaChunk(stdext::format("result = tostring(g_game.%s())", c.luaGetter));
            // Puts the global on the Lua stack; popString() takes it off again, which leaves the
            // stack as it was.
            g_lua.getGlobal("result");
            EXPECT_EQ(g_lua.popString(), text);
        }
    }
    g_game.setMedalSize(medalSize);
    g_game.setMedalsPerRow(medalsPerRow);
}

TEST_F(LoginTest, LoginErrorReachesLuaAndEndsQuietly)
{
    TempDir dir;
    ScriptedGameServer server("login_error", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    // The server closing afterwards is the end of a refused login, not a connection error.
    EXPECT_EQ(calls(), std::vector<std::string>{"onLoginError Wrong password"});
}

TEST_F(LoginTest, FirstFrameOfAWrongLengthIsDroppedAndReadingGoesOn)
{
    TempDir dir;
    ScriptedGameServer server("wrong_first_length", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    // The error text comes from a later frame, so its arrival shows that reading went on after the
    // dropped one.
    EXPECT_EQ(calls(), std::vector<std::string>{"onLoginError after a bad first frame"});
    EXPECT_TRUE(logged("invalid message size")) << logText();
}

// Failures of the main connection while online drop the session and start reconnecting; the messages before
// a failure in the same frame keep their effect.
TEST_F(LoginTest, FailuresWhileOnlineTearDownAndReconnect)
{
    // In the expected log lines a previous opcode of -1 means that the failing message was the
    // first one handled, while 130 names one that was handled before it.
    const struct {
        const char* scenario;
        const char* logLine;
    } cases[] = {
        {"short_frame", "(2 bytes unread, last opcode is 140, prev opcode is -1): InputMessage eof reached"},
        {"unknown_opcode", "(1 bytes unread, last opcode is 19, prev opcode is 130): unhandled opcode 19"},
        // Nothing of a refused frame is applied, and the connection would never be read again.
        {"bad_checksum", "got a network message with invalid checksum"},
        // The server's last message kills a creature whose death throws.
        {"injected_failure", "(0 bytes unread, last opcode is 140, prev opcode is 130): injected failure"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        TempDir dir;
        // All cases share one fixture, so callbacks and log lines of the previous case have to go
        // first.
        clearCalls();
        m_log.clear();
        ScriptedGameServer server(c.scenario, dir.file("report.txt"));
        loginTo(server.port());
        ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
        const bool injected = std::string(c.scenario) == "injected_failure";
        if(injected) {
            // Lua sees the creature when its health changes.
            g_lua.registerClass<FailingCreature, Creature>();
            // The creature is on the map before the ping goes out. Its fixed id is what the
            // server's message refers to and what the removal below uses.
            CreaturePtr creature(new FailingCreature);
            creature->setId(0x40000001);
            g_map.addCreature(creature);
            g_game.getProtocolGame()->sendPing();
        }
        ASSERT_TRUE(pumpUntil([] { return !g_game.isOnline(); })) << logText();
        settle();
        EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
        // The session ends before reconnecting is announced, and no connection error is reported
        // to Lua in between.
        EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd", "onReconnecting 1 3"}));
        EXPECT_TRUE(logged(c.logLine)) << logText();
        // These are the two cases whose log names a previous opcode: the light set by that earlier
        // message must survive the failure after it.
        if(std::string(c.scenario) == "unknown_opcode" || injected) {
            EXPECT_TRUE(lightIs(9, 0x0b));
        }
        if(std::string(c.scenario) == "bad_checksum") {
            // The refused frame carried the light 1, 2; finding it on the map would mean that its
            // content was used despite the checksum.
            EXPECT_FALSE(lightIs(1, 2));
        }
        g_map.removeCreatureById(0x40000001);
        // Stops the reconnecting that the failure started, so that it cannot mix with the next
        // case's login.
        g_game.cancelLogin();
    }
}

// A forced logout closes the connection at once; the logout request queued just before still reaches the
// server, coalescing delay or not.
TEST_F(LoginTest, ForcedLogoutSendsTheLogoutBeforeClosing)
{
    TempDir dir;
    ScriptedGameServer server("force_logout", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    g_game.forceLogout();
    // Checked without pumping: unlike a safe logout, a forced one drops the protocol object before
    // the call returns.
    EXPECT_FALSE(g_game.getProtocolGame());
    settle();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd"}));
    // A logout the player asked for must not be followed by a reconnect, unlike the failures
    // above.
    EXPECT_FALSE(g_game.canReconnect());
}

// The login window is told why the login ended.
TEST_F(LoginTest, FailureWhileLoggingInDisconnectsWithoutReconnecting)
{
    TempDir dir;
    ScriptedGameServer server("failure_offline", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    settle();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    // One callback and none of the login ones: the failure comes before the game counts as
    // entered. The last 0 is the callback's second argument.
    EXPECT_EQ(calls(),
              std::vector<std::string>{
                  "onConnectionError The server sent a message that could not be read: unhandled opcode 19 0"});
    EXPECT_EQ(g_game.getReconnectAttempts(), 0);
    EXPECT_TRUE(logged("unhandled opcode 19")) << logText();
}

// A proxy of the system's own (tinyproxy) with credentials of its own, on ports of its own.
class Tinyproxy {
public:
    // Waits up to 200 times 10 ms, about two seconds, for the proxy to accept. It gives no error
    // when that fails, so the tests check accepts() themselves.
    Tinyproxy(const TempDir& dir, int serverPort)
    {
        m_port = freePort();
        // ConnectPort limits tunnels to the given port, and BasicAuth makes the proxy refuse
        // requests without exactly these credentials.
        dir.write("tinyproxy.conf", stdext::format("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\n"
                                                   "Allow 127.0.0.1\nBasicAuth proxyuser proxypass\n"
                                                   "ConnectPort %d\nLogFile \"%s\"\nLogLevel Info\n",
                                                   m_port, serverPort, dir.file("tinyproxy.log")));
        const std::string config = dir.file("tinyproxy.conf");
        m_pid = fork();
        if(m_pid == 0) {
            // With -d tinyproxy stays in the foreground, so m_pid is the proxy itself and the
            // signal in the destructor reaches it.
            execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit skips the exit handlers and
            // buffers copied from the test process, which must not run a second time in the child.
            _exit(127);
        }
        // Ready once it accepts.
        for(int i = 0; i < 200 && !accepts(); ++i)
            usleep(10000);
    }
    ~Tinyproxy()
    {
        // A failed fork leaves -1 here, which kill would take as a signal to every process it can
        // reach.
        if(m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    // Tests by making a real connection and closing it at once, so it shows up at the proxy as a
    // client without a request.
    bool accepts() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        return ok;
    }

private:
    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port field is still zero, so the system picks an unused port; getsockname then tells
        // which one.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    int m_port = 0;
    pid_t m_pid = -1;
};

// A proxy that only records the tunnel request, grants it and then says nothing.
class RecordingProxy {
public:
    RecordingProxy()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 1);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last: the socket is already listening, the port is known, and every member is
        // initialised, including the mutex declared after the thread.
        m_thread = std::thread([this] { serve(); });
    }
    ~RecordingProxy()
    {
        // Ends a wait for a client that never came.
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        if(m_client >= 0)
            close(m_client);
    }
    int port() const { return m_port; }
    bool answered() const { return m_answered; }
    std::string request()
    {
        // The request is written by the proxy's thread and read by the test's thread.
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_request;
    }

private:
    void serve()
    {
        m_client = accept(m_listener, nullptr, nullptr);
        if(m_client < 0)
            return;
        // Limits each wait for data to ten seconds; otherwise a client that connects and stays
        // silent would block the join in the destructor.
        const timeval timeout{10, 0};
        setsockopt(m_client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::string received;
        char buffer[512];
        // The request may arrive in pieces; the empty line that closes its headers marks the end.
        // After a timeout or a closed connection, whatever came is kept.
        while(received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(m_client, buffer, sizeof(buffer), 0);
            if(got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_request = received;
        }
        const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
        // MSG_NOSIGNAL makes a connection the client has already closed an ordinary error; the
        // default signal would end the whole test program.
        send(m_client, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Set after the request is stored, so a test that has seen answered() as true reads the
        // complete request.
        m_answered = true;
    }

    int m_listener = -1;
    int m_client = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_request;
    std::atomic<bool> m_answered{false};
};

TEST_F(LoginTest, TunnelRequestCarriesOnlyTheProxysOwnCredentials)
{
    const struct {
        const char* user;
        const char* password;
        // The complete header line that is expected, or null when no such header may appear.
        const char* authorization;
    } cases[] = {
        {"", "", nullptr},
        {"user", "pass", "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.user);
        RecordingProxy proxy;
        g_game.setProxyCredentials(c.user, c.password);
        // No game server is needed on this port: it appears in the tunnel request, and the proxy
        // grants that without connecting anywhere.
        loginTo(7171, true, proxy.port());
        ASSERT_TRUE(pumpUntil([&proxy] { return proxy.answered(); })) << logText();
        settle();
        g_game.cancelLogin();
        const std::string request = proxy.request();
        // rfind with position 0 can match at the very start alone, so this tests how the request
        // begins.
        EXPECT_EQ(request.rfind("CONNECT 127.0.0.1:7171 HTTP/1.1\r\n", 0), 0u) << request;
        // Header names may be written in either case, so the searches that must find nothing run
        // on a lowercase copy.
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const std::size_t header = lower.find("proxy-authorization");
        if(c.authorization) {
            EXPECT_NE(request.find(c.authorization), std::string::npos) << request;
            // Starts just behind the first match, so a second header of the same name would be
            // found.
            EXPECT_EQ(lower.find("proxy-authorization", header + 1), std::string::npos) << request;
        } else {
            EXPECT_EQ(header, std::string::npos) << request;
        }
        // The game account and password ("tester:secret") stay between the client and the game server.
        EXPECT_EQ(request.find("dGVzdGVyOnNlY3JldA"), std::string::npos) << request;
        EXPECT_EQ(lower.find("secret"), std::string::npos) << request;
        EXPECT_EQ(lower.find("tester"), std::string::npos) << request;
    }
    // The credentials belong to the global game object and would otherwise go along with later
    // logins through a proxy.
    g_game.setProxyCredentials("", "");
}

bool haveTinyproxy()
{
    // The shell's exit status is 0 when it finds the program on the search path.
    return system("command -v tinyproxy >/dev/null 2>&1") == 0;
}

TEST_F(LoginTest, LogsInThroughAProxyWithItsOwnCredentials)
{
    if(!haveTinyproxy())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/packages.txt)";
    TempDir dir;
    ScriptedGameServer server("login", dir.file("report.txt"));
    Tinyproxy proxy(dir, server.port());
    ASSERT_TRUE(proxy.accepts());
    g_game.setProxyCredentials("proxyuser", "proxypass");
    // The same steps as in the direct login, so the tunnel must not change anything that the game
    // or the server sees.
    playWholeSession(*this, dir.file("report.txt"), server.port(), true, proxy.port());
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

TEST_F(LoginTest, ProxyRefusingTheCredentialsReachesLua)
{
    if(!haveTinyproxy())
        GTEST_SKIP() << "tinyproxy is not installed (scripts/packages.txt)";
    TempDir dir;
    // The tunnel is allowed to port 9, the port the login asks for, so the refusal comes from the
    // credentials and not from the port rule. Nothing has to listen there.
    Tinyproxy proxy(dir, 9);
    ASSERT_TRUE(proxy.accepts());
    // The game account's password must not open the proxy.
    g_game.setProxyCredentials("tester", "secret");
    loginTo(9, true, proxy.port());
    ASSERT_TRUE(pumpUntil([] { return !calls().empty(); })) << logText();
    ASSERT_EQ(calls().size(), 1u);
    // tinyproxy answers 401 where other proxies say 407.
    EXPECT_EQ(calls()[0].rfind("onProxyError 40", 0), 0u) << calls()[0];
    g_game.setProxyCredentials("", "");
}

}
