#pragma once

// A hook that lets a test watch the start-up and shut-down steps go by in order, and each frame the
// window shows ("GraphicalApplication::frame:shown").
// Without an observer a step costs one pointer check.
using LifecycleObserver = void (*)(const char* step);

void setLifecycleObserver(LifecycleObserver observer);
void traceLifecycleStep(const char* step);
