// One frame of the widest aware range (255 × 255 squares on 8 floors, 520,200 squares) and a map description
// whose first n squares each hold one speech-text record, beside the same frame with a plain item on those
// squares instead: both frames have the same size and clean the same squares. The text runs report x_anchor,
// their time over the item run of the same n, and ms_per_frame. Each run parses the frame over and over, so
// the texts of the previous description are on the map when the next one arrives.
#include "itemcatalogue.h"

#include <client/gameluafunctions.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int Range = 255;
constexpr int Floors = 8;
constexpr int Squares = Range * Range * Floors;
constexpr int PlainItem = 100;
constexpr int SpeechTextCode = 96;

void u8(std::string& bytes, int value)
{
    bytes += static_cast<char>(value);
}

void u16(std::string& bytes, int value)
{
    u8(bytes, value & 0xFF);
    u8(bytes, value >> 8 & 0xFF);
}

// 0x33 widening the aware range, then 0x64 at (1000, 1000, 7): n squares with one record each (7 bytes and the
// end marker), the rest empty, 256 squares to a marker.
std::string frame(int records, bool texts)
{
    std::string bytes;
    u8(bytes, 0x33);
    u8(bytes, Range);
    u8(bytes, Range);
    u8(bytes, 0x64);
    u16(bytes, 1000);
    u16(bytes, 1000);
    u8(bytes, 7);
    for(int i = 0; i < records; ++i) {
        if(texts) {
            u16(bytes, SpeechTextCode);
            u8(bytes, 1);
            u16(bytes, 0);
            u16(bytes, 0);
        } else {
            u16(bytes, PlainItem);
            u8(bytes, 0);
            u16(bytes, 0);
            u8(bytes, 0);
            u8(bytes, 0);
        }
        u16(bytes, 0xFF00);
    }
    for(int left = Squares - records; left > 0; left -= 256)
        u16(bytes, 0xFFFF);
    return bytes;
}

std::map<std::int64_t, double> s_anchorSeconds;

void BM_Description(benchmark::State& state, bool texts)
{
    static const bool loaded = loadItemCatalogue({std::string()});
    if(!loaded) {
        state.SkipWithError("the catalogue did not load");
        return;
    }
    const int records = static_cast<int>(state.range(0));
    g_lua.init();
    Application::registerLuaFunctions();
    registerGameLuaFunctions();
    g_game.setProtocolVersionForTests(850);
    const ProtocolGamePtr protocol(new ProtocolGame);
    const std::string bytes = frame(records, texts);
    InputMessagePtr message(new InputMessage);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        message->setBuffer(bytes);
        protocol->parseMessage(message);
        g_dispatcher.poll();
        if(!message->eof()) {
            state.SkipWithError("the frame was not read to its end");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if(!texts)
        s_anchorSeconds[records] = seconds;
    else if(s_anchorSeconds.count(records))
        state.counters["x_anchor"] = seconds / s_anchorSeconds[records];
    state.counters["ms_per_frame"] = seconds * 1e3;
    const std::size_t held = g_map.getStaticTexts().size();
    if(texts ? held != static_cast<std::size_t>(records) : held != 0)
        state.SkipWithError("the map does not hold one text per record");
    protocol->disconnect();
    g_map.clean();
    g_dispatcher.poll();
    g_lua.terminate();
}

void BM_DescriptionWithItems(benchmark::State& state)
{
    BM_Description(state, false);
}

void BM_DescriptionWithTexts(benchmark::State& state)
{
    BM_Description(state, true);
}

}

BENCHMARK(BM_DescriptionWithItems)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionWithTexts)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
