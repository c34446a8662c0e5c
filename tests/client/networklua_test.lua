-- Runs inside korin as init.lua: a listener, framed protocols, a raw client and messages working together over
-- loopback on the port named in port.txt. Every observation goes to report.txt, one line each, in an order
-- the conversation fixes (callbacks whose order the network decides only store what they saw).
local port = tonumber(io.open('port.txt'):read('*a'))
local report = {}
local function say(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = tostring(select(i, ...)) end
    table.insert(report, table.concat(parts, ' '))
end

local function finish()
    local file = io.open('report.txt', 'w')
    file:write(table.concat(report, '\n'), '\n')
    file:close()
    g_app.exit()
end

-- true when the call raises an error holding the text; otherwise what happened instead.
local function raises(text, fn, ...)
    local ok, err = pcall(fn, ...)
    if ok then return 'no error' end
    return tostring(err):find(text, 1, true) ~= nil or tostring(err)
end

local steps = {}
local function nextStep()
    local step = table.remove(steps, 1)
    if step then return step() end
    finish()
end

-- A conversation that stalls still reports what it saw. The dispatcher holds its callbacks weakly: globals
-- keep them alive.
stalled = function()
    say('stalled')
    finish()
end
g_dispatcher.scheduleEvent(stalled, 30000)

-- Each accept is handed to the next handler in line.
local acceptHandlers = {}
local function onAccept(_, connection, message, code) table.remove(acceptHandlers, 1)(connection, message, code) end

-- Messages alone: an RSA round trip and the errors of bad reads.
table.insert(steps, function()
    -- A 512-bit test key.
    g_crypt.rsaSetPublicKey('11980072502604917850027474732195500227670958391318408487603340710813023084928350664911049'
                            .. '250044111190095738084059610529934062406913704988594097928774752781', '65537')
    g_crypt.rsaSetPrivateKey('110469910623957017995374012613984661978913670388680185073374499373166498262889',
                             '108446475922167204820977020297900273094155528426391079504495747508920000161029',
                             '31998896677922255666986731950971547596835394760216174157421987448736129072381547256957'
                             .. '35648831984469197472765242153718512756223362954822568442457223356833')
    local size = g_crypt.rsaGetSize()
    local sealed = OutputMessage.create()
    sealed:addU8(0)
    sealed:addPaddingBytes(size - 1, 0x11)
    local clear = sealed:getBuffer()
    sealed:encryptRsa()
    local input = InputMessage.create()
    input:setBuffer(sealed:getBuffer())
    say('rsa', size, sealed:getBuffer() ~= clear, input:decryptRsa(size), input:getReadSize(), input:getU8())
    input:setBuffer(sealed:getBuffer())
    say('rsa wrong size', input:decryptRsa(16))
    local short = OutputMessage.create()
    short:addU8(1)
    say('rsa short', raises('insufficient bytes in buffer to encrypt', short.encryptRsa, short))

    input:setBuffer('\1\2\3')
    say('eof', input:getU8(), input:getU8(), input:getU8(), input:eof(), raises('InputMessage eof reached', input.getU8, input))
    input:setBuffer('\5\0ab')
    say('short string', raises('InputMessage eof reached', input.getString, input), input:getReadSize())
    say('nil object', raises('passed object is nil', InputMessage.getU8, nil))
    nextStep()
end)

-- Framed conversation: the client's frames reach a protocol on the accepted connection, whose answers come
-- back. The settings only ever get stricter, as both sides switch at the same frame: plain, then checksum,
-- then XTEA, then 4-byte sizes with a body beyond 65535 bytes read progressively. A last frame asks the
-- accepting side to close.
local modes = {
    {name = 'plain'},
    {name = 'checksum', checksum = true},
    {name = 'xtea', xtea = true},
    {name = 'big', big = true},
}
local key
local function applyMode(protocol, mode)
    if mode.checksum then protocol:enableChecksum() end
    if mode.xtea then
        protocol:setXteaKey(key[1], key[2], key[3], key[4])
        protocol:enableXteaEncryption()
    end
    if mode.big then protocol:setBigPackets(true) end
end

table.insert(steps, function()
    server = Server.create(port)
    say('server', server:isOpen(), Server.create(0) == nil, Server.create(65536) == nil)
    server.onAccept = onAccept

    local accepted
    table.insert(acceptHandlers, function(connection, text, code)
        accepted = {text, code, iptostring(connection:getIp())}
        serverSide = Protocol.create()
        serverSide:setConnection(connection)
        serverSide.onRecv = function(self, message)
            if accepted then
                say('accepted', accepted[1], accepted[2], accepted[3])
                accepted = nil
            end
            local name = message:getString()
            if name == 'bye' then
                say('server read bye', message:eof())
                self:disconnect()
                return
            end
            local mode = modes[1]
            local reply = OutputMessage.create()
            reply:addString(name:upper())
            local number = message:getU32()
            reply:addU32(number + 1)
            local wide = message:getU64()
            reply:addU64(wide * 2)
            if mode.big then
                local first = message:getString()
                reply:addString(message:getString())
                reply:addString(first)
            end
            say('server read', mode.name, message:eof())
            self:send(reply)
            if modes[2] then applyMode(self, modes[2]) end
            self:recv()
        end
        serverSide:recv()
    end)
    server:acceptNext()

    client = Protocol.create()
    client:generateXteaKey()
    key = client:getXteaKey()
    local pieces = {}
    local function sendRound()
        local mode = modes[1]
        local message = OutputMessage.create()
        message:addString(mode.name)
        message:addU32(#mode.name * 1000)
        message:addU64(2 ^ 40 + #mode.name)
        if mode.big then
            message:addString(string.rep('a', 40000))
            message:addString(string.rep('b', 40000))
        end
        client:send(message)
        say('client sent', mode.name, message:getMessageSize())
    end
    client.onConnect = function(self)
        local huge = OutputMessage.create()
        huge:addString(string.rep('x', 40000))
        huge:addString(string.rep('y', 40000))
        say('too large', raises('too large for its size field', self.send, self, huge), huge:getMessageSize())
        sendRound()
        self:recv()
    end
    client.onPieceProgress = function(_, received, total) table.insert(pieces, {received, total}) end
    client.onRecv = function(self, message)
        local mode = modes[1]
        local name = message:getString()
        local number = message:getU32()
        local doubled = message:getU64() == 2 ^ 41 + 2 * #mode.name
        if mode.big then
            local swapped = message:getString() == string.rep('b', 40000)
            swapped = message:getString() == string.rep('a', 40000) and swapped
            local last = pieces[#pieces]
            say('client read', mode.name, name, number, doubled, swapped, 'pieces', last[1] .. '/' .. last[2], message:eof())
        else
            say('client read', mode.name, name, number, doubled, message:eof())
        end
        table.remove(modes, 1)
        if #modes == 0 then
            -- The accepting side closes on this word: the end of the stream is an error here.
            local bye = OutputMessage.create()
            bye:addString('bye')
            self:send(bye)
            self:recv()
            return
        end
        applyMode(self, modes[1])
        if modes[1].big then self:setProgressiveReads(true) end
        sendRound()
        self:recv()
    end
    client.onError = function(_, message, code)
        say('client error', message, code)
        nextStep()
    end
    client:connect('127.0.0.1', port, false, '', 0, '', '')
end)

-- Raw bytes: a hand-made frame from the plain-text client, read by a protocol on the accepted connection; its
-- answer arrives at the client byte for byte. The client reaches the IPv4 listener by name.
table.insert(steps, function()
    table.insert(acceptHandlers, function(connection)
        rawSide = Protocol.create()
        rawSide:setConnection(connection)
        rawSide.onRecv = function(self, message)
            say('raw frame', message:getString_v2(message:getUnreadSize()))
            local reply = OutputMessage.create()
            reply:addString('world')
            self:send(reply)
        end
        rawSide:recv()
    end)
    server:acceptNext()

    local received = ''
    http = ProtocolHttp.create()
    http.onConnect = function(self)
        self:send('\5\0he')
        self:send('llo')
    end
    http.onRecv = function(_, data)
        received = received .. data
        if #received < 9 then return end
        say('http read', received == '\7\0\5\0world', #received)
        rawSide:disconnect()
    end
    http.onError = function(_, message, code)
        say('http error', message, code)
        nextStep()
    end
    http:connect('localhost', port)
end)

-- A closed listener: its pending accept ends aborted, a second close fails, and nobody answers on the port.
table.insert(steps, function()
    table.insert(acceptHandlers, function(_, message, code)
        say('accept after close', message, code)
        late = Protocol.create()
        late.onError = function(_, message, code)
            say('late connect', message, code)
            nextStep()
        end
        late:connect('127.0.0.1', port, false, '', 0, '', '')
    end)
    server:acceptNext()
    server:close()
    say('server closed', server:isOpen(), raises('', server.close, server))
end)

nextStep()
