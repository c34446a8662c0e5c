#pragma once

#include <string>

// Lua recorders of g_game callbacks, for tests that compare what the game layer told its scripts. The callbacks
// are named in one text, separated by blanks.
namespace LuaRecorder {

// How userdata arguments are written (the body of a Lua function of `v`).
constexpr const char* ObjectIds = "return 'obj' .. string.format('%d', v:getId())";
constexpr const char* ItemsAndLooks =
    "if v.getCount then return 'item' .. v:getId() .. 'x' .. v:getCount() end return 'look' .. v:getOutfit().type";
constexpr const char* Names = "if type(v) == 'userdata' then return v:getName() end return tostring(v)";
constexpr const char* Text = "return tostring(v)";
constexpr const char* Lists = "if type(v) == 'table' then return table.concat(v, ',') end return tostring(v)";

// Each named callback appends "name|arg|..." (or with another separator) to the Lua list `calls`, emptied here.
// Arguments are written by show(v), global too: lists as {...}, other tables as {key=value,...} with the keys
// sorted, whole numbers without a fraction, userdata by `object`. record(name) in Lua records one more callback.
void recordCalls(const std::string& object, const std::string& names, const std::string& separator = "|");

// Each named callback appends "name arg ..." to the Lua list `events`, each argument written by `render`;
// events_are(expected) in Lua raises an error unless the events joined by "; " are `expected`, and empties them.
void recordEvents(const std::string& render, const std::string& names);

}
