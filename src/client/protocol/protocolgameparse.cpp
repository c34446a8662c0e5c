/*
 * Turns server frames into game state: parseMessage takes one opcode byte at a time, offers it to
 * a Lua hook, then calls the handler that dispatchTable holds for it. Messages carry no length
 * here, so a handler must read exactly its own fields, even those it will not use, or the next
 * opcode is read from the wrong byte. That is why handlers read first and only then ask isMain(),
 * which keeps streams and replays from driving the player's own session in g_game. Creature and
 * light updates go to m_targetMap, the map of this protocol. A failed frame ends in
 * tearDownAfterFailure, which picks a different ending for a replay, a stream and the main login.
 */
#include <client/protocol/protocolgame.h>

#include <client/session/discordpresence.h>
#include <client/session/game.h>
#include <client/world/creature.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <array>
#include <initializer_list>
#include <vector>

// One opcode of the server's message table: its name, and the handler when its fields are read here.
struct ProtocolGame::Entry {
    // Null marks an opcode the server table does not list; parseMessage refuses it before it looks
    // at the handler.
    const char* name = nullptr;
    // Null beside a set name means the message is known but not read, so the error can name it.
    Handler handler = nullptr;
};

namespace {

// Equals 0x0a, the lowest opcode in the table below. Opcodes 0 to 9 are refused by the built-in
// dispatch, though a Lua hook sees them first and may consume them.
constexpr int FirstOpcode = 10;

// Pairs used to fill the dispatch table by index, so their order is free; with the same opcode
// twice, the later name would win.
struct Row {
    uint8_t opcode;
    const char* name;
};

// The 134 server messages from opcode 10 to 255 (an opcode not listed is unhandled). Rows of this table that
// have no handler yet are refused like an unhandled opcode, naming the message.
constexpr Row MessageNames[] = {
    {0x0a, "parseLoginOrPending"},
    {0x0b, "parseGMActions"},
    {0x0f, "parseEnterGame"},
    {0x11, "parseUpdateNeeded"},
    {0x14, "parseLoginError"},
    {0x15, "parseLoginAdvice"},
    {0x16, "parseLoginWait"},
    {0x17, "parseLogin"},
    {0x19, "parsePendingDownloads"},
    {0x1d, "parsePingOrBack"},
    {0x1e, "parseBackOrPing"},
    {0x1f, "parseChallenge"},
    {0x28, "parseDeath"},
    {0x32, "parseExtendedOpcode"},
    {0x33, "parseChangeMapAwareRange"},
    {0x34, "parseGuildEmblem"},
    {0x35, "parseColorChange"},
    {0x36, "parseItemColorChange"},
    {0x37, "parseItemColorChange2"},
    {0x38, "parseItemColorChange3"},
    {0x39, "parseHasFreeSketch"},
    {0x3a, "parseIsSketchling"},
    {0x3b, "parseSetThrottle"},
    {0x40, "parseReceiveMedia"},
    {0x41, "parseMissileFromItem"},
    {0x42, "parseCreatureJump"},
    {0x43, "parseCreateSpecialEffect"},
    {0x44, "parseCreatureAura"},
    {0x45, "parseColoredMagicEffect"},
    {0x46, "parseColoredDistanceMissile"},
    {0x47, "parseDiscordPresence"},
    {0x48, "parseBossBar"},
    {0x64, "parseMapDescription"},
    {0x65, "parseMapMoveNorth"},
    {0x66, "parseMapMoveEast"},
    {0x67, "parseMapMoveSouth"},
    {0x68, "parseMapMoveWest"},
    {0x69, "parseUpdateTile"},
    {0x6a, "parseTileAddThing"},
    {0x6b, "parseTileTransformThing"},
    {0x6c, "parseTileRemoveThing"},
    {0x6d, "parseCreatureMove"},
    {0x6e, "parseOpenContainer"},
    {0x6f, "parseCloseContainer"},
    {0x70, "parseContainerAddItem"},
    {0x71, "parseContainerUpdateItem"},
    {0x72, "parseContainerRemoveItem"},
    {0x78, "parseAddInventoryItem"},
    {0x79, "parseRemoveInventoryItem"},
    {0x7a, "parseOpenNpcTrade"},
    {0x7b, "parsePlayerGoods"},
    {0x7c, "parseCloseNpcTrade"},
    {0x7d, "parseOwnTrade"},
    {0x7e, "parseCounterTrade"},
    {0x7f, "parseCloseTrade"},
    {0x82, "parseWorldLight"},
    {0x83, "parseMagicEffect"},
    {0x84, "parseAnimatedText"},
    {0x85, "parseDistanceMissile"},
    {0x86, "parseCreatureMark"},
    {0x87, "parseTrappers"},
    {0x8c, "parseCreatureHealth"},
    {0x8d, "parseCreatureLight"},
    {0x8e, "parseCreatureOutfit"},
    {0x8f, "parseCreatureSpeed"},
    {0x90, "parseCreatureSkulls"},
    {0x91, "parseCreatureShields"},
    {0x92, "parseCreatureUnpass"},
    {0x96, "parseEditText"},
    {0x97, "parseEditList"},
    {0x9f, "parsePlayerInfo"},
    {0xa0, "parsePlayerStats"},
    {0xa1, "parsePlayerSkills"},
    {0xa2, "parsePlayerState"},
    {0xa3, "parsePlayerCancelAttack"},
    {0xa4, "parseSpellCooldown"},
    {0xa5, "parseSpellGroupCooldown"},
    {0xa6, "parseMultiUseCooldown"},
    {0xaa, "parseTalk"},
    {0xab, "parseChannelList"},
    {0xac, "parseOpenChannel"},
    {0xad, "parseOpenPrivateChannel"},
    {0xae, "parseRuleViolationChannel"},
    {0xaf, "parseRuleViolationRemove"},
    {0xb0, "parseRuleViolationCancel"},
    {0xb1, "parseRuleViolationLock"},
    {0xb2, "parseOpenOwnPrivateChannel"},
    {0xb3, "parseCloseChannel"},
    {0xb4, "parseTextMessage"},
    {0xb5, "parseCancelWalk"},
    {0xb6, "parseWalkWait"},
    {0xbe, "parseFloorChangeUp"},
    {0xbf, "parseFloorChangeDown"},
    {0xc8, "parseOpenOutfitWindow"},
    {0xd2, "parseVipAdd"},
    {0xd3, "parseVipState"},
    {0xd4, "parseVipLogout"},
    {0xd6, "parseStreamSessionStart"},
    {0xd7, "parseStreamSessionEnd"},
    {0xd8, "parseCreatureNameStyle"},
    {0xd9, "parseCreatureOutfitFx"},
    {0xda, "parseCreatureScale"},
    {0xdb, "parseRecordingChunk"},
    {0xdc, "parseTutorialHint"},
    {0xdd, "parseAutomapFlag"},
    {0xde, "parseCritdexCh"},
    {0xdf, "parseCritMarket"},
    {0xe0, "parsePlayerCritter"},
    {0xe1, "parseItemsMarket"},
    {0xe2, "parseDuelCount"},
    {0xe3, "parseHasCritter"},
    {0xe4, "parseDuelWindow"},
    {0xe5, "parseTopMedals"},
    {0xe6, "parseChangeCameraCenter"},
    {0xe8, "parseCritterHealth"},
    {0xe9, "parseSound"},
    {0xea, "parseAddonColorable"},
    {0xeb, "parseIsMorphling"},
    {0xec, "parseCanUseTransform"},
    {0xed, "parseCanUseMemmorySlot"},
    {0xee, "parseHasFreeMemmorySlots"},
    {0xef, "parseIsCritter"},
    {0xf0, "parseQuestLog"},
    {0xf1, "parseQuestLine"},
    {0xf3, "parseChannelEvent"},
    {0xf4, "parseItemInfo"},
    {0xf5, "parsePlayerInventory"},
    {0xf9, "parseRemoveCritterMana"},
    {0xfa, "parseAddCritterMana"},
    {0xfb, "parseCritterSpell"},
    {0xfc, "parseRemoveCritterSpells"},
    {0xfd, "parseRemoveCritter"},
    {0xfe, "parseAddCritter"},
    {0xff, "parseAddCritters"},
};

}

// Returns the first of 256 entries, one for each value a byte can take, so an opcode read with
// getU8 can index it without a bounds check. The table is static, so the pointer stays valid
// between calls.
const ProtocolGame::Entry* ProtocolGame::dispatchTable()
{
    // The lambda runs once, on the first call, and later calls reuse its result. It sits inside a
    // member function, which gives it access to the class's Entry and Handler types.
    static const std::array<Entry, 256> table = [] {
        // Value initialisation leaves each name and handler null, the state parseMessage reads as
        // an unknown opcode.
        std::array<Entry, 256> entries{};
        for(const Row& row : MessageNames)
            entries[row.opcode].name = row.name;
        // A handler works only if its opcode also has a row in MessageNames: parseMessage tests
        // the name first, so an entry added here alone would still be refused as unhandled.
        const std::initializer_list<std::pair<uint8_t, Handler>> handlers = {
            {0x0a, &ProtocolGame::parseLoginOrPending},      {0x0b, &ProtocolGame::parseGMActions},
            {0x0f, &ProtocolGame::parseEnterGame},           {0x11, &ProtocolGame::parseUpdateNeeded},
            {0x14, &ProtocolGame::parseLoginError},          {0x15, &ProtocolGame::parseLoginAdvice},
            {0x16, &ProtocolGame::parseLoginWait},           {0x17, &ProtocolGame::parseLogin},
            {0x1d, &ProtocolGame::parsePingOrBack},          {0x1e, &ProtocolGame::parseBackOrPing},
            {0x1f, &ProtocolGame::parseChallenge},           {0x34, &ProtocolGame::parseGuildEmblem},
            {0x39, &ProtocolGame::parseHasFreeSketch},       {0x3b, &ProtocolGame::parseSetThrottle},
            {0x6f, &ProtocolGame::parseCloseContainer},      {0x7c, &ProtocolGame::parseCloseNpcTrade},
            {0x7f, &ProtocolGame::parseCloseTrade},          {0x82, &ProtocolGame::parseWorldLight},
            {0x8c, &ProtocolGame::parseCreatureHealth},      {0x8f, &ProtocolGame::parseCreatureSpeed},
            {0x90, &ProtocolGame::parseCreatureSkulls},      {0x91, &ProtocolGame::parseCreatureShields},
            {0x92, &ProtocolGame::parseCreatureUnpass},      {0xae, &ProtocolGame::parseRuleViolationChannel},
            {0xb1, &ProtocolGame::parseRuleViolationLock},   {0xb6, &ProtocolGame::parseWalkWait},
            {0xd4, &ProtocolGame::parseVipLogout},           {0xdc, &ProtocolGame::parseTutorialHint},
            {0xec, &ProtocolGame::parseCanUseTransform},     {0xed, &ProtocolGame::parseCanUseMemmorySlot},
            {0xee, &ProtocolGame::parseHasFreeMemmorySlots}, {0xf5, &ProtocolGame::parsePlayerInventory},
            {0xfc, &ProtocolGame::parseRemoveCritterSpells}, {0xfd, &ProtocolGame::parseRemoveCritter},
        };
        // Each assignment overwrites what the slot held, so an opcode repeated in a later list
        // would silently replace the handler set here.
        for(const auto& [opcode, handler] : handlers)
            entries[opcode].handler = handler;
        // The world in step with the server: map descriptions, tile and creature updates, effects.
        const std::initializer_list<std::pair<uint8_t, Handler>> worldHandlers = {
            {0x64, &ProtocolGame::parseMapDescription},
            {0x65, &ProtocolGame::parseMapMoveNorth},
            {0x66, &ProtocolGame::parseMapMoveEast},
            {0x67, &ProtocolGame::parseMapMoveSouth},
            {0x68, &ProtocolGame::parseMapMoveWest},
            {0x69, &ProtocolGame::parseUpdateTile},
            {0xbe, &ProtocolGame::parseFloorChangeUp},
            {0xbf, &ProtocolGame::parseFloorChangeDown},
            {0x33, &ProtocolGame::parseChangeMapAwareRange},
            {0x6a, &ProtocolGame::parseTileAddThing},
            {0x6b, &ProtocolGame::parseTileTransformThing},
            {0x6c, &ProtocolGame::parseTileRemoveThing},
            {0x6d, &ProtocolGame::parseCreatureMove},
            {0x8d, &ProtocolGame::parseCreatureLight},
            {0x8e, &ProtocolGame::parseCreatureOutfit},
            {0x86, &ProtocolGame::parseCreatureMark},
            {0x87, &ProtocolGame::parseTrappers},
            {0x35, &ProtocolGame::parseColorChange},
            {0xd8, &ProtocolGame::parseCreatureNameStyle},
            {0xd9, &ProtocolGame::parseCreatureOutfitFx},
            {0xda, &ProtocolGame::parseCreatureScale},
            {0x36, &ProtocolGame::parseItemColorChange},
            {0x37, &ProtocolGame::parseItemColorChange2},
            {0x38, &ProtocolGame::parseItemColorChange3},
            {0xe6, &ProtocolGame::parseChangeCameraCenter},
            {0x48, &ProtocolGame::parseBossBar},
            {0x83, &ProtocolGame::parseMagicEffect},
            {0x45, &ProtocolGame::parseColoredMagicEffect},
            {0x85, &ProtocolGame::parseDistanceMissile},
            {0x46, &ProtocolGame::parseColoredDistanceMissile},
            {0x84, &ProtocolGame::parseAnimatedText},
            {0x43, &ProtocolGame::parseCreateSpecialEffect},
            {0x41, &ProtocolGame::parseMissileFromItem},
            {0x42, &ProtocolGame::parseCreatureJump},
            {0x44, &ProtocolGame::parseCreatureAura},
            // Chat, player state, containers and trades, companions and markets, extended opcodes.
            {0x32, &ProtocolGame::parseExtendedOpcode},
            {0xaa, &ProtocolGame::parseTalk},
            {0xab, &ProtocolGame::parseChannelList},
            {0xac, &ProtocolGame::parseOpenChannel},
            {0xad, &ProtocolGame::parseOpenPrivateChannel},
            {0xaf, &ProtocolGame::parseRuleViolationRemove},
            {0xb0, &ProtocolGame::parseRuleViolationCancel},
            {0xb2, &ProtocolGame::parseOpenOwnPrivateChannel},
            {0xb3, &ProtocolGame::parseCloseChannel},
            {0xb4, &ProtocolGame::parseTextMessage},
            {0xd2, &ProtocolGame::parseVipAdd},
            {0xd3, &ProtocolGame::parseVipState},
            {0xf3, &ProtocolGame::parseChannelEvent},
            {0x96, &ProtocolGame::parseEditText},
            {0x97, &ProtocolGame::parseEditList},
            {0x9f, &ProtocolGame::parsePlayerInfo},
            {0xa0, &ProtocolGame::parsePlayerStats},
            {0xa1, &ProtocolGame::parsePlayerSkills},
            {0xa2, &ProtocolGame::parsePlayerState},
            {0xa3, &ProtocolGame::parsePlayerCancelAttack},
            {0xa4, &ProtocolGame::parseSpellCooldown},
            {0xa5, &ProtocolGame::parseSpellGroupCooldown},
            {0xa6, &ProtocolGame::parseMultiUseCooldown},
            {0x78, &ProtocolGame::parseAddInventoryItem},
            {0x79, &ProtocolGame::parseRemoveInventoryItem},
            {0x28, &ProtocolGame::parseDeath},
            {0xb5, &ProtocolGame::parseCancelWalk},
            {0xdd, &ProtocolGame::parseAutomapFlag},
            {0xe9, &ProtocolGame::parseSound},
            {0x6e, &ProtocolGame::parseOpenContainer},
            {0x70, &ProtocolGame::parseContainerAddItem},
            {0x71, &ProtocolGame::parseContainerUpdateItem},
            {0x72, &ProtocolGame::parseContainerRemoveItem},
            {0x7a, &ProtocolGame::parseOpenNpcTrade},
            {0x7b, &ProtocolGame::parsePlayerGoods},
            {0x7d, &ProtocolGame::parseOwnTrade},
            {0x7e, &ProtocolGame::parseCounterTrade},
            {0xfa, &ProtocolGame::parseAddCritterMana},
            {0xf9, &ProtocolGame::parseRemoveCritterMana},
            {0xe8, &ProtocolGame::parseCritterHealth},
            {0xe2, &ProtocolGame::parseDuelCount},
            {0xe5, &ProtocolGame::parseTopMedals},
            {0xe3, &ProtocolGame::parseHasCritter},
            {0xef, &ProtocolGame::parseIsCritter},
            {0xea, &ProtocolGame::parseAddonColorable},
            {0xeb, &ProtocolGame::parseIsMorphling},
            {0x3a, &ProtocolGame::parseIsSketchling},
            {0xfe, &ProtocolGame::parseAddCritter},
            {0xff, &ProtocolGame::parseAddCritters},
            {0xfb, &ProtocolGame::parseCritterSpell},
            {0xde, &ProtocolGame::parseCritdexCh},
            {0xe4, &ProtocolGame::parseDuelWindow},
            {0xe0, &ProtocolGame::parsePlayerCritter},
            {0xdf, &ProtocolGame::parseCritMarket},
            {0xe1, &ProtocolGame::parseItemsMarket},
            // What the desktop chat client shows of the player.
            {0x47, &ProtocolGame::parseDiscordPresence},
            // Live streams.
            {0xd6, &ProtocolGame::parseStreamSessionStart},
            {0xd7, &ProtocolGame::parseStreamSessionEnd},
            // Dialogs, quests and item information.
            {0xc8, &ProtocolGame::parseOpenOutfitWindow},
            {0xf0, &ProtocolGame::parseQuestLog},
            {0xf1, &ProtocolGame::parseQuestLine},
            {0xf4, &ProtocolGame::parseItemInfo},
        };
        for(const auto& [opcode, handler] : worldHandlers)
            entries[opcode].handler = handler;
        // Recording downloads and the server's media notices.
        const std::initializer_list<std::pair<uint8_t, Handler>> recordingHandlers = {
            {0xdb, &ProtocolGame::parseRecordingChunk},
            {0x19, &ProtocolGame::parsePendingDownloads},
            {0x40, &ProtocolGame::parseReceiveMedia},
        };
        for(const auto& [opcode, handler] : recordingHandlers)
            entries[opcode].handler = handler;
        return entries;
    }();
    return table.data();
}

// Reads a whole frame, which may hold many messages back to back. The loop ends when the bytes run
// out, the session closes or something throws; after a throw the rest of the frame is dropped,
// because the start of the next message is no longer known.
void ProtocolGame::parseMessage(const InputMessagePtr& message)
{
    // Handlers such as parseWorldLight and parseCreatureHealth use m_targetMap without testing it,
    // so this check protects them all. The whole frame is dropped, including messages that need no
    // map.
    if(!m_targetMap) {
        g_logger.warning(stdext::format(
            "[stream] parseMessage: m_targetMap is null (isStream=%d) - dropping packet (%d bytes remaining)",
            m_isStream ? 1 : 0, message->getUnreadSize()));
        return;
    }
    // Handlers may drop the last outside reference (a logout, a lost connection).
    const ProtocolGamePtr self(this);
    // The hook's first and third arguments, pushed by the first message a hook wants and kept on the Lua stack
    // for the rest of the frame, so a frame of many messages makes their userdata once.
    struct HookArguments {
        // An absolute Lua stack index, -1 until the first hook call. It stays right only while the
        // code run between messages leaves the stack as deep as it found it.
        int index = -1;
        ~HookArguments()
        {
            // Removes everything from index to the top: with index 3 and a top of 4, 4 - 3 + 1 = 2
            // values go. The struct is declared outside the try block, so this happens on normal
            // and failed frames alike, after the catch blocks have run.
            if(index > 0)
                g_lua.pop(g_lua.getTop() - index + 1);
        }
    } hookArguments;
    const Entry* table = dispatchTable();
    // An int rather than a byte, so that -1 can stand for nothing read yet in the error log.
    int opcode = -1;
    int prevOpcode = -1;
    try {
        // A handler or the hook may end this protocol's session (a logout, a closed stream or replay): what the
        // frame holds after that belongs to nobody.
        while(!message->eof() && !m_parseQueue.isClosed()) {
            opcode = message->getU8();
            // With feature 35 off, the first opcode above 0x32 starts the game: 0x32 does not,
            // 0x33 does. This comes before the hook and the handler, so both find the game
            // started. The flag is set for streams and replays too, though only the main session
            // tells g_game.
            if(!g_game.getFeature(Krc::GameFeature(35)) && !m_gameInitialized && opcode > 0x32) {
                if(isMain())
                    g_game.processGameStart();
                m_gameInitialized = true;
            }
            // A consumed message skips the handler and also the prevOpcode update, so the log's
            // previous opcode is the last one a built-in handler finished. When the hook has
            // closed the session, continue goes back to the loop condition, which then ends the
            // loop.
            if(runOpcodeHook(message, static_cast<uint8_t>(opcode), hookArguments.index) || m_parseQueue.isClosed())
                continue;
            const Entry& entry = table[opcode];
            if(opcode < FirstOpcode || !entry.name)
                stdext::throw_exception(stdext::format("unhandled opcode %d", opcode));
            // Without its handler the length of the message is unknown, so it cannot be skipped
            // and the frame has to fail.
            if(!entry.handler)
                stdext::throw_exception(
                    stdext::format("opcode %d (%s) is not read by this client", opcode, entry.name));
            (this->*entry.handler)(message);
            // The whole map described again answers any refresh the session asked for.
            if(opcode == 0x64 && isMain())
                g_game.processMapRefreshed();
            prevOpcode = opcode;
        }
    } catch(const OutOfStep& e) {
        // The mild ending: the unread bytes are lost but nothing is torn down, and the main
        // session asks for the map again to catch up. Catch clauses are tried in order, so this
        // one has to stay ahead of the general one to be sure of its exceptions.
        g_logger.error(stdext::format("ProtocolGame: frame stopped at opcode %d (%d bytes unread): %s", opcode,
                                      message->getUnreadSize(), e.what()));
        if(isMain())
            g_game.requestRefreshMap();
    } catch(const std::exception& e) {
        // Any failure, also one from outside the engine's own exceptions, ends the frame the same way.
        failFrame(message, opcode, prevOpcode, e.what());
    }
}

// Offers one message to the script's onOpcode and returns true if the script consumed it. The
// arguments parameter is the caller's stack index for the shared values: negative on the first
// call, filled in here and reused for later messages of the frame.
bool ProtocolGame::runOpcodeHook(const InputMessagePtr& message, uint8_t opcode, int& arguments)
{
    // No fields table: no hook, and no Lua work per message.
    if(!hasFieldsTable())
        return false;
    // Taken after the opcode byte, so a rewind puts the handler at the first field of the message.
    const uint32_t position = message->getReadPos();
    luaGetField("onOpcode");
    if(g_lua.isNil()) {
        g_lua.pop();
        return false;
    }
    // The field lookup left the hook on top, but the shared values must lie below it to outlive
    // the call. On an empty stack the hook is at 1, this at 2 and message at 3; copying the hook
    // to 4 and removing slot 1 leaves this at 1, message at 2 and the hook at 3, so arguments
    // becomes 1.
    if(arguments < 0) {
        const int hook = g_lua.getTop();
        g_lua.pushObject(this);
        g_lua.pushObject(message);
        g_lua.pushValue(hook);
        g_lua.remove(hook);
        arguments = hook;
    }
    // The depth to return to, just below the hook. In the example above the top is 3, so base is 2
    // and the shared pair survives the cleanup.
    const int base = g_lua.getTop() - 1;
    g_lua.pushValue(arguments);
    g_lua.pushInteger(opcode);
    g_lua.pushValue(arguments + 1);
    // Passes the protocol, the opcode and the message, and accepts however many values come back.
    // Only the last one decides, and a hook that returns nothing has not consumed the message.
    const int results = g_lua.signalCall(3, -1);
    bool consumed = false;
    if(results > 0)
        consumed = g_lua.toBoolean(-1);
    // Pops by measured depth instead of by result count, so the stack is back at base whatever the
    // call left there.
    g_lua.pop(g_lua.getTop() - base);
    // The script may have read fields just to look at them, so the position is put back for the
    // handler. After a consumed message it stays where the script left it, which means the script
    // must have read every field.
    if(!consumed)
        message->setReadPos(position);
    return consumed;
}

// Logs before the teardown, while the unread size and both opcodes are still at hand. The unread
// count together with the previous opcode helps to find a handler that read too much or too
// little.
void ProtocolGame::failFrame(const InputMessagePtr& message, int opcode, int prevOpcode, const std::string& what)
{
    g_logger.error(stdext::format(
        "ProtocolGame parse message exception (%d bytes unread, last opcode is %d, prev opcode is %d): %s",
        message->getUnreadSize(), opcode, prevOpcode, what));
    tearDownAfterFailure(what);
}

// Ends the session for a frame that was dropped rather than parsed, with the same outcome as a
// parse failure. A queue that is already closed means the session is over, so nothing is reported
// twice.
void ProtocolGame::onFrameDropped(const char* reason)
{
    if(m_parseQueue.isClosed())
        return;
    tearDownAfterFailure(reason);
    // A session's protocol reads nothing more; closing the session would end it the same way.
    if(m_isStream)
        g_dispatcher.addEvent([self = ProtocolGamePtr(this)] { self->disconnect(); });
}

// Chooses the ending by kind of session. The replay test comes first, so a protocol with both
// flags set is treated as a replay. Only the last branch touches the player's own connection.
void ProtocolGame::tearDownAfterFailure(const std::string& what)
{
    if(m_isReplay) {
        // A replay is stopped through this flag alone; no event is posted and g_game is not told.
        m_replayParseFailed = true;
        g_logger.error(stdext::format(
            "[replay] parseMessage exception on replay protocol (session %d) - stopping playback", m_sessionId));
        return;
    }
    if(m_isStream) {
        g_logger.error(stdext::format("[stream] parseMessage exception on stream protocol caster='%s' - closing "
                                      "stream session, NOT affecting main player",
                                      m_characterName));
        // The work is posted instead of done inside the failing parse. The event holds a reference
        // to keep the protocol alive until it runs, and has its own copies of the name and the
        // reason. Lua is told before the session is closed.
        g_dispatcher.addEvent([self = ProtocolGamePtr(this), caster = m_characterName, what] {
            g_lua.callGlobalField("g_game", "onStreamSessionError", caster, what, true);
            self->closeOwnStreamSession();
        });
        return;
    }
    // Whether the player was online is recorded now, since the state may have changed when the
    // event runs and processDisconnect comes before the reconnect decision. A failure before the
    // game was entered therefore never schedules a reconnect.
    g_dispatcher.addEvent([self = ProtocolGamePtr(this), wasOnline = g_game.isOnline(), what] {
        // The session's own login ends here: a login window waits to be told.
        if(!wasOnline && g_game.isLogging() && g_game.getProtocolGame() == self) {
            // Reached only if the login is still in progress and this protocol is still the
            // current one, so a late event from an old connection cannot fail a newer login.
            g_game.processLoginFailure("The server sent a message that could not be read: " + what);
            return;
        }
        g_game.processDisconnect();
        if(wasOnline && g_game.canReconnect())
            g_game.scheduleReconnect();
    });
}

// Opcode 0x0a has two meanings: with feature 35 it announces a pending game and has no fields,
// without it it is the full login message. Opcode 0x17 goes straight to parseLogin in both cases.
void ProtocolGame::parseLoginOrPending(const InputMessagePtr& msg)
{
    if(g_game.getFeature(Krc::GameFeature(35)))
        parsePendingGame(msg);
    else
        parseLogin(msg);
}

// A stream or replay still gets its own local player's id and speed formula; the server beat, the
// bug report right and the login itself go to g_game for the main session only.
void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const int serverBeat = msg->getU16();
    // The three doubles are on the wire only with feature 36. They are read outside the player
    // test, because skipping them when there is no local player would make the next byte read as
    // the bug report flag.
    if(g_game.getFeature(Krc::GameFeature(36))) {
        const double a = msg->getDouble();
        const double b = msg->getDouble();
        const double c = msg->getDouble();
        if(m_localPlayer)
            m_localPlayer->setSpeedFormula(a, b, c);
    }
    const bool canReportBugs = msg->getU8() != 0;
    if(m_localPlayer)
        m_localPlayer->setId(playerId);
    if(!isMain())
        return;
    // These values are stored before processLogin, so whatever it sets off already finds them in
    // place.
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    g_game.processLogin();
}

// The message has no fields. The aware range is applied for any kind of session, and before g_game
// hears of the pending game.
void ProtocolGame::parsePendingGame(const InputMessagePtr&)
{
    applyAwareRange();
    if(isMain())
        g_game.processPendingGame();
}

// Game start normally comes from here when feature 35 is on, since parseMessage then does not
// trigger it. Both places test and set m_gameInitialized, so a second enter message does not start
// the game again.
void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    if(isMain())
        g_game.processEnterGame();
    applyAwareRange();
    if(!m_gameInitialized) {
        if(isMain())
            g_game.processGameStart();
        m_gameInitialized = true;
    }
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    // The message carries no count, so its length follows from the protocol version: 849 reads 32
    // bytes, 850 reads 20. A wrong number here would shift every message after it in the frame.
    const int count = g_game.getProtocolVersion() < 850 ? 32 : 20;
    std::vector<uint8_t> actions;
    actions.reserve(count);
    for(int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    if(isMain())
        g_game.processGMActions(actions);
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string signature = msg->getString();
    if(isMain())
        g_game.processUpdateNeeded(signature);
    else
        g_logger.warning(
            stdext::format("[stream] parseUpdateNeeded: stream protocol - skipping (signature='%s')", signature));
}

// On a stream the error belongs to the watched character, so it goes to the Lua stream callback at
// once and not to the player's login. The final false differs from the true that
// tearDownAfterFailure passes; the session is not closed here.
void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    if(isMain()) {
        g_game.processLoginError(error);
        return;
    }
    g_logger.warning(stdext::format(
        "[stream] parseLoginError: stream protocol error='%s' - dispatching onStreamSessionError to Lua", error));
    g_lua.callGlobalField("g_game", "onStreamSessionError", m_characterName, error, false);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    const std::string advice = msg->getString();
    if(isMain())
        g_game.processLoginAdvice(advice);
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string text = msg->getString();
    // One byte, so the wait is at most 255 seconds.
    const int seconds = msg->getU8();
    if(isMain())
        g_game.processLoginWait(text, seconds);
}

// Feature 24 swaps opcodes 0x1d and 0x1e: with it 0x1d is the ping and 0x1e the answer, without it
// the other way round. The choice matters for framing too, as a ping has no fields while an answer
// has four bytes. parseBackOrPing must stay the exact mirror of this.
void ProtocolGame::parsePingOrBack(const InputMessagePtr& msg)
{
    if(g_game.getFeature(Krc::GameFeature(24)))
        parsePing(msg);
    else
        parsePingBack(msg);
}

void ProtocolGame::parseBackOrPing(const InputMessagePtr& msg)
{
    if(g_game.getFeature(Krc::GameFeature(24)))
        parsePingBack(msg);
    else
        parsePing(msg);
}

// The main session leaves the reply to g_game, while other protocols answer the server directly
// from here.
void ProtocolGame::parsePing(const InputMessagePtr&)
{
    if(isMain())
        g_game.processPing();
    else
        sendPingBack();
}

void ProtocolGame::parsePingBack(const InputMessagePtr& msg)
{
    const uint32_t serverTime = msg->getU32();
    if(isMain())
        g_game.processPingBack(serverTime);
}

// The server's two values go back in the login packet, so the login is sent only once this message
// has come. There is no isMain() test, because each connection has to answer its own challenge.
void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    sendLoginPacket(timestamp, random);
}

// The length depends on the first byte: zero ends the message after one byte, any other value is
// followed by rate and burst, nine bytes in all.
void ProtocolGame::parseSetThrottle(const InputMessagePtr& msg)
{
    if(msg->getU8() == 0) {
        m_throttleEnabled = false;
        return;
    }
    const uint32_t rate = msg->getU32();
    const uint32_t burst = msg->getU32();
    // The limits are set before the throttle is switched on, so it does not start with old ones.
    setThrottle(static_cast<int>(rate), static_cast<int>(burst));
    enableThrottle();
}

// Only the value 1 means yes, so 2 to 255 count as no. This and the three similar flags below are
// stricter than the bug report flag in parseLogin, where any non-zero byte is true.
void ProtocolGame::parseHasFreeSketch(const InputMessagePtr& msg)
{
    g_game.setHasFreeSketch(msg->getU8() == 1);
}

void ProtocolGame::parseCanUseTransform(const InputMessagePtr& msg)
{
    g_game.setHasTransform(msg->getU8() == 1);
}

void ProtocolGame::parseCanUseMemmorySlot(const InputMessagePtr& msg)
{
    g_game.setHasMemorySlot(msg->getU8() == 1);
}

void ProtocolGame::parseHasFreeMemmorySlots(const InputMessagePtr& msg)
{
    g_game.setHasFreeMemorySlots(msg->getU8() == 1);
}

void ProtocolGame::parseDiscordPresence(const InputMessagePtr& msg)
{
    // A one-byte count limits the list to 255 strings. A count of zero still passes on an empty
    // list.
    const uint8_t count = msg->getU8();
    std::vector<std::string> activity;
    activity.reserve(count);
    for(int i = 0; i < count; ++i)
        activity.push_back(msg->getString());
    // The presence is the player's own: what a stream or a replay carries is read and dropped.
    if(isMain())
        g_discord.setActivity(activity);
}

// Intensity comes first on the wire, then colour. The light is set on this protocol's own map, so
// a stream does not change the light of the player's world.
void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    m_targetMap->setLight(light);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    const int id = msg->getU8();
    if(isMain())
        g_game.processCloseContainer(id);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    if(isMain())
        g_game.processCloseNpcTrade();
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    if(isMain())
        g_game.processCloseTrade();
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    if(isMain())
        g_game.processRuleViolationChannel(channelId);
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    if(isMain())
        g_game.processRuleViolationLock();
}

// The message holds just the id; the logout is passed on as a change to state 0.
void ProtocolGame::parseVipLogout(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    if(isMain())
        g_game.processVipStateChange(id, 0);
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    const int hint = msg->getU8();
    if(isMain())
        g_game.processTutorialHint(hint);
}

// The lock is at most 65535 ms, a little over a minute. The local player may be absent, in which
// case the wait is read and dropped.
void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const int millis = msg->getU16();
    if(isMain() && m_localPlayer)
        m_localPlayer->lockWalk(millis);
}

// Nothing is kept; the fields are read only to reach the next message. Each entry takes 2 + 1 + 2
// = 5 bytes, so a count of 3 makes a message of 2 + 15 = 17 bytes after the opcode.
void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const int count = msg->getU16();
    for(int i = 0; i < count; ++i) {
        msg->getU16();
        msg->getU8();
        msg->getU16();
    }
}

void ProtocolGame::parseRemoveCritterSpells(const InputMessagePtr&)
{
    if(isMain())
        g_game.processRemoveCritterSpells();
}

void ProtocolGame::parseRemoveCritter(const InputMessagePtr& msg)
{
    const int index = msg->getU8();
    if(isMain())
        g_game.processRemoveCritter(index);
}

// An id the map does not know is ignored without a log line, as in the speed and emblem handlers.
// Both fields are read before the lookup, so an unknown creature does not disturb the rest of the
// frame.
void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t percent = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int speed = msg->getU16();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setSpeed(speed);
}

void ProtocolGame::parseGuildEmblem(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t emblem = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setEmblem(emblem);
}

// Unlike the health update, an unknown creature is logged here and in the shield and unpass
// handlers. It is not thrown as an error, so the frame goes on with the next message.
void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setSkull(skull);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setShield(shield);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool unpassable = msg->getU8() != 0;
    // The wire says whether the creature blocks the way, the creature stores whether it can be
    // passed, so the value is inverted: a byte of 1 gives setPassable(false).
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setPassable(!unpassable);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}
