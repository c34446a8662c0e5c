#include <framework/app/crashhandler.h>
#include <framework/window/sdlwindow.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Each crash runs in a forked child whose current directory is the test's own folder, made afresh: no other run of
// this test, in this tree or another one sharing the temporary folder, can remove or fill it meanwhile.
class CrashHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korin-crash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs in the child: installs the handler in the test folder, then crashes. The window linked into this program
    // would show an uncaught exception's dialog through helper processes it forks and waits for, and where a
    // display and a dialog program exist, until someone answers it; here the child tells what it would show.
    void crashIn(void (*crash)()) const
    {
        fs::current_path(m_dir);
        sdlWindow().setMessageBoxHook([](const std::string& caption, const std::string& message, bool) {
            std::cerr << "dialog " << caption << ": " << message << std::endl;
            return 0;
        });
        installCrashHandler();
        crash();
    }

    std::string report() const
    {
        std::ifstream in(m_dir / "crashreport.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Sanitizers would report the null write themselves instead of letting it fault.
__attribute__((no_sanitize("undefined"), noinline)) void writeThroughNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

volatile bool g_keepRecursing = true;

__attribute__((noinline)) int recurseDeeply(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if(!g_keepRecursing)
        return frame[0];
    return recurseDeeply(depth + 1) + frame[0];
}

void overflowStack()
{
    recurseDeeply(0);
}

[[noreturn]] void throwRuntimeError()
{
    throw std::runtime_error("boom");
}

void escapeNoexcept() noexcept
{
    throwRuntimeError();
}

void throwOutOfMemory() noexcept
{
    [] { throw std::bad_alloc(); }();
}

void throwInteger() noexcept
{
    [] { throw 42; }();
}

void terminateWithoutException()
{
    std::terminate();
}

TEST_F(CrashHandlerTest, FaultAppendsReportWithStackTrace)
{
    for(int run = 1; run <= 2; ++run) {
        EXPECT_EXIT(crashIn(writeThroughNull), testing::KilledBySignal(SIGSEGV),
                    "exception: Access violation \\(signal 11");
    }

    const std::string text = report();
    EXPECT_EQ(countOf(text, "== application crashed\napp name: "), 2) << text;
    for(const char* part : {"\nbuild compiler: ", "\ncrash date: ", "\nexception address: 0x",
                            "\nfault address: 0x0000000000000000\n", "\n  backtrace:\n    0: ", "\n    1: "})
        EXPECT_EQ(countOf(text, part), 2) << part << "\n" << text;

    // The trace starts at the faulting instruction, not inside the handler.
    const std::string marker = "exception address: 0x";
    const size_t at = text.find(marker) + marker.size();
    const std::string pc = text.substr(at, 16);
    const size_t frameStart = text.find("    0: ");
    const std::string firstFrame = text.substr(frameStart, text.find('\n', frameStart) - frameStart);
    EXPECT_NE(firstFrame.find("[0x" + pc.substr(pc.find_first_not_of('0')) + "]"), std::string::npos) << pc << "\n"
                                                                                                      << firstFrame;
}

TEST_F(CrashHandlerTest, StackOverflowIsReportedFromTheAlternateStack)
{
    EXPECT_EXIT(crashIn(overflowStack), testing::KilledBySignal(SIGSEGV), "exception: Stack overflow \\(signal 11");
    EXPECT_NE(report().find("\n  backtrace:\n    0: "), std::string::npos) << report();
}

TEST_F(CrashHandlerTest, FaultReportStillReachesStandardErrorWhenFileCannotOpen)
{
    fs::create_directory(m_dir / "crashreport.log");
    EXPECT_EXIT(crashIn(writeThroughNull), testing::KilledBySignal(SIGSEGV),
                "Access violation(.|\n)*  backtrace:(.|\n)*Failed to save crash report!");
}

struct TerminateCase {
    const char* name;
    void (*crash)();
    const char* description;
};

TEST_F(CrashHandlerTest, TerminateDescribesWhatEndedTheProgram)
{
    const TerminateCase cases[] = {
        {"runtime_error", escapeNoexcept, "exception: St13runtime_error (std::exception)\nwhat: boom\n"},
        {"bad_alloc", throwOutOfMemory, "exception: std::bad_alloc (out of memory)\nwhat: std::bad_alloc\n"},
        {"int", throwInteger, "exception: unknown type (not derived from std::exception)\n"},
        {"no exception", terminateWithoutException,
         "exception: terminate() with no active exception\n"
         "  (manual std::terminate call, throw in noexcept fn,\n"
         "   pure virtual call, or throw during stack unwind)\n"},
    };
    for(const TerminateCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_dir / "crashreport.log");
        EXPECT_EXIT(crashIn(c.crash), testing::KilledBySignal(SIGABRT),
                    "dialog FATAL ERROR: The application has crashed.\n\nAn uncaught C\\+\\+ exception was detected. "
                    "A crash report has been written to:\ncrashreport.log");

        // One report: the abort that ends the handler does not add a second one.
        const std::string text = report();
        EXPECT_EQ(countOf(text, "== application crashed"), 1) << text;
        EXPECT_EQ(text.find("== application crashed (uncaught C++ exception path)\napp name: "), 0u) << text;
        EXPECT_NE(text.find(std::string("\n") + c.description + "  backtrace:\n    0: "), std::string::npos) << text;
    }
}

TEST_F(CrashHandlerTest, PreviousTerminateHandlerRunsAfterReport)
{
    static fs::path reportPath;
    reportPath = m_dir / "crashreport.log";
    EXPECT_EXIT(
        {
            std::set_terminate([] {
                // Only once the report is on disk.
                std::cerr << (fs::file_size(reportPath) > 0 ? "report written" : "no report") << std::endl;
                std::_Exit(3);
            });
            crashIn(terminateWithoutException);
        },
        testing::ExitedWithCode(3), "dialog FATAL ERROR(.|\n)*report written");
}

TEST_F(CrashHandlerTest, UninstallRestoresPreviousHandlers)
{
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, [](int) { std::_Exit(7); });
            fs::current_path(m_dir);
            installCrashHandler();
            uninstallCrashHandler();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(report(), "");
}

}
