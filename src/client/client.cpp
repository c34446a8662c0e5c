#include <client/client.h>

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/effectsruntime/shadermanager.h>
#include <client/mapview/minimap.h>
#include <client/session/discordpresence.h>
#include <client/session/game.h>
#include <client/watchstreamoptions.h>
#include <client/world/creaturemanager.h>
#include <client/world/map.h>

#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/atlas.h>
#include <framework/platform/platform.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

Client g_client;

void Client::init(std::vector<std::string>& args)
{
    traceLifecycleStep("Client::init:runningMark");
    takeRunningMark();
    traceLifecycleStep("Client::init:devModeLog");
    resetDevModeLog();
    traceLifecycleStep("Client::init:watchStream");
    m_watchStream = WatchStreamOptions::parse(args).value_or(WatchStreamOptions{});
    traceLifecycleStep("Client::init:lua");
    registerLuaFunctions();

    traceLifecycleStep("Client::init:map");
    g_map.init();
    traceLifecycleStep("Client::init:minimap");
    g_minimap.init();
    traceLifecycleStep("Client::init:game");
    g_game.init();
    traceLifecycleStep("Client::init:shaders");
    g_shaders.init();
    traceLifecycleStep("Client::init:atlas");
    // Without a device (headless) nothing draws, so there is no atlas either.
    if(!g_app.isHeadless())
        g_atlas.init();
    traceLifecycleStep("Client::init:things");
    g_things.init();
    traceLifecycleStep("Client::init:discord");
    g_discord.init();
}

void Client::terminate()
{
    traceLifecycleStep("Client::terminate:runningMark");
    if(m_runningMarkFd >= 0) {
        flock(m_runningMarkFd, LOCK_UN);
        close(m_runningMarkFd);
        m_runningMarkFd = -1;
    }

    traceLifecycleStep("Client::terminate:discord");
    g_discord.terminate();
    traceLifecycleStep("Client::terminate:creatures");
    g_creatures.terminate();
    traceLifecycleStep("Client::terminate:game");
    g_game.terminate();
    traceLifecycleStep("Client::terminate:map");
    g_map.terminate();
    traceLifecycleStep("Client::terminate:minimap");
    g_minimap.terminate();
    traceLifecycleStep("Client::terminate:things");
    g_things.terminate();
    // The recoloured sheets are keyed by the appearances just released and are GPU objects: they go now,
    // while the graphics layer still runs, not at process exit.
    g_creatureRecolor.clear();
    traceLifecycleStep("Client::terminate:sprites");
    g_sprites.terminate();
    traceLifecycleStep("Client::terminate:shaders");
    g_shaders.terminate();
    traceLifecycleStep("Client::terminate:atlas");
    g_atlas.terminate();
}

std::string Client::getRunningMarkPath()
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtimeDir && *runtimeDir ? std::string(runtimeDir) + "/" : g_platform.getTempPath();
    return folder + "YIHYezrpg_Uxjhlfn_w5";
}

void Client::takeRunningMark()
{
    // Other programs only test the mark; a client that finds it held (another client runs)
    // starts all the same, keeping the file open without the lock.
    m_runningMarkFd = open(getRunningMarkPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if(m_runningMarkFd >= 0)
        flock(m_runningMarkFd, LOCK_EX | LOCK_NB);
}

void Client::resetDevModeLog()
{
    // A developer's log file starts empty on every run. The client never makes one: it writes nothing into the
    // work directory unless a script names a log file there (g_logger.setLogFile).
    if(!g_resources.isDevMode())
        return;
    // An absent file, or one that cannot be written, is left as it is.
    std::error_code ignored;
    std::filesystem::resize_file(g_resources.getWorkDir() + "wynclient.log", 0, ignored);
}
