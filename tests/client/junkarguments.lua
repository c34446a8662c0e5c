-- Runs as the init.lua of a work directory holding the bundled appearance data and the API list
-- (gameluaapi.txt): calls every function the list names with no arguments, nil, values of the wrong types
-- and numbers out of every range, through pcall. A Lua error is the right answer to all of it; the run must
-- reach its last line, which the test looks for.

local function readSteps()
    local steps = {}
    for line in g_resources.readFileContents('/gameluaapi.txt'):gmatch('[^\n]+') do
        if line:sub(1, 1) ~= '#' then
            table.insert(steps, line)
        end
    end
    return steps
end

-- What the list names: tables and classes with their functions in order, and the global functions.
local function readApi()
    local api = {owners = {}, functions = {}, classes = {}, globals = {}}
    for _, step in ipairs(readSteps()) do
        local kind, a, b = step:match('^(%S+) (%S+) ?(%S*)$')
        if kind == 'function' then
            if not api.functions[a] then
                api.functions[a] = {}
                table.insert(api.owners, a)
            end
            table.insert(api.functions[a], b)
        elseif kind == 'class' then
            api.classes[a] = true
        elseif kind == 'global' then
            table.insert(api.globals, a)
        end
    end
    return api
end

local position = {x = 100, y = 100, z = 7}

-- One object of each class that can be had without a server, to call the methods on.
local function makeSelves()
    local player = g_game.getLocalPlayer()
    return {
        ProtocolGame = ProtocolGame.create(),
        House = House.create(),
        Spawn = Spawn.create(),
        Town = Town.create(),
        CreatureType = CreatureType.create(),
        Creature = Creature.create(),
        Item = Item.create(100),
        Thing = Item.create(101),
        StaticText = StaticText.create(),
        ItemType = g_things.getItemType(100),
        ThingType = g_things.getThingType(100, 0),
        Tile = g_map.createTile(position),
        LocalPlayer = player,
        Player = player,
        UIItem = UIItem.create(),
        UICreature = UICreature.create(),
        UIMap = UIMap.create(),
        UIMinimap = UIMinimap.create(),
        UIProgressRect = UIProgressRect.create(),
    }
end

-- The values and their count, nil among them.
local function junkValues(foreign)
    local function list(...)
        return {...}, select('#', ...)
    end
    return list(nil, 'junk', '', {}, {x = -1, y = -1, z = -1}, {x = 65535, y = 65535, z = 255}, true, print,
                -1, 0, 0.5, 2 ^ 31, -2 ^ 31 - 1, 2 ^ 32, 2 ^ 53, -2 ^ 63, 1e308, -1e308, 0 / 0, math.huge,
                -math.huge, foreign)
end

local calls, errors = 0, 0

local function try(f, ...)
    calls = calls + 1
    if not pcall(f, ...) then
        errors = errors + 1
    end
end

-- Every shape of call for one function: nothing at all, then each junk value alone, as every argument, and
-- after a sound first argument of each usual kind.
local function sweep(f, junk, count, self)
    local function call(...)
        if self then
            try(f, self, ...)
        else
            try(f, ...)
        end
    end
    call()
    for i = 1, count do
        local j = junk[i]
        call(j)
        call(j, j, j, j, j, j)
        call(1, j, j, j)
        call('name', j, j)
        call(position, j, j)
    end
end

local function run()
    -- Files the calls write go into the work directory's own write folder.
    local workDir = g_resources.getWorkDir()
    g_resources.setWriteDir(workDir .. (workDir:sub(-1) == '/' and '' or '/') .. 'write')
    local api = readApi()
    -- The bundled appearance data is written for protocol 850's features; the sweep itself runs with none, so no
    -- junk host is ever connected to.
    g_game.setProtocolVersion(850)
    local loaded = g_sprites.loadSpr('/things/world.spr') and g_things.loadDat('/things/world.dat')
    g_game.setProtocolVersion(0)
    if not loaded then
        g_logger.error('junk sweep: no appearance data')
        g_app.exit()
        return
    end
    local selves = makeSelves()
    local foreign = UIWidget.create()
    local junk, count = junkValues(foreign)
    local widgets = {foreign, selves.UIItem, selves.UICreature, selves.UIMap, selves.UIMinimap, selves.UIProgressRect}
    for _, name in ipairs(api.globals) do
        g_logger.info('junk sweep: ' .. name)
        sweep(_G[name], junk, count)
    end
    for _, owner in ipairs(api.owners) do
        g_logger.info('junk sweep: ' .. owner)
        local owned = _G[owner]
        local self = api.classes[owner] and selves[owner]
        for _, name in ipairs(api.functions[owner]) do
            local f = rawget(owned, name)
            if name == 'create' and owner:sub(1, 2) == 'UI' then
                -- Widgets live until destroyed, as a module's own would.
                local create = f
                f = function(...)
                    local widget = create(...)
                    table.insert(widgets, widget)
                    return widget
                end
            end
            sweep(f, junk, count)
            if self and name ~= 'create' and name ~= 'createKrb' then
                sweep(f, junk, count, self)
            end
        end
    end
    for _, widget in ipairs(widgets) do
        widget:destroy()
    end
    g_logger.info(string.format('junk sweep done: %d calls, %d answered with a Lua error', calls, errors))
    g_app.exit()
end

g_dispatcher.addEvent(run)
