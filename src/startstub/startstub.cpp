#include <startstub/startstub.h>

#include <startstub/launcherversioninfo.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::string_view AppUserModelIdPrefix = "Wrenfield.Launcher.Install";
constexpr uint64_t FnvOffsetBasis = 0xcbf29ce484222325;
constexpr uint64_t FnvPrime = 0x100000001b3;
constexpr std::string_view StartFailureText = "Could not start the Wrenfield launcher.\n"
                                              "Open the game folder and try the versioned launcher directly.";

bool endsWithExe(const std::string& name)
{
    constexpr std::string_view extension = ".exe";
    if(name.size() < extension.size())
        return false;
    for(std::size_t i = 0; i < extension.size(); ++i) {
        const char c = name[name.size() - extension.size() + i];
        if((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != extension[i])
            return false;
    }
    return true;
}

}

std::string getSelfPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // A full buffer may hold a truncated path.
    if(length <= 0 || std::size_t(length) >= sizeof(buffer))
        return {};
    return std::string(buffer, std::size_t(length));
}

std::string normalizePath(const std::string& path)
{
    if(path.empty())
        return {};
    char* resolved = realpath(path.c_str(), nullptr);
    if(!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string makeAppUserModelId(const std::string& installFolder)
{
    // File names are case-sensitive here, so folders differing only in case are different installs and keep
    // their own identities.
    uint64_t hash = FnvOffsetBasis;
    for(const char c : normalizePath(installFolder)) {
        hash ^= uint8_t(c);
        hash *= FnvPrime;
    }
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016" PRIx64, hash);
    return std::string(AppUserModelIdPrefix) + digits;
}

std::vector<std::string> listExeFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for(std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if(endsWithExe(name) && !it->is_directory(statusError))
            files.push_back(folder + "/" + name);
    }
    return files;
}

std::string chooseLauncher(const std::vector<std::string>& paths, const std::string& self)
{
    const std::string normalSelf = normalizePath(self);
    std::string best;
    uint64_t bestVersion = 0;
    for(const std::string& path : paths) {
        const LauncherVersionInfo info = readLauncherVersionInfo(path);
        if(!info.valid || info.launcherId != LauncherFamilyId)
            continue;
        // The stub may be marked as a launcher itself; it must never start itself.
        const std::string normal = normalizePath(path);
        if(!normal.empty() && normal == normalSelf)
            continue;
        // Equal versions fall back to the name order of the bytes (code point order for UTF-8), so the
        // choice never depends on the order in which the folder was listed.
        if(best.empty() || info.version > bestVersion || (info.version == bestVersion && path < best)) {
            best = path;
            bestVersion = info.version;
        }
    }
    return best;
}

int startLauncher(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for(const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

std::string startFailureMessage(const std::string& program, int error)
{
    return std::string(StartFailureText) + "\n\n" + program + "\n\nSystem error: " + std::to_string(error) + " (" +
           std::strerror(error) + ")";
}

int runStartStub(const std::vector<std::string>& arguments, const StartStubHost& host)
{
    const std::string self = host.selfPath();
    const std::size_t separator = self.rfind('/');
    const std::string folder = separator == std::string::npos ? std::string() : self.substr(0, separator);
    const std::string appId = makeAppUserModelId(folder);
    // Without its own path the stub doesn't know its folder, and searching any other one could start a
    // stranger's program.
    const std::string launcher = self.empty() ? std::string() : chooseLauncher(listExeFiles(folder), self);
    if(launcher.empty()) {
        host.warn(appId, std::string(LauncherNotFoundMessage));
        return 1;
    }
    if(const int error = host.start(launcher, arguments); error != 0) {
        host.warn(appId, startFailureMessage(launcher, error));
        return 1;
    }
    return 0;
}
