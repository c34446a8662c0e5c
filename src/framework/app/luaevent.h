#pragma once

#include <framework/core/event.h>
#include <framework/lua/luaobject.h>

class LuaEvent;
using LuaEventPtr = stdext::shared_object_ptr<LuaEvent>;

// What Lua holds for an event it posted on a dispatcher: the core's events live below the Lua layer and
// cannot be Lua objects themselves, so this handle keeps the native event and forwards to it. Lua knows the
// class as "Event".
class LuaEvent : public LuaObject {
public:
    explicit LuaEvent(const EventPtr& event) : m_event(event) {}

    void cancel() { m_event->cancel(); }
    // Reaches the override of a scheduled event.
    void execute() { m_event->execute(); }
    bool isCanceled() const { return m_event->isCanceled(); }
    bool isExecuted() const { return m_event->isExecuted(); }

    std::string getClassName() const override { return "Event"; }

private:
    EventPtr m_event;
};
