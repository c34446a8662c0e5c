#include <client/client.h>

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effects/shadermanager.h>
#include <client/mapview/minimap.h>
#include <client/session/discordpresence.h>
#include <client/session/game.h>
#include <client/world/creaturemanager.h>

#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/graphics/atlas.h>
#include <framework/platform/platform.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Client g_client;

void Client::init(std::vector<std::string>&)
{
    traceLifecycleStep("Client::init:runningMark");
    // Other programs only test the mark; a client that finds it held (another client runs)
    // starts all the same, keeping the file open without the lock.
    m_runningMarkFd = open(getRunningMarkPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if(m_runningMarkFd >= 0)
        flock(m_runningMarkFd, LOCK_EX | LOCK_NB);
    registerLuaFunctions();
    g_minimap.init();
    g_game.init();
    g_discord.init();
    g_shaders.init();
    // Without a device (headless) nothing draws, so there is no atlas either.
    if(!g_app.isHeadless())
        g_atlas.init();
    g_things.init();
}

void Client::terminate()
{
    g_discord.terminate();
    g_creatures.terminate();
    g_minimap.terminate();
    g_game.terminate();
    g_things.terminate();
    g_sprites.terminate();
    g_shaders.terminate();
    g_atlas.terminate();
    traceLifecycleStep("Client::terminate:runningMark");
    if(m_runningMarkFd < 0)
        return;
    flock(m_runningMarkFd, LOCK_UN);
    close(m_runningMarkFd);
    m_runningMarkFd = -1;
}

std::string Client::getRunningMarkPath()
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtimeDir && *runtimeDir ? std::string(runtimeDir) + "/" : g_platform.getTempPath();
    return folder + "YIHYezrpg_Uxjhlfn_w5";
}
