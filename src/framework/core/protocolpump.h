#pragma once

#include <functional>

// One replaceable callback that the frame loop calls once per poll, on the logic thread, to drain the network
// protocol's pending work. It is set while a session starts or ends, never while the frame loop polls, so it
// takes no lock.
namespace framework_protocol_pump {

// An empty callback switches the pump off.
void setCallback(std::function<void()> callback);
void drainNow();

}
