#pragma once

#include <client/protocol/protocolgame.h>

#include <vector>

// One frame's share of parsing: the main protocol's queued tasks first, up to its per-frame limit, then the
// session protocols (in the order given, ascending session id) one task each per pass, each up to its own
// limit, until a pass runs nothing. A session that closes meanwhile is skipped; one that a task opens waits
// for the next frame. Logic thread only.
void drainProtocolQueues(const ProtocolGamePtr& main, const std::vector<ProtocolGamePtr>& sessions);
