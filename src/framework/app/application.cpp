#include <framework/app/application.h>

#include <framework/app/crashhandler.h>
#include <framework/app/lifecycletrace.h>
#include <framework/config/configmanager.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luaerrorlog.h>
#include <framework/lua/luainterface.h>
#include <framework/modules/modulemanager.h>
#include <framework/net/connection.h>
#include <framework/platform/platform.h>
#include <framework/util/stdext/format.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

namespace {
// What became of the first SIGINT/SIGTERM. Written by the signal handler and the logic thread; a handler may
// only touch lock-free atomics.
enum ExitSignal { NoExitSignal, ExitSignalNoted, ExitSignalPosted, ExitSignalAnswered };
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<int> s_exitSignal = NoExitSignal;
// Set once the application has begun to shut down, however it was asked to.
std::atomic<bool> s_shutdownPending = false;
// The signal that asks for the process to end at once, handed to the thread that ends it.
std::atomic<int> s_forceExitSignal = 0;
sem_t s_forceExit;
// Claimed by whoever saves the settings at the end: the shut-down or the forced exit, never both at once.
std::atomic<bool> s_settingsSaveClaimed = false;
// What the forced exit gives the settings to reach the disk.
constexpr auto ForcedSaveWait = std::chrono::seconds(2);

// A second signal while the first is still unanswered (the logic thread is stuck) or while the shut-down runs
// ends the process: nothing else would. A signal after a module took the close request over starts nothing.
void exitSignalHandler(int signal)
{
    if(signal != SIGINT && signal != SIGTERM)
        return;
    int state = NoExitSignal;
    if(s_exitSignal.compare_exchange_strong(state, ExitSignalNoted) && !s_shutdownPending.load())
        return;
    if(state == ExitSignalAnswered && !s_shutdownPending.load())
        return;
    int none = 0;
    if(s_forceExitSignal.compare_exchange_strong(none, signal))
        sem_post(&s_forceExit);
}

// Runs on a thread of its own, as the handler may do nothing of this: saves what the shut-down would have saved,
// within a bound (the stuck thread may hold what the save needs), and ends the process.
void forceExitWhenAsked()
{
    while(sem_wait(&s_forceExit) != 0)
        ;
    const int signal = s_forceExitSignal.load();
    g_logger.error(stdext::format("%s again while the client was still shutting down or stuck; ending the process now",
                                  sigabbrev_np(signal) ? stdext::format("SIG%s", sigabbrev_np(signal)) : "signal"));
    if(!s_settingsSaveClaimed.exchange(true)) {
        auto saved = std::make_shared<std::atomic<bool>>(false);
        std::thread([saved] {
            g_configs.save();
            saved->store(true);
        }).detach();
        const auto deadline = std::chrono::steady_clock::now() + ForcedSaveWait;
        while(!saved->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if(!saved->load())
            g_logger.error("the settings could not be saved in time");
    }
    std::fflush(nullptr);
    ::_exit(128 + signal);
}

void startForceExitThread()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&s_forceExit, 0, 0);
        std::thread(forceExitWhenAsked).detach();
    });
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
    startForceExitThread();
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
    if(!s_settingsSaveClaimed.exchange(true))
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
    g_luaErrorLog.flush();
}

void Application::exit()
{
    s_shutdownPending.store(true);
    g_lua.callGlobalField("g_app", "onExit");
    m_stopping.store(true);
}

void Application::close()
{
    // A Lua module that answers true has taken the request over (to ask the player first, say).
    const bool takenOver = g_lua.callGlobalField("g_app", "onClose");
    if(!takenOver)
        exit();
    int posted = ExitSignalPosted;
    s_exitSignal.compare_exchange_strong(posted, ExitSignalAnswered);
}

void Application::handleExitSignal()
{
    int noted = ExitSignalNoted;
    if(!s_exitSignal.compare_exchange_strong(noted, ExitSignalPosted))
        return;
    if(isStopping() || m_terminated)
        return;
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
