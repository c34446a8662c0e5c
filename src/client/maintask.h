#pragma once

#include <string>
#include <vector>

// The body of the application thread: starts every layer, runs the frame loop and shuts
// everything down again. A failed start-up ends the process with a fatal log.
void mainTask(std::vector<std::string> args);
