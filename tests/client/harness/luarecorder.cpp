/*
 * Turns functions of g_game into recorders by assembling Lua source as text and running it with
 * runLuaChunk. The caller's strings go into that source unescaped: `object` and `render` become
 * function bodies, the separator sits inside a single-quoted literal. Both recorders assign to the
 * same g_game fields, so a name given to both belongs to the later call.
 */
#include "luarecorder.h"

#include "framework/lua/luachunk.h"

#include <sstream>

namespace {

// The names as a Lua list of strings.
std::string nameList(const std::string& names)
{
    // "a b" becomes {'a', 'b', }, whose trailing comma Lua accepts; blank text gives {}.
    std::istringstream words(names);
    std::string list;
    for(std::string name; words >> name;)
        list += "'" + name + "', ";
    return "{" + list + "}";
}

}

namespace LuaRecorder {

void recordCalls(const std::string& object, const std::string& names, const std::string& separator)
{
    // An empty table counts as a list and prints {}; a table with a list part prints that part
    // alone, without its named keys. select('#', ...) counts nil arguments too, so they show as
    // "nil": onX(5, {1,2}) records "onX|5|{1,2}".
    runLuaChunk("local function showObject(v) " + object + " end\nlocal separator = '" + separator + R"('
local function show(v)
  if type(v) == 'table' then
    local parts = {}
    if #v > 0 or next(v) == nil then
      for i = 1, #v do parts[#parts + 1] = show(v[i]) end
    else
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys)
      for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. show(v[k]) end
    end
    return '{' .. table.concat(parts, ',') .. '}'
  elseif type(v) == 'userdata' then
    return showObject(v)
  elseif type(v) == 'number' and v == math.floor(v) then
    return string.format('%.0f', v)
  end
  return tostring(v)
end
_G.show = show
calls = {}
function record(name)
  g_game[name] = function(...)
    local t = {name}
    for i = 1, select('#', ...) do t[#t + 1] = show((select(i, ...))) end
    calls[#calls + 1] = table.concat(t, separator)
  end
end
for _, name in ipairs()" +
                nameList(names) +
                R"() do record(name) end
)");
}

void recordEvents(const std::string& render, const std::string& names)
{
    // events_are empties the list before it compares, so a mismatch does not spill into the next
    // check; level 2 places the error at its caller's line.
    runLuaChunk("local function render(v) " + render + R"( end
events = {}
for _, name in ipairs()" +
                nameList(names) +
                R"() do
  g_game[name] = function(...)
    local parts = {name}
    for i = 1, select('#', ...) do parts[#parts + 1] = render((select(i, ...))) end
    events[#events + 1] = table.concat(parts, ' ')
  end
end
function events_are(expected)
  local got = table.concat(events, '; ')
  events = {}
  if got ~= expected then error('events were: ' .. got, 2) end
end
)");
}

}
