#include <framework/platform/platform.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Platform g_platform;

namespace {

constinit std::atomic<Platform::WarningSink> warningSink{nullptr};

void warn(const std::string& message)
{
    if(auto sink = warningSink.load())
        sink(message);
    else
        std::cerr << "WARNING: " << message << std::endl;
}

// Starts the program without waiting; a detached thread reaps it so no zombie stays behind.
bool spawn(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for(const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child gets its own session (so a terminal's interrupt aimed at us does not reach it), default
    // signal dispositions and an empty signal mask, whatever this process has installed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if(rc != 0)
        return false;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// The program name the kernel keeps for a process (its comm), truncated to 15 characters.
constexpr std::size_t CommLength = 15;

bool isZombie(const std::filesystem::path& procDir)
{
    std::ifstream stat(procDir / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the parenthesised name, which may itself hold blanks and parentheses.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Ids of the live processes, other than this one, whose program name is name.
std::vector<pid_t> findProcesses(const std::string& name)
{
    std::vector<pid_t> found;
    if(name.empty())
        return found;
    const std::string wanted = name.substr(0, CommLength);
    std::error_code ec;
    for(const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string dirName = entry.path().filename().string();
        if(!std::all_of(dirName.begin(), dirName.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const pid_t pid = std::stoi(dirName);
        if(pid == getpid())
            continue;
        std::ifstream commFile(entry.path() / "comm");
        std::string comm;
        if(!std::getline(commFile, comm) || comm != wanted || isZombie(entry.path()))
            continue;
        found.push_back(pid);
    }
    return found;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// True when the text begins with a URI scheme ("mailto:", "file://"). "host:8080/path" is a host and port.
bool hasScheme(const std::string& text)
{
    const auto colon = text.find(':');
    if(colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    const bool schemeChars = std::all_of(text.begin(), text.begin() + colon, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if(!schemeChars)
        return false;
    if(text.compare(colon, 3, "://") == 0)
        return true;
    auto end = colon + 1;
    while(end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    const bool isPort = end > colon + 1 && (end == text.size() || text.find_first_of("/?#", end) == end);
    return !isPort;
}

}

void Platform::setWarningSink(WarningSink sink)
{
    warningSink = sink;
}

void Platform::processArgs(std::vector<std::string>&) {}

bool Platform::spawnProcess(std::string process, std::vector<std::string> args)
{
    return !process.empty() && spawn(process, args);
}

int Platform::getProcessId()
{
    return getpid();
}

bool Platform::isProcessRunning(const std::string& name)
{
    // A process of another user answers EPERM, but it is running all the same.
    for(const pid_t pid : findProcesses(name))
        if(kill(pid, 0) == 0 || errno == EPERM)
            return true;
    return false;
}

bool Platform::killProcess(const std::string& name)
{
    bool killed = false;
    for(const pid_t pid : findProcesses(name))
        killed = kill(pid, SIGTERM) == 0 || killed;
    return killed;
}

bool Platform::openUrl(std::string url)
{
    const bool isWeb = startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
    if(!isWeb) {
        if(hasScheme(url)) {
            warn("refusing to open '" + url + "': only http and https addresses are opened");
            return false;
        }
        url.insert(0, "https://");
    }
    return spawn("xdg-open", {url});
}

std::string Platform::traceback(const std::string& where, int, int)
{
    return "\nat:\n\t[C++]: " + where;
}
