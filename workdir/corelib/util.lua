-- Small helpers every module may use.

-- The handler lists behind the callbacks that connect installed, keyed by the installed function.
local handlerLists = setmetatable({}, {__mode = 'k'})

local function makeDispatcher(list)
    return function(...)
        local result
        -- A copy: a handler may connect or disconnect others while the call runs.
        local handlers = {}
        for i, handler in ipairs(list) do
            handlers[i] = handler
        end
        for _, handler in ipairs(handlers) do
            result = handler(...)
            -- A handler that takes the event ends the call.
            if result == true then
                return true
            end
        end
        return result
    end
end

-- connect(object, {onName = function, ...}[, first]): adds each function to the object's callback of that
-- name, so that several modules can listen to one callback (g_game.onGameStart, a widget's onClick). The
-- object is a table such as g_game or a widget, creature or other object. The functions run in the order they
-- were connected, those connected with first = true before the others; a function the field already held runs
-- too, first. A function that returns true takes the event: the rest do not run and the callback returns
-- true; otherwise it returns what the last one returned.
function connect(object, handlers, first)
    -- All are checked before any is added, so a refused call leaves the object as it was.
    for name, handler in pairs(handlers) do
        if type(handler) ~= 'function' then
            error("connect: the handler of '" .. tostring(name) .. "' is not a function", 2)
        end
    end
    for name, handler in pairs(handlers) do
        local current = object[name]
        local list = handlerLists[current]
        if not list then
            list = {}
            if type(current) == 'function' then
                list[1] = current
            end
            local dispatcher = makeDispatcher(list)
            handlerLists[dispatcher] = list
            object[name] = dispatcher
        end
        if first then
            table.insert(list, 1, handler)
        else
            list[#list + 1] = handler
        end
    end
end

-- disconnect(object, {onName = function, ...}): removes functions that connect added (each once); a callback
-- left with none is cleared.
function disconnect(object, handlers)
    for name, handler in pairs(handlers) do
        local current = object[name]
        local list = handlerLists[current]
        if list then
            for i, connected in ipairs(list) do
                if connected == handler then
                    table.remove(list, i)
                    break
                end
            end
            if #list == 0 then
                object[name] = nil
            end
        elseif current == handler then
            object[name] = nil
        end
    end
end

-- A map position as "x,y,z"; nil gives "nil".
function postostring(position)
    if type(position) ~= 'table' then
        return tostring(position)
    end
    return tostring(position.x) .. ',' .. tostring(position.y) .. ',' .. tostring(position.z)
end
