// One million small server messages (creature health, speed and emblem of creatures the map does not know)
// through the game protocol's dispatcher, beside a hand-written switch that reads the same fields. The
// dispatcher's runs report x_anchor, their time over the switch's; one run has a Lua opcode hook set that
// declines every message.
#include <client/gameluafunctions.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/worldluafunctions.h>

#include <framework/app/application.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

constexpr int Messages = 1000000;
// A frame holds at most about 5 MiB: the million messages come in frames of ten thousand.
constexpr int PerFrame = 10000;
constexpr int Frames = Messages / PerFrame;

// Health (6 bytes), speed (7) and emblem (6) of unknown creatures, ten thousand of them in one frame.
const std::string& frameBody()
{
    static const std::string body = [] {
        std::string bytes;
        for(int i = 0; i < PerFrame; ++i) {
            const uint32_t id = 0x40000000u + static_cast<uint32_t>(i % 1000);
            const char idBytes[4] = {char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
            switch(i % 3) {
            case 0:
                bytes += '\x8c';
                bytes.append(idBytes, 4);
                bytes += char(i % 101);
                break;
            case 1:
                bytes += '\x8f';
                bytes.append(idBytes, 4);
                bytes += char(200);
                bytes += char(1);
                break;
            default:
                bytes += '\x34';
                bytes.append(idBytes, 4);
                bytes += char(i % 4);
            }
        }
        return bytes;
    }();
    return body;
}

double s_anchorSeconds = 0;

void BM_HandWrittenSwitch(benchmark::State& state)
{
    InputMessagePtr message(new InputMessage);
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int frame = 0; frame < Frames; ++frame) {
            message->setBuffer(frameBody());
            while(!message->eof()) {
                switch(message->getU8()) {
                case 0x8c:
                    sum += message->getU32();
                    sum += message->getU8();
                    break;
                case 0x8f:
                    sum += message->getU32();
                    sum += message->getU16();
                    break;
                case 0x34:
                    sum += message->getU32();
                    sum += message->getU8();
                    break;
                default:
                    state.SkipWithError("unexpected opcode");
                    return;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    s_anchorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * Messages);
}

void BM_Dispatcher(benchmark::State& state)
{
    const bool hook = state.range(0) != 0;
    g_lua.init();
    Application::registerLuaFunctions();
    registerGameLuaFunctions();
    // The protocol the hook is set on is one of the world classes Lua holds.
    registerWorldClassLuaFunctions();
    g_game.setProtocolVersion(850);
    const ProtocolGamePtr protocol(new ProtocolGame);
    if(hook) {
        g_lua.pushObject(protocol);
        g_lua.setGlobal("protocol");
        g_lua.runBuffer("protocol.onOpcode = function(p, opcode, msg) return false end", "bench");
    }
    InputMessagePtr message(new InputMessage);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int frame = 0; frame < Frames; ++frame) {
            message->setBuffer(frameBody());
            protocol->parseMessage(message);
            if(!message->eof()) {
                state.SkipWithError("the frame was not read to its end");
                return;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if(s_anchorSeconds > 0)
        state.counters["x_anchor"] = seconds / s_anchorSeconds;
    state.counters["ns_per_message"] = seconds * 1e9 / Messages;
    state.SetItemsProcessed(state.iterations() * Messages);
    protocol->disconnect();
    g_lua.terminate();
}

}

BENCHMARK(BM_HandWrittenSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dispatcher)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
