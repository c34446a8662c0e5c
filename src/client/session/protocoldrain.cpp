/*
 * Shares one frame's parsing between protocols by calling drain() on their queues, once with the
 * whole limit for the main one and then with 1 in rounds, so a session with a long backlog cannot
 * hold up the others.
 */
#include <client/session/protocoldrain.h>

void drainProtocolQueues(const ProtocolGamePtr& main, const std::vector<ProtocolGamePtr>& sessions)
{
    // Held until the end: a task may drop the last other reference to its own protocol.
    const ProtocolGamePtr mainProtocol = main;
    if(mainProtocol)
        mainProtocol->getParseQueue().drain(mainProtocol->getMaxPacketsPerFrame());
    if(sessions.empty())
        return;

    struct StreamDrainSlot {
        ProtocolGamePtr protocol;
        int limit;
        int done;
    };
    // Filled before a session task runs, so the rounds below do not go back to the caller's list.
    std::vector<StreamDrainSlot> slots;
    slots.reserve(sessions.size());
    for(const ProtocolGamePtr& protocol : sessions) {
        if(protocol)
            slots.push_back({protocol, protocol->getMaxPacketsPerFrame(), 0});
    }

    bool progress = true;
    while(progress) {
        progress = false;
        for(StreamDrainSlot& slot : slots) {
            if(slot.done >= slot.limit)
                continue;
            const int ran = slot.protocol->getParseQueue().drain(1);
            slot.done += ran;
            if(ran > 0)
                progress = true;
        }
    }
}
