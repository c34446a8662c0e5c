#include <framework/app/application.h>

#include <framework/app/crashhandler.h>
#include <framework/app/lifecycletrace.h>
#include <framework/config/configmanager.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/modules/modulemanager.h>
#include <framework/net/connection.h>
#include <framework/platform/platform.h>

#include <climits>
#include <csignal>
#include <unistd.h>

namespace {
// Set by the signal handler, read by the frame loop. A handler may only touch lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> s_exitSignalPending = false;
// Whether a close request was already posted for a signal; only the application thread reads it.
bool s_signaled = false;

void exitSignalHandler(int signal)
{
    if(signal == SIGINT || signal == SIGTERM)
        s_exitSignalPending.store(true);
}

void setSignalHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
}

Application::Application()
    : m_charset("cp1252"), m_appName("application"), m_appCompactName("app"), m_appVersion("none"), m_running(false),
      m_terminated(false), m_clientRev(0)
{
    m_stopping.store(false);
}

void Application::init(std::vector<std::string>& args)
{
    traceLifecycleStep("Application::init:signals");
    setSignalHandler(SIGTERM, exitSignalHandler);
    setSignalHandler(SIGINT, exitSignalHandler);

    traceLifecycleStep("Application::init:crashHandler");
    installCrashHandler();

    traceLifecycleStep("Application::init:processArgs");
    g_platform.processArgs(args);
    m_startupArgs = args;

    traceLifecycleStep("Application::init:asyncDispatcher");
    g_asyncDispatcher.init();

    m_startupOptions.clear();
    for(size_t i = 1; i < args.size(); ++i)
        m_startupOptions += " " + args[i];

    traceLifecycleStep("Application::init:resources");
    g_resources.init(args.empty() ? std::string() : args[0], args, m_appCompactName);
    // The machine-bound text key depends on the program's compact name.
    g_crypt.setCompactName(m_appCompactName);

    traceLifecycleStep("Application::init:lua");
    g_lua.init();
    // Relative file names are relative to the script that asks for them.
    g_resources.setScriptFolderProvider([] { return g_lua.getCurrentSourcePath(); });
    registerLuaFunctions();
}

void Application::deinit()
{
    traceLifecycleStep("Application::deinit:onTerminate");
    g_lua.callGlobalField("g_app", "onTerminate");

    traceLifecycleStep("Application::deinit:modules");
    g_modules.unloadModules();
    g_modules.clear();

    traceLifecycleStep("Application::deinit:collectGarbage");
    g_lua.collectGarbage();

    traceLifecycleStep("Application::deinit:poll");
    poll();

    traceLifecycleStep("Application::deinit:fileJobs");
    m_fileJobs.stop();

    traceLifecycleStep("Application::deinit:asyncDispatcher");
    g_asyncDispatcher.terminate();

    traceLifecycleStep("Application::deinit:dispatcher");
    g_dispatcher.shutdown();
}

void Application::terminate()
{
    traceLifecycleStep("Application::terminate:connection");
    Connection::terminate();

    traceLifecycleStep("Application::terminate:settings");
    g_configs.save();

    traceLifecycleStep("Application::terminate:resources");
    g_resources.terminate();

    traceLifecycleStep("Application::terminate:lua");
    g_lua.terminate();

    m_terminated = true;

    traceLifecycleStep("Application::terminate:signals");
    setSignalHandler(SIGTERM, SIG_DFL);
    setSignalHandler(SIGINT, SIG_DFL);
}

void Application::poll()
{
    Connection::poll();
    g_dispatcher.poll();
}

void Application::exit()
{
    g_lua.callGlobalField("g_app", "onExit");
    m_stopping.store(true);
}

void Application::close()
{
    // A Lua module that answers true has taken the request over (to ask the player first, say).
    if(g_lua.callGlobalField("g_app", "onClose"))
        return;
    exit();
}

void Application::handleExitSignal()
{
    if(!s_exitSignalPending.exchange(false))
        return;
    if(s_signaled || isStopping() || m_terminated)
        return;
    s_signaled = true;
    g_dispatcher.addEvent([this] { close(); });
}

std::string Application::getOs()
{
    return "linux";
}

std::string Application::getBuildCompiler()
{
    return "gcc 16.1.0";
}

std::string Application::getBuildDate()
{
    return "Oct 25 2026";
}

std::string Application::getBuildRevision()
{
    return "0";
}

std::string Application::getBuildCommit()
{
    return "devel";
}

std::string Application::getBuildType()
{
    return "ReleaseD";
}

std::string Application::getBuildArch()
{
    return "x64";
}

std::string Application::getExecutableName()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // A full buffer may hold a path cut short.
    if(length <= 0 || length >= static_cast<ssize_t>(sizeof(path)))
        return {};
    const std::string fullPath(path, length);
    const size_t separator = fullPath.find_last_of('/');
    return separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
}
