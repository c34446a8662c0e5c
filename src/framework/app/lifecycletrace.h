#pragma once

// A hook that lets a test watch the start-up and shut-down steps go by in order.
// Without an observer a step costs one pointer check.
using LifecycleObserver = void (*)(const char* step);

void setLifecycleObserver(LifecycleObserver observer);
void traceLifecycleStep(const char* step);
