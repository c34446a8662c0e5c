-- Shows the game world with no server: the bundled appearances, and the bundled recording played in a map view
-- that fills the window, with a minimap of the squares seen so far in its top right corner. The recording starts
-- again a second after it ends. When the command line names a live stream (--watch-stream, --stream-host,
-- --stream-port and maybe --stream-token), the same map view shows that stream instead, watched as a spectator; a
-- stream that cannot be reached or refuses the spectator is named on the screen and the recording plays.
--
-- Without --keep-running the program ends after a short while, as a first look at the client.

local ShortRunLength = 5000
local RestartDelay = 1000
local CameraInterval = 100
-- A spectator logs in with this account; the stream's token is its password and the caster its character.
local SpectatorAccount = '10'

local screen
local map
local minimap
local notice
local replayId = 0
-- The dispatcher keeps only weak references to Lua callbacks: the module holds them while they are due.
local cameraEvent
local endEvent
local restartEvent
local followCamera
local cameraShown = false
local finish
local restart
-- The g_game callbacks this module listens to, beside other modules (the library's connect).
local gameCallbacks = {}

local function setGameCallback(name, callback)
    gameCallbacks[name] = callback
    connect(g_game, {[name] = callback})
end

local function restoreGameCallbacks()
    disconnect(g_game, gameCallbacks)
    gameCallbacks = {}
end

local function loadAppearances()
    -- Creature names and the world's texts ask for their font by this name.
    if not g_fonts.importFont('/fonts/verdana-11px-rounded') then
        g_logger.error('[game] the name font /fonts/verdana-11px-rounded could not be loaded')
    end
    -- The protocol version comes first: the features it turns on decide how the appearance data's attribute bytes
    -- are numbered, and the bundled data is written for them. A reload finds the version already set and reads the
    -- data the same way.
    g_game.setProtocolVersion(850)
    if not g_sprites.loadSpr('/things/world.spr') then
        g_logger.error('[game] the sprites /things/world.spr could not be loaded')
        return false
    end
    if not g_things.loadDat('/things/world.dat') then
        g_logger.error('[game] the appearance data /things/world.dat could not be loaded')
        return false
    end
    return true
end

-- The minimap looks where the map view looks. The first place the view shows is logged.
function followCamera()
    if not map or not minimap then
        return
    end
    local position = map:getCameraPosition()
    if position and position.x and position.x ~= 65535 and position.x ~= 0 then
        minimap:setCameraPosition(position)
        if not cameraShown then
            cameraShown = true
            local creature = map:getFollowingCreature()
            g_logger.info('[game] the map view shows ' .. (creature and creature:getName() or 'the world') .. ' at ' ..
                          position.x .. ' ' .. position.y .. ' ' .. position.z)
        end
    end
end

local function showScreen()
    if not g_ui.importStyle('/game/game') then
        return false
    end
    screen = g_ui.displayUI('/game/screen')
    if not screen then
        return false
    end
    map = screen
    minimap = screen:getChildById('minimap')
    notice = screen:getChildById('notice')
    cameraEvent = g_dispatcher.cycleEvent(followCamera, CameraInterval)
    return true
end

function restart()
    restartEvent = nil
    local session = replayId ~= 0 and g_game.getStreamSession(replayId)
    if session then
        g_logger.info('[game] the recording starts again')
        session:replayRestart()
    end
end

local function playRecording()
    setGameCallback('onReplaySessionStart', function(id, path, info)
        g_logger.info('[game] playing ' .. path .. ': ' .. (info.playerName or '?') .. ', "' ..
                      (info.streamTitle or '') .. '", ' .. (info.durationMs or '?') .. ' ms')
    end)
    setGameCallback('onReplayEnd', function(id)
        if id == replayId and not restartEvent then
            restartEvent = g_dispatcher.scheduleEvent(restart, RestartDelay)
        end
    end)
    setGameCallback('onReplayOpenError', function(message)
        g_logger.error('[game] the recording cannot be played: ' .. tostring(message))
    end)
    -- Recordings are opened as files of the system, not through the work directory's search path.
    local path = g_resources.getWorkDir() .. 'recordings/walk.wyr'
    replayId = g_game.openReplay(path)
    if replayId == 0 then
        g_logger.error('[game] the recording ' .. path .. ' could not be opened')
        return false
    end
    local session = g_game.getStreamSession(replayId)
    map:bindStreamSession(session)
    g_logger.info('[game] map view bound to replay session ' .. replayId)
    return true
end

-- Tells the player something along the bottom of the screen.
local function showNotice(text)
    notice:setText(text)
    notice:setVisible(true)
end

-- The stream server's public key: "n=<modulus>" and "e=<exponent>" lines in /serverkey.txt of the work directory.
local function readServerKey()
    if not g_resources.fileExists('/serverkey.txt') then
        return nil
    end
    local text = g_resources.readFileContents('/serverkey.txt')
    local n = text:match('n=(%d+)')
    if not n then
        g_logger.error('[game] /serverkey.txt holds no "n=<modulus>" line')
        return nil
    end
    return {n = n, e = text:match('e=(%d+)') or '65537'}
end

local function watchStream()
    local caster = g_client.getWatchStreamCaster()
    local host = g_client.getWatchStreamHost()
    local port = g_client.getWatchStreamPort()
    local token = g_client.getWatchStreamToken()
    local key = readServerKey()
    if not key then
        g_logger.error('[game] no stream server key in /serverkey.txt: the stream of ' .. caster ..
                       ' cannot be watched; playing the recording instead')
        return false
    end
    g_crypt.rsaSetPublicKey(key.n, key.e)
    local watching = false
    setGameCallback('onGameStart', function()
        watching = true
        local player = g_game.getLocalPlayer()
        if player then
            map:followCreature(player)
        end
        g_logger.info('[game] watching the stream of ' .. caster .. ' as a spectator; map view follows ' ..
                      (player and player:getName() or '?'))
    end)
    setGameCallback('onGameEnd', function()
        g_logger.info('[game] the stream of ' .. caster .. ' has ended')
    end)
    -- A stream that cannot be watched leaves the screen to the recording, with a word on why.
    local function playRecordingInstead(reason)
        g_logger.error('[game] the stream of ' .. caster .. ' at ' .. host .. ':' .. port .. ' ' .. reason)
        if replayId == 0 then
            showNotice('The stream of ' .. caster .. ' ' .. reason .. '.\nPlaying the recording instead.')
            playRecording()
        end
    end
    setGameCallback('onLoginError', function(message)
        playRecordingInstead('refused the spectator: ' .. tostring(message))
    end)
    setGameCallback('onConnectionError', function(message)
        playRecordingInstead((watching and 'was lost: ' or 'cannot be reached: ') .. tostring(message))
    end)
    -- The token is the spectator's password: it is never written to the log.
    g_logger.info('[game] logging in to the stream of ' .. caster .. ' at ' .. host .. ':' .. port ..
                  ' as a spectator')
    g_game.loginWorld(SpectatorAccount, token, '', host, port, caster, false, '', 0)
    return true
end

function finish()
    g_logger.info('[game] finished')
    g_app.exit()
end

function start()
    if not loadAppearances() or not showScreen() then
        g_logger.error('[game] the game screen cannot be shown')
        return
    end
    if not (g_client.hasWatchStreamArgs() and watchStream()) then
        playRecording()
    end

    local run = require('runcounter').count
    if getStartupOption('keep-running') then
        g_logger.info('[game] run ' .. run .. ' keeps running until it is closed')
        return
    end
    g_logger.info('[game] run ' .. run .. ' ends in ' .. ShortRunLength / 1000 .. ' seconds')
    endEvent = g_dispatcher.scheduleEvent(finish, ShortRunLength)
end

function stop()
    for _, event in pairs({cameraEvent, endEvent, restartEvent}) do
        event:cancel()
    end
    cameraEvent, endEvent, restartEvent = nil, nil, nil
    if g_game.isOnline() or g_game.isLogging() then
        g_game.forceLogout()
    end
    if replayId ~= 0 then
        if map then
            map:unbindStreamSession()
        end
        g_game.closeStream(replayId)
        replayId = 0
    end
    restoreGameCallbacks()
    if screen then
        screen:destroy()
    end
    screen, map, minimap, notice = nil, nil, nil, nil
    cameraShown = false
    g_logger.info('[game] stopped')
end
