// The bundled work directory started with the watch-stream options: its modules log in to the named caster's
// stream as a spectator (the scripted game server checks the login) and the map view follows the caster.
#include "client/harness/gamesessiontest.h"
#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The public half of the scripted server's key, as the work directory's modules read it.
std::string serverKey()
{
    std::ifstream in(std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/gameserver_key.txt");
    std::string line;
    std::string key;
    while(std::getline(in, line))
        if(line.rfind("n=", 0) == 0 || line.rfind("e=", 0) == 0)
            key += line + "\n";
    return key;
}

class WatchStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(KORIN_WORKDIR, m_work, fs::copy_options::recursive);
        fs::create_directory(m_write);
    }

    std::string output() const { return m_root.read("work/out.txt"); }

    TempDir m_root;
    const fs::path m_work = m_root.file("work");
    const fs::path m_write = m_root.file("write");
};

TEST_F(WatchStreamTest, TheBundledModulesLogInToTheStreamAsASpectator)
{
    m_root.write("work/serverkey.txt", serverKey());
    ScriptedGameServer server("watched_stream", m_root.file("report.txt"));
    ASSERT_GT(server.port(), 0);
    KorinProcess client(m_work.string(), {"--write-dir=" + m_write.string(), "--keep-running", "--watch-stream=Caster",
                                          "--stream-host=127.0.0.1", "--stream-port=" + std::to_string(server.port()),
                                          "--stream-token=tok-watch"});
    ASSERT_TRUE(waitFor([this] { return contains(output(), "[game] the map view shows Caster at 10"); }, 30s))
        << output();
    client.signal(SIGTERM);
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = output();
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;

    // The server saw a spectator's login: account "10", the token as password, the caster as character; and the
    // client left when it ended.
    const std::vector<std::string> report = server.finish();
    EXPECT_TRUE(ScriptedGameServer::clean(report));
    for(const char* check : {"ok account", "ok password", "ok character", "ok client closed the connection"})
        EXPECT_NE(std::find(report.begin(), report.end(), check), report.end()) << check;

    for(const char* line :
        {"[watch-stream] args parsed: caster=Caster host=127.0.0.1", "token=(present)",
         "[game] logging in to the stream of Caster at 127.0.0.1:", " as a spectator",
         "[game] watching the stream of Caster as a spectator; map view follows Caster", "[game] stopped"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    // Not the recording, and no log line holds the token.
    EXPECT_FALSE(contains(out, "[replay]")) << out;
    EXPECT_FALSE(contains(out, "tok-watch")) << out;
    EXPECT_FALSE(contains(out, "ERROR")) << out;
}

// A port on 127.0.0.1 that nothing listens on: one the system handed out and took back.
int closedPort()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    close(listener);
    return ntohs(address.sin_port);
}

// A stream that cannot be reached: the log names the host and port tried, and the recording plays instead (the
// screen's notice is checked by the screenshot test).
TEST_F(WatchStreamTest, AnUnreachableStreamIsNamedAndTheRecordingPlays)
{
    m_root.write("work/serverkey.txt", serverKey());
    const std::string port = std::to_string(closedPort());
    KorinProcess client(m_work.string(), {"--write-dir=" + m_write.string(), "--watch-stream=Caster",
                                          "--stream-host=127.0.0.1", "--stream-port=" + port});
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = output();
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    for(const std::string& line :
        {"[reconnect] processConnectionError: wasOnline=0 host=127.0.0.1:" + port + " ",
         "ERROR: [game] the stream of Caster at 127.0.0.1:" + port + " cannot be reached: ",
         std::string("[game] map view bound to replay session 1"), std::string("[game] the map view shows Wren at ")})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
}

// Without the stream server's key the stream cannot be logged in to: the recording plays instead.
TEST_F(WatchStreamTest, WithoutTheServerKeyTheRecordingPlays)
{
    KorinProcess client(m_work.string(), {"--write-dir=" + m_write.string(), "--watch-stream=Caster",
                                          "--stream-host=127.0.0.1", "--stream-port=7171"});
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = output();
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(contains(out, "[game] no stream server key in /serverkey.txt: the stream of Caster cannot be watched; "
                              "playing the recording instead"))
        << out;
    EXPECT_TRUE(contains(out, "[game] map view bound to replay session 1")) << out;
}

}
