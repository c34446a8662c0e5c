#pragma once

#include <cstdint>
#include <string>

// What the hang watchdog needs of the script engine, which lives above the core and installs itself in
// g_scriptWatch; without one, stalls are reported without script details and no script call is stopped.
// Every member may be called from any thread.
class ScriptWatch {
public:
    virtual ~ScriptWatch() = default;
    // How long the script call that native code started on the logic thread has been running, in milliseconds;
    // -1 when no script runs.
    virtual int64_t runningCallMillis() const = 0;
    // Whether the calling thread is inside a script call. Lock-free: a signal handler may ask.
    virtual bool isRunningScriptHere() const = 0;
    // Asks the running call to take its own traceback at its next step and, with stop, to end there with a
    // script error that names its file, line and function. A call busy in compiled code that never returns to
    // the interpreter never takes that step. Does nothing when no script runs.
    virtual void requestTraceback(bool stop) = 0;
    // Counts the tracebacks taken so far; the last one is kept.
    virtual uint64_t tracebackCount() const = 0;
    virtual std::string lastTraceback() const = 0;
};

extern ScriptWatch* g_scriptWatch;
