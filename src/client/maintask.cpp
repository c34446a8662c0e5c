/*
 * Brings the application up in order: framework, work directory, client, start script, then the
 * frame loop, which holds this thread until it ends.
 */
#include <client/maintask.h>

#include <client/client.h>
#include <framework/app/graphicalapplication.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>

void mainTask(std::vector<std::string> args)
{
    g_app.setName("Wrenfield Client");
    g_app.setCompactName("wynclient");
    g_app.setVersion("12.0.4.3");

    // Comes back with the arguments as UTF-8.
    g_app.init(args);

    traceLifecycleStep("mainTask:discoverWorkDir");
    // init.lua marks the directory, which must be found before the script is run by its bare name.
    if(!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    g_client.init(args);

    traceLifecycleStep("mainTask:init.lua");
    if(!g_lua.safeRunScript("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");

    g_app.run();
    g_app.deinit();
    // The client is terminated between the two halves of the framework's shutdown.
    g_client.terminate();
    g_app.terminate();
}
