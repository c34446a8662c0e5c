#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
using namespace std::chrono_literals;

// A TCP port nobody listens on right now: the system picks it for a socket that is closed again at once.
int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    const bool bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(socket);
    return bound ? ntohs(address.sin_port) : 0;
}

// The script (networklua_test.lua) drives a listener, framed protocols, the plain-text client and messages
// inside the program; its report lists what each side saw, in the order the conversation fixes.
TEST(NetworkLuaTest, ScriptTalksToItselfOverLoopback)
{
    TempDir work;
    std::filesystem::copy_file(std::filesystem::path(KORIN_CLIENT_TEST_DIR) / "networklua_test.lua",
                               work.file("init.lua"));
    work.write("dev.mode", "korin developer");
    const int port = freePort();
    ASSERT_NE(port, 0);
    work.write("port.txt", std::to_string(port));

    KorinProcess client(work.path());
    const std::optional<int> status = client.waitForExit(60s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status) << out;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;

    // Frame sizes: the big body is 3 + 2 + 4 + 8 + 2 * (2 + 40000) = 80021 bytes; with XTEA a 4-byte inner
    // size and padding to 80032, and the checksum in front: 80036.
    const std::vector<std::string> expected = {
        "rsa 64 true true 1 17",
        "rsa wrong size false",
        "rsa short true",
        "eof 1 2 3 true true",
        "short string true 0",
        "nil object true",
        "server true true true",
        "too large true 0",
        "client sent plain 0",
        "accepted Success 0 127.0.0.1",
        "server read plain true",
        "client read plain PLAIN 5001 true true",
        "client sent checksum 0",
        "server read checksum true",
        "client read checksum CHECKSUM 8001 true true",
        "client sent xtea 0",
        "server read xtea true",
        "client read xtea XTEA 4001 true true",
        "client sent big 0",
        "server read big true",
        "client read big BIG 3001 true true pieces 80036/80036 true",
        "server read bye true",
        "client error End of file 2",
        "raw frame hello",
        "http read true 9",
        "http error End of file 2",
        "server closed false true",
        "accept after close Operation canceled 125",
        "late connect Connection refused 111",
    };
    EXPECT_EQ(lines(work.read("report.txt")), expected) << out;
    EXPECT_NE(out.find("Failed to initialize server: invalid port 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to initialize server: invalid port 65536"), std::string::npos) << out;
}

}
