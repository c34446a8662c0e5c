#pragma once

namespace Fw {

// Shared by the whole program and by Lua scripts, which pass levels as plain numbers. The fixed underlying
// type makes any number a valid value, so the logger can clamp what a script passes.
enum LogLevel : int { LogDebug = 0, LogInfo, LogWarning, LogError, LogFatal };

}
