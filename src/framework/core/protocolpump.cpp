/*
 * Keeps one global callback and runs it on drainNow, which does nothing while none is set.
 */
#include <framework/core/protocolpump.h>

#include <utility>

namespace framework_protocol_pump {

std::function<void()> g_protocolPumpCallback;

void setCallback(std::function<void()> callback)
{
    g_protocolPumpCallback = std::move(callback);
}

void drainNow()
{
    if(g_protocolPumpCallback)
        g_protocolPumpCallback();
}

}
