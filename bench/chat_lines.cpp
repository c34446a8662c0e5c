// One hundred thousand chat lines (server message 0xaa, said on a square, with the statement id and level of
// version 850) read by the game protocol and raised
// as g_game.onTalk to a Lua function, beside a hand-written reader that calls the same function with the same
// arguments through lua_pcall. The protocol's run reports x_anchor, its time over the hand-written one.
#include <client/gameluafunctions.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>

#include <framework/app/application.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <lua.hpp>

namespace {

constexpr int Lines = 100000;
constexpr int PerFrame = 10000;
// Must divide evenly: 100000 / 10000 gives 10 frames, and both runs later demand exactly Lines
// calls per iteration.
constexpr int Frames = Lines / PerFrame;

// Builds the bytes on the first call and hands out the same string afterwards, so both benchmarks
// parse identical input.
const std::string& frameBody()
{
    static const std::string body = [] {
        // Low byte first: 9999 (0x270F) goes out as 0F 27.
        const auto u16 = [](std::string& out, int v) {
            out += char(v & 0xFF);
            out += char(v >> 8 & 0xFF);
        };
        std::string bytes;
        for(int i = 0; i < PerFrame; ++i) {
            bytes += '\xaa';
            u16(bytes, i & 0xFFFF); // statement id, two words
            u16(bytes, 0);
            const std::string name = "Speaker" + std::to_string(i % 50);
            u16(bytes, static_cast<int>(name.size()));
            bytes += name;
            u16(bytes, 1 + i % 200); // level
            // The mode byte, followed by the square: x from 100 to 109, y 200, z 7.
            bytes += '\x01';
            u16(bytes, 100 + i % 10);
            u16(bytes, 200);
            bytes += '\x07';
            const std::string text = "hello there " + std::to_string(i);
            u16(bytes, static_cast<int>(text.size()));
            bytes += text;
        }
        return bytes;
    }();
    return body;
}

// Running this chunk also sets the count back to zero, so each set-up starts counting afresh.
constexpr const char* Listener = "heard = 0 g_game.onTalk = function(name, level, mode, text, channel, pos, extra) "
                                 "heard = heard + 1 end";

// The listener goes in last because its chunk assigns a field of g_game, which has to exist in Lua
// by then. The protocol version has to match the layout frameBody writes.
void setUpLua()
{
    g_lua.init();
    Application::registerLuaFunctions();
    registerGameLuaFunctions();
    g_game.setProtocolVersion(850);
    g_lua.runBuffer(Listener, "bench");
}

int heard()
{
    g_lua.getGlobal("heard");
    const int count = g_lua.popInteger();
    return count;
}

// Wall-clock seconds per iteration, left by BM_HandWrittenPcall for BM_ProtocolTalk; zero means
// the anchor has not run in this process.
double s_anchorSeconds = 0;

void BM_HandWrittenPcall(benchmark::State& state)
{
    setUpLua();
    lua_State* L = g_lua.getLuaState();
    InputMessagePtr message(new InputMessage);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int frame = 0; frame < Frames; ++frame) {
            message->setBuffer(frameBody());
            while(!message->eof()) {
                // These reads mirror the order and widths frameBody writes; changing one side
                // alone shifts every later field.
                message->getU8();
                message->getU32();
                const std::string name = message->getString();
                const int level = message->getU16();
                const int mode = message->getU8();
                const int x = message->getU16();
                const int y = message->getU16();
                const int z = message->getU8();
                const std::string text = message->getString();
                lua_getglobal(L, "g_game");
                // g_game stays on the stack beneath the function and its seven arguments, so it
                // needs a pop of its own after the call.
                lua_getfield(L, -1, "onTalk");
                lua_pushlstring(L, name.data(), name.size());
                lua_pushinteger(L, level);
                lua_pushinteger(L, mode);
                lua_pushlstring(L, text.data(), text.size());
                lua_pushinteger(L, 0);
                lua_createtable(L, 0, 3);
                lua_pushinteger(L, x);
                lua_setfield(L, -2, "x");
                lua_pushinteger(L, y);
                lua_setfield(L, -2, "y");
                lua_pushinteger(L, z);
                lua_setfield(L, -2, "z");
                lua_pushlstring(L, "", 0);
                // On success the function and arguments are gone and nothing is returned; on
                // failure one error value takes their place and is dropped here. A listener that
                // fails before counting still shows up in the heard() check.
                if(lua_pcall(L, 7, 0, 0) != 0)
                    lua_pop(L, 1);
                lua_pop(L, 1);
            }
        }
    }
    s_anchorSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    if(heard() != Lines * static_cast<int>(state.iterations()))
        state.SkipWithError("the listener missed lines");
    state.SetItemsProcessed(state.iterations() * Lines);
    g_lua.terminate();
}

void BM_ProtocolTalk(benchmark::State& state)
{
    setUpLua();
    const ProtocolGamePtr protocol(new ProtocolGame);
    InputMessagePtr message(new InputMessage);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        for(int frame = 0; frame < Frames; ++frame) {
            message->setBuffer(frameBody());
            protocol->parseMessage(message);
            // Bytes left over would mean the protocol did not consume the lines as frameBody laid
            // them out, so the timing would be worthless.
            if(!message->eof()) {
                state.SkipWithError("the frame was not read to its end");
                return;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if(heard() != Lines * static_cast<int>(state.iterations()))
        state.SkipWithError("the listener missed lines");
    // When a filter runs this benchmark alone there is no anchor time, so the counter is left out
    // instead of dividing by zero.
    if(s_anchorSeconds > 0)
        state.counters["x_anchor"] = seconds / s_anchorSeconds;
    state.SetItemsProcessed(state.iterations() * Lines);
    protocol->disconnect();
    g_lua.terminate();
}

}

// Registered first because benchmarks run in registration order by default, and the protocol's run
// needs the anchor's time.
BENCHMARK(BM_HandWrittenPcall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtocolTalk)->Unit(benchmark::kMillisecond);
