/*
 * Answers questions about the Linux host: processor name, clock and cores, installed memory and
 * the system's name. Processor texts are read from /proc/cpuinfo by cpuInfoValue, the
 * distribution's name from os-release by prettyName and unquote, and the rest comes from library
 * and system calls. Nothing is cached, so each call queries again. A query that finds nothing ends
 * in a fallback such as an empty string, 0 or "Linux".
 */
#include <framework/platform/platform.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// The value of the first "key : value" line of /proc/cpuinfo whose key is key; empty when there is none.
std::string cpuInfoValue(const std::string& key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while(std::getline(in, line)) {
        const auto colon = line.find(':');
        if(colon == std::string::npos)
            continue;
        // Drops the padding before the colon: in "model name\t: X" the colon is at 11 and keyEnd
        // at 9, which leaves the 10 characters of the key.
        const auto keyEnd = line.find_last_not_of(" \t", colon - 1);
        if(keyEnd == std::string::npos || line.compare(0, keyEnd + 1, key) != 0 || keyEnd + 1 != key.size())
            continue;
        const auto valueStart = line.find_first_not_of(' ', colon + 1);
        return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    return {};
}

// A value of an os-release file: quotes removed and backslash escapes undone inside double quotes.
std::string unquote(const std::string& value)
{
    if(value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return value;
    const std::string inner = value.substr(1, value.size() - 2);
    if(value.front() == '\'')
        return inner;
    std::string result;
    for(std::size_t i = 0; i < inner.size(); ++i) {
        // A backslash is skipped and the character after it copied as it is; a lone one at the end
        // stays.
        if(inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        result += inner[i];
    }
    return result;
}

std::string prettyName()
{
    for(const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line;
        // The file in /etc wins; the second is read only when the first is absent or lacks the
        // line.
        while(std::getline(in, line))
            if(line.rfind("PRETTY_NAME=", 0) == 0)
                return unquote(line.substr(12));
    }
    return {};
}

}

std::string Platform::getCPUName()
{
    return cpuInfoValue("model name");
}

int Platform::getCPUSpeedMHz()
{
    try {
        // With no such line, stod throws on the empty string and the result is 0; "2399.998" gives
        // 2400.
        return static_cast<int>(std::lround(std::stod(cpuInfoValue("cpu MHz"))));
    } catch(const std::exception&) {
        return 0;
    }
}

int Platform::getCPUCores()
{
    // The standard lets this return 0 when the count is unknown; a sysconf failure of -1 is then
    // raised to 1.
    if(const unsigned cores = std::thread::hardware_concurrency())
        return static_cast<int>(cores);
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

double Platform::getTotalSystemMemory()
{
    struct sysinfo info {};
    if(sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes; converting first makes the product a double, so it
    // cannot overflow an integer.
    return static_cast<double>(info.totalram) * info.mem_unit;
}

// The distribution's name, or the kernel's name and release, followed by the machine's width.
std::string Platform::getOSName()
{
    std::string name = prettyName();
    utsname uts{};
    const bool haveUname = uname(&uts) == 0;
    if(name.empty())
        name = haveUname ? std::string(uts.sysname) + " " + uts.release : "Linux";
    if(haveUname) {
        const std::string machine = uts.machine;
        if(machine == "x86_64" || machine == "aarch64")
            name += ", 64-bit";
        else if(machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
            name += ", 32-bit";
    }
    return name;
}
