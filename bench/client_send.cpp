// One million client messages built by the game protocol's builders and framed by send (throttle off; XTEA,
// Adler-32 checksum, 4-byte sizes), beside a hand-written encoder that writes the same frames into one buffer
// with the same cipher and the same checksum function. The protocol's runs report x_anchor, their time over the
// encoder's, and x_anchor_cpu, the same in processor time. Before the first timed run the protocol sends one
// round of every message to a peer on 127.0.0.1, and what arrives there must equal the encoder's bytes.
#include "framework/net/loopbackpeer.h"

#include <client/gameluafunctions.h>
#include <client/protocol/proto.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>

#include <framework/app/application.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/net/xtea.h>
#include <framework/util/stdext/math.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int Messages = 1000000;
// Walks, turns, stop, ping, a path, a move, a look, an attack, a chat line and an equip, in turn.
constexpr int Kinds = 10;

const xtea::Key Key = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
const std::vector<Krc::Direction> Path = {Krc::East, Krc::East, Krc::South, Krc::West, Krc::NorthWest};
const Position From(32000, 31000, 7);
const Position To(32001, 31002, 6);
const std::string Line = "hello there, how are you";

void setUpGame()
{
    g_lua.init();
    Application::registerLuaFunctions();
    registerGameLuaFunctions();
    g_game.setProtocolVersion(850);
}

ProtocolGamePtr newProtocol()
{
    const ProtocolGamePtr protocol(new ProtocolGame);
    protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    protocol->enableXteaEncryption();
    protocol->enableChecksum();
    protocol->disableThrottle();
    return protocol;
}

void sendThroughBuilders(ProtocolGame& protocol, int i)
{
    switch(i % Kinds) {
    case 0:
        protocol.sendWalkNorth();
        break;
    case 1:
        protocol.sendWalkEast();
        break;
    case 2:
        protocol.sendTurnSouth();
        break;
    case 3:
        protocol.sendStop();
        break;
    case 4:
        protocol.sendPing();
        break;
    case 5:
        protocol.sendAutoWalk(Path);
        break;
    case 6:
        protocol.sendMove(From, 3031, 1, To, static_cast<uint16_t>(i));
        break;
    case 7:
        protocol.sendLook(To, 1987, 2);
        break;
    case 8:
        protocol.sendAttack(0x10000000u + static_cast<uint32_t>(i % 1000), static_cast<uint32_t>(i));
        break;
    default:
        protocol.sendTalk(Krc::MessageSay, 0, "", Line);
    }
}

// The hand-written encoder: every frame written straight into the buffer at pos, which it returns advanced.
class Encoder {
public:
    explicit Encoder(int sayMode) : m_sayMode(static_cast<uint8_t>(sayMode)) {}

    std::size_t frame(uint8_t* out, int i) const
    {
        // Outer size (4), checksum (4), then the ciphered part: inner size (4), body, zero padding.
        uint8_t* const inner = out + 8;
        uint8_t* p = inner + 4;
        switch(i % Kinds) {
        case 0:
            *p++ = 0x65;
            break;
        case 1:
            *p++ = 0x66;
            break;
        case 2:
            *p++ = 0x71;
            break;
        case 3:
            *p++ = 0x69;
            break;
        case 4:
            *p++ = 0x1d;
            break;
        case 5:
            *p++ = 0x64;
            *p++ = 5;
            for(const uint8_t code : {1, 1, 7, 5, 4})
                *p++ = code;
            break;
        case 6:
            *p++ = 0x78;
            p = position(p, From);
            p = u16(p, 3031);
            *p++ = 1;
            p = position(p, To);
            p = u16(p, static_cast<uint16_t>(i));
            break;
        case 7:
            *p++ = 0x8c;
            p = position(p, To);
            p = u16(p, 1987);
            *p++ = 2;
            break;
        case 8:
            *p++ = 0xa1;
            p = u32(p, 0x10000000u + static_cast<uint32_t>(i % 1000));
            p = u32(p, static_cast<uint32_t>(i));
            break;
        default:
            *p++ = 0x96;
            *p++ = m_sayMode;
            p = u16(p, static_cast<uint16_t>(Line.size()));
            std::memcpy(p, Line.data(), Line.size());
            p += Line.size();
        }
        u32(inner, static_cast<uint32_t>(p - inner - 4));
        std::size_t ciphered = static_cast<std::size_t>(p - inner);
        while(ciphered % 8 != 0) {
            *p++ = 0;
            ++ciphered;
        }
        xtea::encrypt(inner, ciphered, Key);
        u32(out + 4, stdext::adler32(inner, ciphered));
        u32(out, static_cast<uint32_t>(ciphered + 4));
        return ciphered + 8;
    }

private:
    static uint8_t* u16(uint8_t* p, uint16_t v)
    {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        return p + 2;
    }
    static uint8_t* u32(uint8_t* p, uint32_t v)
    {
        for(int k = 0; k < 4; ++k)
            p[k] = static_cast<uint8_t>(v >> (8 * k));
        return p + 4;
    }
    static uint8_t* position(uint8_t* p, const Position& pos)
    {
        p = u16(p, static_cast<uint16_t>(pos.x));
        p = u16(p, static_cast<uint16_t>(pos.y));
        *p++ = static_cast<uint8_t>(pos.z);
        return p;
    }

    uint8_t m_sayMode;
};

int sayMode()
{
    return Proto::translateMessageModeToServer(Krc::MessageSay);
}

// Both frame writers produce the same bytes: one round of each message kind (twice, so the counters differ)
// sent by the protocol over a real connection and read at the far end. An empty string when they agree.
std::string compareOnce()
{
    const Encoder encoder(sayMode());
    std::string expected;
    std::vector<uint8_t> scratch(1024);
    for(int i = 0; i < 2 * Kinds; ++i) {
        const std::size_t size = encoder.frame(scratch.data(), i);
        expected.append(reinterpret_cast<const char*>(scratch.data()), size);
    }

    LoopbackPeer peer;
    std::string received;
    peer.run([&](LoopbackPeer& p) {
        p.accept();
        received = p.readExactly(expected.size());
    });
    const ConnectionPtr connection(new Connection);
    connection->connect("127.0.0.1", peer.port(), [] {});
    if(!pollNetworkUntil([&] { return connection->isConnected(); }))
        return "no connection to the peer";
    const ProtocolGamePtr protocol = newProtocol();
    protocol->setConnection(connection);
    for(int i = 0; i < 2 * Kinds; ++i)
        sendThroughBuilders(*protocol, i);
    pollNetworkUntil([&] { return peer.done(); });
    try {
        peer.join();
    } catch(const std::exception& e) {
        return e.what();
    }
    protocol->disconnect();
    Connection::poll();
    return received == expected ? std::string() : "the protocol's frames differ from the encoder's";
}

double s_anchorSeconds = 0;
double s_anchorCpuSeconds = 0;

// The calling thread's processor time: on a busy machine the wall clock also counts other programs.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_HandWrittenEncoder(benchmark::State& state)
{
    const Encoder encoder(sayMode());
    std::vector<uint8_t> buffer(1024);
    uint64_t sum = 0;
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int i = 0; i < Messages; ++i) {
            const std::size_t size = encoder.frame(buffer.data(), i);
            sum += size + buffer[size - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    s_anchorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    s_anchorCpuSeconds = (threadCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * Messages);
}

void BM_BuildersThroughSend(benchmark::State& state)
{
    setUpGame();
    if(const std::string problem = compareOnce(); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        g_lua.terminate();
        return;
    }
    const ProtocolGamePtr protocol = newProtocol();
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int i = 0; i < Messages; ++i)
            sendThroughBuilders(*protocol, i);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    const double cpuSeconds = (threadCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
    if(s_anchorSeconds > 0)
        state.counters["x_anchor"] = seconds / s_anchorSeconds;
    if(s_anchorCpuSeconds > 0)
        state.counters["x_anchor_cpu"] = cpuSeconds / s_anchorCpuSeconds;
    state.counters["ns_per_message"] = seconds * 1e9 / Messages;
    state.SetItemsProcessed(state.iterations() * Messages);
    protocol->disconnect();
    g_lua.terminate();
}

}

BENCHMARK(BM_HandWrittenEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildersThroughSend)->Unit(benchmark::kMillisecond);
