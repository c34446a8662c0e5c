#include <framework/core/hangwatchdog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <framework/core/logger.h>
#include <framework/core/scriptwatch.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

HangWatchdog g_hangWatchdog;
ScriptWatch* g_scriptWatch = nullptr;

namespace {

// The watcher asks the stalled thread for its own stack with this signal; the handler only records
// return addresses into a buffer that exists before the signal is sent.
const int CaptureSignal = SIGRTMIN + 1;
constexpr int MaxCapturedFrames = 64;
constexpr int MaxDumpAttempts = 2;
constexpr auto CaptureWait = std::chrono::milliseconds(1000);
// How long a report waits for the running script call to hand over its traceback.
constexpr auto TracebackWait = std::chrono::milliseconds(500);

// Everything the handler and the watcher share is a lock-free atomic: the handler may run on its thread while
// the watcher, having given up waiting, already resets them for the next capture. The count is published
// last, with release order, so a watcher that sees it also sees the frames and the interrupted address.
std::atomic<void*> g_capturedFrames[MaxCapturedFrames];
std::atomic<void*> g_interruptedAt = nullptr;
std::atomic<int> g_capturedFrameCount = -1;
// Set instead of frames when the thread was inside a script: the JIT compiler's machine code has no unwind
// tables the system unwinder can trust, and walking it may abort the process.
std::atomic<bool> g_skippedInScript = false;
static_assert(std::atomic<void*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the capture handler may only use lock-free atomics");

void captureStack(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
#if defined(__x86_64__)
    g_interruptedAt.store(reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]),
                          std::memory_order_relaxed);
#else
    (void)context;
#endif
    if(g_scriptWatch && g_scriptWatch->isRunningScriptHere()) {
        g_skippedInScript.store(true, std::memory_order_relaxed);
        g_capturedFrameCount.store(0, std::memory_order_release);
        errno = savedErrno;
        return;
    }
    void* frames[MaxCapturedFrames];
    const int count = backtrace(frames, MaxCapturedFrames);
    for(int i = 0; i < count; ++i)
        g_capturedFrames[i].store(frames[i], std::memory_order_relaxed);
    g_capturedFrameCount.store(count, std::memory_order_release);
    errno = savedErrno;
}

void installCaptureHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first backtrace call loads the unwinder, which allocates; do that here, not in the handler.
        void* warmUp[1];
        backtrace(warmUp, 1);

        struct sigaction action = {};
        action.sa_sigaction = captureStack;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(CaptureSignal, &action, nullptr);
    });
}

void writeText(int fd, const std::string& text)
{
    std::size_t written = 0;
    while(written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return;
        written += n;
    }
}

// The running script call's own traceback, which it takes at its next step when asked.
void writeScriptCall(int fd)
{
    if(!g_scriptWatch)
        return;
    const int64_t running = g_scriptWatch->runningCallMillis();
    if(running < 0) {
        writeText(fd, "  no Lua call is running\n");
        return;
    }
    const uint64_t taken = g_scriptWatch->tracebackCount();
    g_scriptWatch->requestTraceback(false);
    const auto deadline = std::chrono::steady_clock::now() + TracebackWait;
    while(g_scriptWatch->tracebackCount() == taken && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if(g_scriptWatch->tracebackCount() == taken) {
        writeText(fd, stdext::format("  a Lua call has run for %d ms and did not answer: it runs compiled code that "
                                     "never returns to the interpreter; a second Ctrl-C or SIGTERM ends the client\n",
                                     running));
        return;
    }
    writeText(fd, "  Lua call:\n" + g_scriptWatch->lastTraceback() + "\n");
}

// Writes the given thread's stack, as it records it itself, into the report.
void writeThreadStack(int fd, pthread_t thread)
{
    g_interruptedAt.store(nullptr, std::memory_order_relaxed);
    g_skippedInScript.store(false, std::memory_order_relaxed);
    g_capturedFrameCount.store(-1, std::memory_order_relaxed);
    if(pthread_kill(thread, CaptureSignal) != 0) {
        writeText(fd, "    (not available: the thread could not be signalled)\n");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + CaptureWait;
    int frames = -1;
    while((frames = g_capturedFrameCount.load(std::memory_order_acquire)) < 0 &&
          std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if(frames < 0) {
        writeText(fd, "    (not available: the thread did not answer)\n");
        return;
    }
    if(g_skippedInScript.load(std::memory_order_relaxed)) {
        writeText(fd, stdext::format("    (not walked: the thread runs a Lua call, stopped at %p)\n",
                                     g_interruptedAt.load(std::memory_order_relaxed)));
        return;
    }
    void* captured[MaxCapturedFrames];
    for(int i = 0; i < frames; ++i)
        captured[i] = g_capturedFrames[i].load(std::memory_order_relaxed);
    // The capture starts inside the handler; the thread's own frames begin where the signal interrupted it.
    const void* interruptedAt = g_interruptedAt.load(std::memory_order_relaxed);
    int first = 0;
    while(first < frames && captured[first] != interruptedAt)
        ++first;
    if(first == frames)
        first = 0;
    backtrace_symbols_fd(captured + first, frames - first, fd);
}

}

struct HangWatchdog::Watch {
    std::string stalledName;   // as it appears in the stall lines
    std::string recoveredName; // as it appears in the recovery line
    bool worker;
    uint64_t lastSeen;
    int stallChecks = 0;
    bool dumped = false;
};

HangWatchdog::~HangWatchdog()
{
    // A process that exits with the watcher still running must not meet a joinable std::thread.
    stop();
}

void HangWatchdog::start(const std::string& dumpFolder)
{
    if(m_running)
        return;

    m_dumpFolder = dumpFolder;
    ::mkdir(m_dumpFolder.c_str(), 0755); // only the last level; an existing folder is fine
    m_renderThread = pthread_self();
    installCaptureHandler();

    m_running = true;
    m_thread = std::thread([this] { run(); });
    g_logger.debug(
        stdext::format("HangWatchdog: armed (threshold %ds, dumps to %s)", stallSeconds(m_stallChecks), m_dumpFolder));
}

void HangWatchdog::stop()
{
    if(!m_running)
        return;
    {
        std::lock_guard lock(m_sleepMutex);
        m_running = false;
    }
    m_sleepCondition.notify_all();
    if(m_thread.joinable())
        m_thread.join();
    m_renderThread = {};
}

void HangWatchdog::setTimingForTests(int checkMs, int timeoutMs)
{
    m_checkMs = std::max(1, checkMs);
    m_stallChecks = std::max(1, timeoutMs / m_checkMs);
}

int HangWatchdog::stallSeconds(int stallChecks) const
{
    return static_cast<int>(static_cast<int64_t>(stallChecks) * m_checkMs / 1000);
}

void HangWatchdog::run()
{
    Watch render{m_renderStalledName, m_renderRecoveredName, false, renderHeartbeat.load()};
    Watch worker{m_workerStalledName, m_workerRecoveredName, true, workerHeartbeat.load()};
    bool workerSeen = false;
    int dumpsAttempted = 0;

    while(true) {
        {
            std::unique_lock lock(m_sleepMutex);
            m_sleepCondition.wait_for(lock, std::chrono::milliseconds(m_checkMs), [this] { return !m_running; });
        }
        if(!m_running)
            return;

        checkScriptCall();
        check(render, renderHeartbeat.load(), dumpsAttempted);

        // In single-thread mode nothing beats the worker heartbeat; it counts only once it has moved.
        const uint64_t workerBeat = workerHeartbeat.load();
        if(workerSeen)
            check(worker, workerBeat, dumpsAttempted);
        else if(workerBeat != 0) {
            worker.lastSeen = workerBeat;
            workerSeen = true;
        }
    }
}

void HangWatchdog::check(Watch& watch, uint64_t heartbeat, int& dumpsAttempted)
{
    if(heartbeat != watch.lastSeen) {
        if(watch.dumped)
            g_logger.warning(stdext::format("HangWatchdog: %s recovered after ~%d s stall", watch.recoveredName,
                                            stallSeconds(watch.stallChecks)));
        watch.lastSeen = heartbeat;
        watch.stallChecks = 0;
        watch.dumped = false;
        return;
    }

    ++watch.stallChecks;
    if(watch.stallChecks < m_stallChecks || watch.dumped || dumpsAttempted >= MaxDumpAttempts)
        return;

    const int seconds = stallSeconds(watch.stallChecks);
    char path[260] = {};
    const bool written =
        writeReport(path, sizeof(path), stdext::format("%s, no heartbeat for %d s", watch.stalledName, seconds),
                    watch.worker ? m_workerThread.load() : m_renderThread);
    ++dumpsAttempted;
    watch.dumped = true;
    if(written)
        g_logger.error(stdext::format("HangWatchdog: %s stalled for %d s — minidump written: %s", watch.stalledName,
                                      seconds, path));
    else
        g_logger.error(
            stdext::format("HangWatchdog: %s stalled for %d s — minidump FAILED", watch.stalledName, seconds));
}

void HangWatchdog::checkScriptCall()
{
    const int limit = m_scriptCallLimit.load();
    const int64_t running = g_scriptWatch ? g_scriptWatch->runningCallMillis() : -1;
    if(limit <= 0 || running < limit) {
        m_scriptStopAsked = false;
        return;
    }
    // Asked again at every check: a script may catch the error and go on in the same call.
    g_scriptWatch->requestTraceback(true);
    if(!m_scriptStopAsked)
        g_logger.warning(stdext::format("HangWatchdog: a Lua call has run for %d ms, past the limit of %d ms; "
                                        "stopping it",
                                        running, limit));
    m_scriptStopAsked = true;
}

void HangWatchdog::setThreadNames(const std::string& renderName, const std::string& workerName)
{
    m_renderStalledName = m_renderRecoveredName = renderName;
    m_workerStalledName = m_workerRecoveredName = workerName;
}

void HangWatchdog::adoptWorkerThread()
{
    m_workerThread.store(pthread_self());
}

void HangWatchdog::releaseWorkerThread()
{
    m_workerThread.store({});
}

bool HangWatchdog::writeDump(char* path, size_t size, const std::string& stall)
{
    return writeReport(path, size, stall, m_renderThread);
}

bool HangWatchdog::writeReport(char* path, size_t size, const std::string& stall,
                               std::thread::native_handle_type thread)
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    const std::string fileName =
        stdext::format("%shang_%04d%02d%02d_%02d%02d%02d.dmp", m_dumpFolder, local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if(size > 0) {
        const std::size_t length = std::min(fileName.size(), size - 1);
        fileName.copy(path, length);
        path[length] = '\0';
    }

    // Two reports within one second share a name; the later one replaces the earlier.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if(fd < 0)
        return false;

    writeText(fd, stdext::format("== application hang\n"
                                 "time: %s\n"
                                 "process: %d\n"
                                 "stalled: %s\n"
                                 "render heartbeat: %llu\n"
                                 "worker heartbeat: %llu\n",
                                 stdext::date_time_string(), static_cast<int>(getpid()),
                                 stall.empty() ? std::string("unknown") : stall,
                                 static_cast<unsigned long long>(renderHeartbeat.load()),
                                 static_cast<unsigned long long>(workerHeartbeat.load())));
    writeScriptCall(fd);
    const bool isRenderThread = thread == m_renderThread;
    writeText(fd, stdext::format("  stack of the %s:\n",
                                 isRenderThread ? std::string("application thread") : m_workerStalledName));
    if(thread == std::thread::native_handle_type{})
        writeText(fd, "    (not available: the watchdog is not armed)\n");
    else
        writeThreadStack(fd, thread);
    writeText(fd, "\n");
    return ::close(fd) == 0;
}
