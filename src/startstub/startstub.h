#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The launcher-family identifier the stub looks for: a build constant that the launcher builds carry too.
constexpr std::string_view LauncherFamilyId = WRENFIELD_LAUNCHER_ID;

constexpr std::string_view LauncherNotFoundMessage =
    "The Wrenfield launcher could not be found.\n\n"
    "Keep WrenfieldStart.exe in the game folder alongside the launcher.\n"
    "If files are missing, extract the complete game download again.";

// The full path of the running program, empty when it can't be found.
std::string getSelfPath();
// The path made absolute with links, "." and ".." resolved, so that two names of one file compare equal;
// empty when the path is empty or doesn't exist.
std::string normalizePath(const std::string& path);
// The taskbar identity of the install in folder: one per distinct folder, however the folder is spelt.
std::string makeAppUserModelId(const std::string& installFolder);
// Full paths of the entries of folder (not its subfolders' entries) that are not folders and whose names end
// in ".exe" in any letter case.
std::vector<std::string> listExeFiles(const std::string& folder);
// The newest launcher of the family among paths, never the stub itself (self); empty when there is none.
std::string chooseLauncher(const std::vector<std::string>& paths, const std::string& self);
// Starts program with the argument vector program, arguments... in this process's environment and folder,
// without waiting for it. Returns 0, or the system's error number when it could not be started.
int startLauncher(const std::string& program, const std::vector<std::string>& arguments);
// The message shown when program could not be started, with the system's error number and its text.
std::string startFailureMessage(const std::string& program, int error);

// What the stub does to the world outside it: the program passes the real operations, tests their own.
struct StartStubHost {
    std::function<std::string()> selfPath = getSelfPath;
    std::function<int(const std::string& program, const std::vector<std::string>& arguments)> start = startLauncher;
    // Tells the user of a failure; appId is the install's taskbar identity.
    std::function<void(const std::string& appId, const std::string& text)> warn;
};

// One run of the stub with its own arguments (without its program name): finds the newest launcher beside the
// program and starts it with those arguments. Returns the exit code: 0 when the launcher started, else 1.
int runStartStub(const std::vector<std::string>& arguments, const StartStubHost& host);
