-- Shows the client alive: a small screen of widgets built from style and UI files (its button ends the
-- program), a heartbeat line every half second, and the end of the program after two seconds unless the
-- command line holds --keep-running.

local HeartbeatInterval = 500
local DemoLength = 2000

local heartbeat
local screen
-- The dispatcher keeps only weak references to Lua callbacks: the module holds them while they are due.
local beats = 0
local function beat()
    beats = beats + 1
    g_logger.info('[demo] heartbeat ' .. beats .. ' at ' .. g_clock.millis() .. ' ms')
end
local function finish()
    -- The program ends after this frame: nothing beats after the last word.
    heartbeat:cancel()
    g_logger.info('[demo] finished')
    g_app.exit()
end

function start()
    heartbeat = g_dispatcher.cycleEvent(beat, HeartbeatInterval)
    if g_ui.importStyle('/demo/styles') then
        screen = g_ui.displayUI('/demo/screen')
    end
    if screen then
        g_logger.info('[demo] showing "' .. screen:getChildById('title'):getText() .. '"')
    end

    local run = require('runcounter').count
    if getStartupOption('keep-running') then
        g_logger.info('[demo] run ' .. run .. ' keeps running until it is closed')
        return
    end
    g_logger.info('[demo] run ' .. run .. ' ends in ' .. DemoLength / 1000 .. ' seconds')
    g_dispatcher.scheduleEvent(finish, DemoLength)
end

function stop()
    heartbeat:cancel()
    if screen then
        screen:destroy()
    end
    g_logger.info('[demo] stopped')
end
