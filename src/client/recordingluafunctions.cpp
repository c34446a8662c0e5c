/*
 * Publishes four Game methods to Lua under the g_game name; the generic lambda accepts member
 * pointers of differing signatures and passes the same instance for each.
 */
#include <client/recordingluafunctions.h>

#include <client/session/game.h>

#include <framework/lua/luainterface.h>

void registerRecordingLuaFunctions()
{
    const auto bind = [](const char* name, auto function) {
        g_lua.bindSingletonFunction("g_game", name, function, &g_game);
    };
    bind("setRecordingDownloadTitle", &Game::setRecordingDownloadTitle);
    bind("getRecordingsDir", &Game::getRecordingsDir);
    bind("listLocalRecordings", &Game::listLocalRecordings);
    bind("deleteLocalRecording", &Game::deleteLocalRecording);
}
