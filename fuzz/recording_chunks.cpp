// Sequences of recording chunks through the game protocol into a recordings folder of a temporary work
// folder. An input is a list of records: a kind byte, a little-endian u16 length and that many bytes.
//   kind % 5 == 0: one frame body on the main protocol, the chunk opcode 0xdb followed by the record's bytes
//                  (more messages may follow the chunk in the same body);
//   kind % 5 == 1: the same on a stream session's protocol;
//   kind % 5 == 2: a title from Lua: the first four bytes the recording id (zero-padded), the rest the title;
//   kind % 5 == 3: Lua deletes the recording named by the record's bytes;
//   kind % 5 == 4: the frame clock moves on by the first byte times 10 ms, and the recordings are listed.
// At the end the connection counts as lost. Whatever the bytes, nothing may be created, changed or removed
// outside the recordings folder: the run aborts when a file appears or goes missing there.
#include "searchedfolder.h"

#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "luaboundfunctions.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;
fs::path g_work;
fs::path g_recordings;
// Files outside the recordings folder with their contents: they must stay exactly so.
std::map<fs::path, std::string> g_outside;

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool insideRecordings(const fs::path& path)
{
    const fs::path relative = path.lexically_relative(g_recordings);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Everything under the temporary root is the recordings folder, what lies inside it, the folders on the way
// to it, or a file that was there before the run.
void checkNothingOutside()
{
    std::size_t found = 0;
    for(const auto& entry : fs::recursive_directory_iterator(g_root)) {
        const fs::path& path = entry.path();
        if(path == g_work || path == g_recordings || insideRecordings(path))
            continue;
        const auto known = g_outside.find(path);
        if(known == g_outside.end() || !entry.is_regular_file() || contents(path) != known->second) {
            std::fprintf(stderr, "recording_chunks: '%s' changed outside the recordings folder\n", path.c_str());
            std::abort();
        }
        ++found;
    }
    if(found != g_outside.size()) {
        std::fprintf(stderr, "recording_chunks: a file outside the recordings folder was removed\n");
        std::abort();
    }
}

void plant(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    g_outside[path] = text;
}

}

void setUpTarget()
{
    g_lua.init();
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    g_root = makeSearchedFolder("recording_chunks");
    g_work = g_root / "work";
    g_recordings = g_work / "recordings";
    fs::create_directories(g_work);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(g_root, ignored);
    });
    g_resources.setWriteDir_v2(g_work.string());
    // Names the download and the deletion build, planted where they must never be touched.
    plant(g_root / "7.wyr", "root");
    plant(g_work / "7.wyr", "work");
    plant(g_work / "7.wyr.part", "work part");
    plant(g_work / "outside.wyr", "outside");
    // Handlers that act on the downloads while they report.
    g_lua.runBuffer(R"(
      g_game.onRecordingDownloadProgress = function(id, received, total)
        if received % 7 == 3 then g_game.setRecordingDownloadTitle(id, '../../' .. received) end
      end
      g_game.onRecordingDownloaded = function(id, path)
        g_game.deleteLocalRecording(path)
        if id % 2 == 0 then g_game.deleteLocalRecording(path:match('[^/]*$')) end
        g_game.listLocalRecordings()
      end
      g_game.onRecordingDownloadFailed = function(id, reason) end
    )",
                    "recording_chunks");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    // A fresh session: no titles or download of an earlier input.
    g_game = Game();
    g_game.setProtocolVersion(850);
    // The session is taken as started: no chunk opens the game.
    g_game.enableFeature(Krc::GameFeature(35));
    g_clock.set(0);
    const ProtocolGamePtr main(new ProtocolGame);
    main->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    const auto sessionMap = std::make_shared<Map>();
    const ProtocolGamePtr session(new ProtocolGame);
    session->setMap(sessionMap.get(), sessionMap);
    session->setStream(true, 1);
    session->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));

    size_t pos = 0;
    while(pos + 3 <= size) {
        const uint8_t kind = data[pos];
        const size_t length = std::min<size_t>(data[pos + 1] | data[pos + 2] << 8, size - pos - 3);
        const std::string bytes(reinterpret_cast<const char*>(data + pos + 3), length);
        pos += 3 + length;
        switch(kind % 5) {
        case 0:
        case 1: {
            InputMessagePtr message(new InputMessage);
            message->setBuffer("\xdb" + bytes);
            (kind % 5 == 0 ? main : session)->parseMessage(message);
            break;
        }
        case 2: {
            uint32_t id = 0;
            std::memcpy(&id, bytes.data(), std::min<size_t>(4, bytes.size()));
            g_game.setRecordingDownloadTitle(id, bytes.size() > 4 ? bytes.substr(4) : std::string());
            break;
        }
        case 3:
            g_game.deleteLocalRecording(bytes);
            break;
        default:
            g_clock.set(g_clock.micros() + (bytes.empty() ? 0 : uint8_t(bytes[0])) * 10'000);
            g_game.listLocalRecordings();
            break;
        }
        g_dispatcher.poll();
    }
    g_game.processDisconnect();
    main->disconnect();
    session->disconnect();
    g_dispatcher.poll();
    checkNothingOutside();
    // Each input starts from an empty folder.
    std::error_code ignored;
    fs::remove_all(g_recordings, ignored);
    return 0;
}
