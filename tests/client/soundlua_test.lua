-- Runs inside korin as init.lua: drives g_sounds and the sound classes and writes what it saw to report.txt.
-- The test gives the program either a sound device (OpenAL Soft writing a wave file) or none (device.txt).
local report = {}
local function say(line) table.insert(report, line) end
local function names(tableName)
    local found = {}
    for key, value in pairs(_G[tableName]) do
        if type(value) == 'function' then table.insert(found, key) end
    end
    table.sort(found)
    return tableName .. ' ' .. table.concat(found, ' ')
end
local function finish()
    local file = io.open('report.txt', 'w')
    file:write(table.concat(report, '\n'), '\n')
    file:close()
    g_app.exit()
end

for _, name in ipairs({'g_sounds', 'SoundSource', 'CombinedSoundSource', 'StreamSoundSource', 'SoundChannel'}) do
    say(names(name))
end
say('bases ' .. tostring(getmetatable(StreamSoundSource).__index == SoundSource) .. ' ' ..
    tostring(getmetatable(CombinedSoundSource).__index == SoundSource))

local hasDevice = g_resources.readFileContents('device.txt') == 'yes'
say('enabled ' .. tostring(g_sounds.isAudioEnabled()))

local channel = g_sounds.getChannel(2)
say('channel ' .. channel:getClassName() .. ' ' .. channel:getId() .. ' ' .. channel:getGain() .. ' ' ..
    tostring(channel:isEnabled()) .. ' ' .. tostring(channel:isPlaying()) .. ' ' ..
    tostring(g_sounds.getChannel(2) == channel))
channel:setGain(0.5)
channel:disable()
say('switched ' .. channel:getGain() .. ' ' .. tostring(channel:isEnabled()))
channel:setEnabled(true)
channel:enable()

if not hasDevice then
    -- Silent: nothing plays, and the frame loop runs at its usual pace.
    say('play ' .. tostring(g_sounds.play('tone', 0, 1)) .. ' ' .. tostring(channel:play('tone', 0, 1)))
    g_sounds.preload('tone')
    channel:enqueue('tone', 0, 1)
    g_sounds.stopAll()
    g_dispatcher.scheduleEvent(function()
        say('fps ' .. tostring(g_app.getBackgroundPaneFps() >= 100))
        finish()
    end, 2100)
    return
end

g_sounds.preload('tone')
local source = g_sounds.play('tone', 0, 1)
say('play ' .. source:getClassName() .. ' ' .. tostring(source == source))
source.tag = 'mine'
local played = channel:play('tone.ogg', 0, 1)
say('channel play ' .. played:getClassName() .. ' ' .. tostring(channel:isPlaying()))
channel:stop(0)
channel:enqueue('tone', 0, 0)
channel:stop(0.5)
g_sounds.disableAudio()
say('disabled ' .. tostring(g_sounds.isAudioEnabled()) .. ' ' .. tostring(g_sounds.play('tone', 0, 1)))
g_sounds.enableAudio()
g_sounds.setAudioEnabled(false)
g_sounds.setAudioEnabled(true)
g_sounds.stopAll()

-- Heard in the wave file: the cached tone, then the other one, streamed.
g_dispatcher.scheduleEvent(function()
    g_sounds.play('tone', 0, 1)
    g_dispatcher.scheduleEvent(function()
        say('streamed ' .. g_sounds.play('long', 0, 1):getClassName() .. ' ' .. tostring(source.tag == 'mine'))
        g_dispatcher.scheduleEvent(finish, 1200)
    end, 500)
end, 100)
