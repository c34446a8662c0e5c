#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The client in a child process on a work directory, with its output in <work dir>/out.txt and its runtime
// folder set to the work directory. It runs headless unless the environment entries given ("NAME=value", replacing
// the test's own) say otherwise, as {"KORIN_HEADLESS=0"} does. Killed when still running at the end.
class KorinProcess {
public:
    // The real program, started with --work-dir and then the further options.
    explicit KorinProcess(const std::string& workDir, const std::vector<std::string>& options = {},
                          const std::vector<std::string>& environment = {})
        : m_environment(environment)
    {
        std::vector<std::string> args = {"korin", "--work-dir=" + workDir};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for(std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        start(workDir, [&argv](char** env) {
            execve(KORIN_EXECUTABLE, argv.data(), env);
            return 127;
        });
    }
    // A fork of this test program that runs childMain there and exits with its result: for start-ups that
    // need a hook only native code can set.
    KorinProcess(const std::string& workDir, const std::function<int()>& childMain,
                 const std::vector<std::string>& environment = {})
        : m_environment(environment)
    {
        start(workDir, [&childMain](char** env) {
            environ = env;
            return childMain();
        });
    }
    ~KorinProcess()
    {
        if(!m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    KorinProcess(const KorinProcess&) = delete;
    KorinProcess& operator=(const KorinProcess&) = delete;

    void signal(int signal) { kill(m_pid, signal); }

    // The wait status once the process has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while(!m_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if(waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_status;
    }

private:
    void start(const std::string& workDir, const std::function<int(char**)>& run)
    {
        // OpenAL Soft's null backend: a sound device that plays nowhere, on machines with or without sound.
        m_environment.insert(m_environment.begin(),
                             {"KORIN_HEADLESS=1", "XDG_RUNTIME_DIR=" + workDir, "ALSOFT_DRIVERS=null"});
        const std::string outPath = workDir + "/out.txt";
        // Everything the child needs is built before fork: only async-signal-safe calls follow it.
        const auto variableName = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
        std::vector<char*> env;
        for(char** entry = environ; *entry; ++entry)
            if(std::none_of(m_environment.begin(), m_environment.end(), [&](const std::string& replacement) {
                   return variableName(replacement) == variableName(*entry);
               }))
                env.push_back(*entry);
        // A later entry of the same name wins over an earlier one.
        for(auto entry = m_environment.begin(); entry != m_environment.end(); ++entry)
            if(std::none_of(entry + 1, m_environment.end(),
                            [&](const std::string& later) { return variableName(later) == variableName(*entry); }))
                env.push_back(entry->data());
        env.push_back(nullptr);

        m_pid = fork();
        if(m_pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if(out < 0 || chdir(workDir.c_str()) != 0)
                _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            _exit(run(env.data()));
        }
    }

    std::vector<std::string> m_environment;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(!condition()) {
        if(std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
