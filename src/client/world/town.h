#pragma once

#include <client/world/position.h>

#include <framework/core/luaobject.h>

#include <cstdint>
#include <string>

class Town;
using TownPtr = stdext::shared_object_ptr<Town>;

// A named place of the world with its temple position, read from the binary map file.
class Town : public LuaObject {
public:
    Town() = default;
    Town(std::uint32_t id, const std::string& name, const Position& position)
        : m_id(id), m_name(name), m_position(position)
    {
    }

    std::uint32_t getId() const { return m_id; }
    void setId(std::uint32_t id) { m_id = id; }
    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    // The temple position.
    Position getPos() const { return m_position; }
    void setPos(const Position& position) { m_position = position; }

private:
    std::uint32_t m_id = 0;
    std::string m_name;
    Position m_position;
};
