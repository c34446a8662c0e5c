// A recording file through the replay reader: the header checks, the duration scan, the records and the feed
// of every packet into a replay session's protocol, by a seek to the end, a seek back to the start (the file
// reopened and the world rebuilt) and plain playback for a while. The input is the file as stored, plain or
// gzip-compressed. Things are read against a small catalogue: items 100 ground, 101 border, 102 on-bottom,
// 103 on-top, 119 stackable, the others plain; creatures 1 to 3, effects 1 to 13, missiles 1 to 3.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/client.h>
#include <client/session/game.h>
#include <client/session/streamsession.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "luaboundfunctions.h"

namespace {

std::filesystem::path g_folder;

void loadCatalogue()
{
    g_folder = makeSearchedFolder("recording");
    std::ofstream(g_folder / "things.dat", std::ios::binary) << fixtures::datFile(fixtures::messageCatalogue());
    g_things.init();
    g_things.loadDat("things.dat");
}

}

void setUpTarget()
{
    g_lua.init();
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    loadCatalogue();
    g_game.setProtocolVersion(850);
    for(int feature = 0; feature <= 100; ++feature)
        g_game.setFeature(Krc::GameFeature(feature), false);
    for(const int feature : {1, 2, 3, 35})
        g_game.enableFeature(Krc::GameFeature(feature));
}

namespace {

// Frames of a second of frame time each, until the replay stands still or a bound is reached.
void runFrames(const StreamSessionPtr& session, int frames)
{
    for(int i = 0; i < frames && session->isOpen() && !session->replayIsEnded(); ++i) {
        g_clock.set(g_clock.micros() + 1'000'000);
        g_dispatcher.poll();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    const std::string path = (g_folder / "input.wyr").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const StreamSessionPtr session(new StreamSession(1));
    if(session->openReplay(path)) {
        session->replaySeekTo(session->replayGetDuration());
        runFrames(session, 50);
        session->replaySeekTo(0);
        runFrames(session, 1);
        session->replaySetSpeed(16);
        runFrames(session, 20);
    }
    session->close();
    // What the packets left scheduled runs out an hour later, so that nothing of this input outlives it.
    for(int i = 0; i < 2; ++i) {
        g_clock.set(g_clock.micros() + 3'600'000'000LL);
        g_dispatcher.poll();
    }
    return 0;
}
