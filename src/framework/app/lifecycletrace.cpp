/*
 * Passes each traced step to one shared observer, when one is set.
 */
#include <framework/app/lifecycletrace.h>

namespace {
LifecycleObserver s_observer = nullptr;
}

void setLifecycleObserver(LifecycleObserver observer)
{
    s_observer = observer;
}

void traceLifecycleStep(const char* step)
{
    if(s_observer)
        s_observer(step);
}
