/*
 * Records a fatal signal or an uncaught C++ exception in a report file and then lets the process
 * die. installCrashHandler() opens the file, formats the build text and registers two entry
 * points, which share g_crash. faultHandler() serves the signals and writes piecewise through
 * FaultWriter from prepared data, then raises the signal again. terminateHandler() serves uncaught
 * exceptions in ordinary context, so it may build strings, log, look up source lines and show a
 * message before it aborts. uninstallCrashHandler() puts the earlier handlers and stack back, and
 * a report file still empty at that point is deleted.
 */
#include <framework/app/crashhandler.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <boost/stacktrace.hpp>

#include <framework/app/graphicalapplication.h>
#include <framework/core/logger.h>
#include <framework/platform/platform.h>
#include <framework/platform/platformwindow.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

namespace {

// faultHandler() spells this name out in its closing message, so a change here must be made there
// too.
constexpr const char* ReportFile = "crashreport.log";
constexpr int MaxFrames = 62;

// The fault path runs in a signal handler: it may only call async-signal-safe functions, so everything
// it needs (file, build lines, time-zone offset, stack memory) is prepared when the handler is installed.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t FaultSignalCount = std::size(FaultSignals);

// Maps a signal and its si_code to readable text. A row with code -1 matches whatever is left for
// its signal, so it must stand after that signal's specific rows: placed before BUS_ADRALN, the
// general SIGBUS row would hide it.
struct SignalName {
    int signal;
    int code; // -1: any code
    const char* name;
};

// Checked in order; the first row that matches names the fault.
constexpr SignalName SignalNames[] = {
    {SIGSEGV, -1, "Access violation"},
    {SIGBUS, BUS_ADRALN, "Datatype misalignment"},
    {SIGBUS, -1, "In page error"},
    {SIGFPE, FPE_INTDIV, "Integer divide by zero"},
    {SIGFPE, FPE_INTOVF, "Integer overflow"},
    {SIGFPE, FPE_FLTDIV, "Float divide by zero"},
    {SIGFPE, FPE_FLTOVF, "Float overflow"},
    {SIGFPE, FPE_FLTUND, "Float underflow"},
    {SIGFPE, FPE_FLTRES, "Float inexact result"},
    {SIGFPE, FPE_FLTINV, "Float invalid operation"},
    {SIGFPE, FPE_FLTSUB, "Array bounds exceeded"},
    {SIGILL, ILL_PRVOPC, "Privileged instruction"},
    {SIGILL, ILL_PRVREG, "Privileged instruction"},
    {SIGILL, -1, "Illegal instruction"},
    {SIGABRT, -1, "Abort"},
};

// A fault this close to the stack pointer is the stack running out.
constexpr uintptr_t StackOverflowReach = 64 * 1024;

// What the installer prepares and the handlers use. On the first install the fields faultHandler()
// reads are filled before the signals are registered, so even an immediate fault finds them ready.
struct CrashState {
    // A run that did not crash leaves no empty report behind.
    ~CrashState() { closeReport(); }

    // Closes the report and deletes it only when its size is known to be zero. The file is opened
    // for appending, so one holding reports from earlier runs has a size above zero and stays, as
    // does one whose fstat() fails.
    void closeReport()
    {
        if(reportFd < 0)
            return;
        struct stat info = {};
        if(::fstat(reportFd, &info) == 0 && info.st_size == 0)
            ::unlink(reportPath.c_str());
        ::close(reportFd);
        // Marks the file as closed, so a second call, such as the destructor's after an uninstall,
        // does nothing.
        reportFd = -1;
    }

    bool installed = false;
    int reportFd = -1;
    std::string reportPath;
    void* alternateStack = nullptr;
    std::string buildLines;
    long utcOffsetSeconds = 0;
    // Entry i belongs to FaultSignals[i]; install and uninstall walk both arrays with the same
    // index.
    struct sigaction previousActions[FaultSignalCount] = {};
    stack_t previousStack = {};
    std::terminate_handler originalTerminateHandler = nullptr;
};

CrashState g_crash;
std::atomic<bool> g_terminateInProgress = false;
constexpr std::size_t AlternateStackSize = 128 * 1024;
// Static storage, so the captured addresses take no room on the alternate stack.
void* g_faultFrames[MaxFrames];

// Writes to the report file (when open) and to standard error, using write() only.
class FaultWriter {
public:
    explicit FaultWriter(int reportFd) : m_reportFd(reportFd) {}

    FaultWriter& operator<<(std::string_view text)
    {
        if(m_reportFd >= 0)
            writeAll(m_reportFd, text);
        writeAll(STDERR_FILENO, text);
        return *this;
    }

    // Fills the buffer from its end, as division yields the last digit first: 5 with minDigits 2
    // gives '5', then '0', and prints "05". The loop runs at least once, so zero prints "0". The
    // 24 bytes hold a 64-bit value in base 10 (20 digits) or base 16 (16 digits); minDigits must
    // not exceed 24, and a smaller base such as 2 would not fit.
    void number(uint64_t value, unsigned base = 10, int minDigits = 1)
    {
        char digits[24];
        int length = 0;
        do {
            digits[sizeof(digits) - 1 - length++] = "0123456789abcdef"[value % base];
            value /= base;
        } while(value != 0 || length < minDigits);
        *this << std::string_view(digits + sizeof(digits) - length, length);
    }

    void address(uintptr_t value)
    {
        *this << "0x";
        number(value, 16, 16);
    }

    // backtrace_symbols_fd() writes straight to the descriptor, whereas backtrace_symbols() would
    // allocate its result, which the fault path must avoid.
    void frame(void* address)
    {
        if(m_reportFd >= 0)
            backtrace_symbols_fd(&address, 1, m_reportFd);
        backtrace_symbols_fd(&address, 1, STDERR_FILENO);
    }

    // True when the file is open and no text write to it has failed. Trouble on standard error
    // does not count.
    bool savedReport() const { return m_reportFd >= 0 && !m_failed; }

private:
    // write() may accept only part of the text, so the loop continues with the remainder and
    // retries when a signal interrupts it. Any other error, or a write of zero bytes, gives up at
    // once so that a crashing process cannot spin here.
    void writeAll(int fd, std::string_view text)
    {
        while(!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if(written < 0 && errno == EINTR)
                continue;
            if(written <= 0) {
                m_failed = m_failed || fd == m_reportFd;
                return;
            }
            text.remove_prefix(written);
        }
    }

    int m_reportFd;
    bool m_failed = false;
};

const char* signalName(int signal, int code)
{
    for(const SignalName& row : SignalNames) {
        if(row.signal == signal && (row.code == -1 || row.code == code))
            return row.name;
    }
    // Reached by a SIGFPE whose code has no row, for example one sent by another process, because
    // SIGFPE has no row for any code.
    return "Unknown exception";
}

// Local time as "Dec 05 2026 14:27:26", from the offset taken at install time (no time-zone lookup here).
void writeCrashDate(FaultWriter& out)
{
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int64_t local = static_cast<int64_t>(::time(nullptr)) + g_crash.utcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t secondOfDay = local % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. For local =
    // -3600, day 0 and second -3600 become day -1 and second 82800, which is 23:00 on the day
    // before.
    if(secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For 1 January 1970, days is 719468, giving era 4, dayOfEra 135080, yearOfEra 369 and
    // dayOfYear 306. Then shiftedMonth is 10, day is 1 and month is 1. January and February belong
    // to the next calendar year, hence 369 + 1600 + 1 = 1970.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    out << Months[month - 1] << " ";
    out.number(day, 10, 2);
    out << " ";
    out.number(year, 10, 4);
    out << " ";
    out.number(secondOfDay / 3600, 10, 2);
    out << ":";
    out.number(secondOfDay / 60 % 60, 10, 2);
    out << ":";
    out.number(secondOfDay % 60, 10, 2);
}

// Gives 0 on other processors. No captured frame matches that, so faultHandler() then prints the
// trace from its first frame.
uintptr_t instructionPointer(const void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return 0;
#endif
}

// Judges by distance alone: with the stack pointer at 0x7000 and a fault at 0x6ff8 the distance is
// 8, so it counts as an overflow. The test works in both directions, since the access may lie on
// either side of the pointer.
bool isStackOverflow(int signal, uintptr_t faultAddress, const void* context)
{
#if defined(__x86_64__)
    if(signal != SIGSEGV)
        return false;
    const auto stackPointer =
        static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
    // The smaller address is taken from the larger, because the unsigned difference would
    // otherwise wrap round to a huge value.
    const uintptr_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
    return distance < StackOverflowReach;
#else
    (void)signal, (void)faultAddress, (void)context;
    return false;
#endif
}

// Runs on the alternate stack if the faulting thread has one. Text goes out as soon as each piece
// is known, so a further fault midway still leaves the earlier lines in the report.
void faultHandler(int signal, siginfo_t* info, void* context)
{
    FaultWriter out(g_crash.reportFd);
    const auto faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t pc = instructionPointer(context);

    out << "== application crashed\n";
    // Reading the identity strings allocates nothing; they are set before the frame loop starts.
    out << "app name: " << g_app.getName() << "\n";
    out << "app version: " << g_app.getVersion() << "\n";
    out << g_crash.buildLines;
    out << "crash date: ";
    writeCrashDate(out);
    out << "\n";

    out << "exception: "
        << (isStackOverflow(signal, faultAddress, context) ? "Stack overflow" : signalName(signal, info->si_code))
        << " (signal ";
    out.number(signal);
    out << ", code ";
    out.number(static_cast<uint64_t>(static_cast<int64_t>(info->si_code)));
    out << ")\n";
    out << "exception address: ";
    out.address(pc);
    out << "\n";
    // For these two signals si_addr is the memory address that was accessed. For SIGFPE and SIGILL
    // it is the instruction itself, which is already printed as the exception address.
    if(signal == SIGSEGV || signal == SIGBUS) {
        out << "fault address: ";
        out.address(faultAddress);
        out << "\n";
    }

    // The capture also holds this handler and the signal trampoline; the faulting instruction starts the trace.
    out << "  backtrace:\n";
    const int count = backtrace(g_faultFrames, MaxFrames);
    // Stays 0 when no frame equals the program counter, so the whole capture is printed rather
    // than nothing. With a match at index 2, that frame is printed as number 0.
    int first = 0;
    for(int i = 0; i < count; ++i) {
        if(reinterpret_cast<uintptr_t>(g_faultFrames[i]) == pc) {
            first = i;
            break;
        }
    }
    for(int i = first; i < count; ++i) {
        out << "    ";
        out.number(i - first);
        out << ": ";
        out.frame(g_faultFrames[i]);
    }
    out << "\n";

    // A writer without a file, so this note reaches standard error only and does not become part
    // of the report.
    FaultWriter(-1) << (out.savedReport() ? "Crash report saved to file crashreport.log\n"
                                          : "Failed to save crash report!\n");

    // The disposition was reset on entry; the raised signal is delivered once this handler returns.
    ::raise(signal);
}

// Allocates and looks up the local time afresh, so it suits terminateHandler() but not the signal
// path, which writes the same head piece by piece.
std::string reportHead()
{
    return stdext::format("app name: %s\napp version: %s\n", g_app.getName(), g_app.getVersion()) + g_crash.buildLines +
           stdext::format("crash date: %s\n", stdext::date_time_string());
}

std::string describeCurrentException()
{
    const std::exception_ptr current = std::current_exception();
    if(!current)
        return "exception: terminate() with no active exception\n"
               "  (manual std::terminate call, throw in noexcept fn,\n"
               "   pure virtual call, or throw during stack unwind)\n";
    // Rethrowing is how the stored exception gets a type to catch. The derived types must come
    // before std::exception, which would otherwise take them all.
    try {
        std::rethrow_exception(current);
    } catch(const std::bad_alloc& e) {
        return stdext::format("exception: std::bad_alloc (out of memory)\nwhat: %s\n", e.what());
    } catch(const std::length_error& e) {
        return stdext::format("exception: std::length_error\nwhat: %s\n", e.what());
    } catch(const std::exception& e) {
        // The reference is polymorphic, so this names the thrown type, in mangled form with GCC: a
        // std::runtime_error shows as "St13runtime_error".
        const char* typeName = typeid(e).name();
        if(*typeName == '*')
            ++typeName;
        return stdext::format("exception: %s (std::exception)\nwhat: %s\n", typeName, e.what());
    } catch(...) {
        return "exception: unknown type (not derived from std::exception)\n";
    }
}

// The caller's stack with file and line where debug information has them. Not for signal handlers.
std::string stackFromHere()
{
    std::string text;
    // Skips one frame, this function's own, so the trace begins at the caller.
    const boost::stacktrace::stacktrace trace(1, MaxFrames);
    for(std::size_t i = 0; i < trace.size(); ++i) {
        const boost::stacktrace::frame& frame = trace[i];
        Dl_info module = {};
        const bool hasModule = dladdr(frame.address(), &module) != 0 && module.dli_fname;
        text += stdext::format("    %d: %s", static_cast<int>(i), hasModule ? module.dli_fname : "Unknown");
        const std::string name = frame.name();
        if(!name.empty())
            text += "(" + name + ")";
        text += stdext::format(" [0x%016llX]", reinterpret_cast<unsigned long long>(frame.address()));
        const std::string file = frame.source_file();
        if(!file.empty())
            text += stdext::format(" at %s:%d", file, static_cast<int>(frame.source_line()));
        text += "\n";
    }
    return text;
}

// Returns false when no file is open or a write fails, in which case part of the text may already
// be in the file.
bool appendToReportFile(const std::string& report)
{
    if(g_crash.reportFd < 0)
        return false;
    std::string_view rest = report;
    while(!rest.empty()) {
        const ssize_t written = ::write(g_crash.reportFd, rest.data(), rest.size());
        if(written < 0 && errno == EINTR)
            continue;
        if(written <= 0)
            return false;
        rest.remove_prefix(written);
    }
    return true;
}

void restoreDefaultAbort()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

[[noreturn]] void terminateHandler()
{
    // The first caller does the reporting. A second thread, or a failure inside the reporting
    // itself, aborts here instead of starting over.
    if(g_terminateInProgress.exchange(true))
        std::abort();

    std::string report = "== application crashed (uncaught C++ exception path)\n" + reportHead();
    report += describeCurrentException();
    report += "  backtrace:\n" + stackFromHere() + "\n";

    g_logger.info(report);
    // The file is written before the message is displayed, so the report exists however long the
    // display lasts or however it ends.
    if(appendToReportFile(report))
        g_logger.info(stdext::format("Crash report saved to file %s", ReportFile));
    else
        g_logger.error("Failed to save crash report!");
    g_window.displayFatalError(stdext::format("The application has crashed.\n\nAn uncaught C++ exception was "
                                              "detected. A crash report has been written to:\n%s",
                                              ReportFile));

    // The report is written; the abort that follows must not add a second one from the fault path.
    restoreDefaultAbort();
    // A terminate handler is not supposed to return; the abort() after it covers one that does,
    // and the case where there was none.
    if(g_crash.originalTerminateHandler)
        g_crash.originalTerminateHandler();
    std::abort();
}

}

void installCrashHandler()
{
    // A second call refreshes the report file (in the now current directory) and the prepared text only.
    g_crash.closeReport();
    // The two parts are joined without a separator, so getCurrentDir() has to end in one.
    g_crash.reportPath = g_platform.getCurrentDir() + ReportFile;
    // O_APPEND keeps earlier reports. If opening fails the descriptor is -1, and the fault path
    // then writes to standard error alone.
    g_crash.reportFd = ::open(g_crash.reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    g_crash.buildLines =
        stdext::format("build compiler: %s\nbuild date: %s\nbuild type: %s\nbuild revision: %s (%s)\n",
                       Application::getBuildCompiler(), Application::getBuildDate(), Application::getBuildType(),
                       Application::getBuildRevision(), Application::getBuildCommit());
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    g_crash.utcOffsetSeconds = local.tm_gmtoff;

    if(g_crash.installed)
        return;
    g_crash.installed = true;

    // The unwinder is loaded on first use, which allocates; that must not happen inside the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    // A separate stack lets the handler run when the fault is this thread's stack running out.
    // Mapped rather than static: sanitizer runtimes unmap the alternate stack of a thread that ends.
    g_crash.alternateStack =
        ::mmap(nullptr, AlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Without the mapping the handlers are still registered: SA_ONSTACK has no effect on a thread
    // without an alternate stack, so they run on the normal one.
    if(g_crash.alternateStack != MAP_FAILED) {
        stack_t stack = {};
        stack.ss_sp = g_crash.alternateStack;
        stack.ss_size = AlternateStackSize;
        sigaltstack(&stack, &g_crash.previousStack);
    } else
        g_crash.alternateStack = nullptr;

    for(std::size_t i = 0; i < FaultSignalCount; ++i) {
        struct sigaction action = {};
        action.sa_sigaction = faultHandler;
        // SA_SIGINFO selects the three-argument handler. SA_RESETHAND restores the default action
        // on entry, which lets the signal raised at the end of faultHandler() terminate the
        // process instead of entering it again.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(FaultSignals[i], &action, &g_crash.previousActions[i]);
    }

    g_crash.originalTerminateHandler = std::set_terminate(terminateHandler);
}

// Must run on the thread that installed, because sigaltstack() affects only its caller. The
// handlers go first, then the stack is switched back before it is unmapped, and the file closes
// last, so faultHandler() is no longer registered when its resources disappear.
void uninstallCrashHandler()
{
    if(!g_crash.installed)
        return;
    std::set_terminate(g_crash.originalTerminateHandler);
    for(std::size_t i = 0; i < FaultSignalCount; ++i)
        sigaction(FaultSignals[i], &g_crash.previousActions[i], nullptr);
    if(g_crash.alternateStack) {
        sigaltstack(&g_crash.previousStack, nullptr);
        ::munmap(g_crash.alternateStack, AlternateStackSize);
        g_crash.alternateStack = nullptr;
    }
    g_crash.closeReport();
    // Lets a later installCrashHandler() do the full set-up again rather than just refresh the
    // report.
    g_crash.installed = false;
}
