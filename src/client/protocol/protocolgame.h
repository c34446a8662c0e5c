#pragma once

#include <client/const.h>
#include <client/world/declarations.h>
#include <client/world/localplayer.h>
#include <client/world/outfit.h>
#include <client/world/position.h>

#include <framework/core/loglimiter.h>
#include <framework/net/networkeventqueue.h>
#include <framework/net/outputmessage.h>
#include <framework/net/protocol.h>
#include <framework/util/stdext/exception.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProtocolGame;
using ProtocolGamePtr = stdext::shared_object_ptr<ProtocolGame>;

// One connection to a game server: the login (directly or through an HTTP CONNECT proxy it asks itself),
// the first-frame size check, ping timing, a queue of parse tasks the frame loop drains at a bounded rate,
// the dispatcher of server messages, the send throttle and the builders of client messages. The main
// protocol belongs to g_game; a session protocol (live stream or replay) writes into its session's own map
// and player and leaves g_game alone. Logic thread only; the parse queue and the ping figures are guarded
// because Game reads them.
class ProtocolGame : public Protocol {
public:
    ProtocolGame();
    ~ProtocolGame() override;

    // Stores the credentials and connects; the outcome arrives through onConnect or onError.
    void login(const std::string& accountName, const std::string& accountPassword, const std::string& host,
               uint16_t port, const std::string& characterName, bool useProxy, const std::string& proxyHost,
               uint16_t proxyPort, std::string hardwareId);
    // The proxy's own user and password; the tunnel request carries a Proxy-Authorization line only when
    // a user is set. The game credentials never go to the proxy.
    void setProxyCredentials(const std::string& user, const std::string& password);

    // A null map points the protocol back at g_map; owner keeps a session's own map alive.
    void setMap(Map* map, std::shared_ptr<Map> owner);
    Map* getTargetMap() const { return m_targetMap; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }

    // Closes the parse queue for good (pending tasks are dropped) and the connection.
    void disconnect() override;
    // The throttle, then the framed send.
    void send(const OutputMessagePtr& message) override;

    // Turns one frame body (or one recorded packet) into handler calls; failures end in the teardown of
    // this protocol's kind and never leave here.
    void parseMessage(const InputMessagePtr& message);

    int getMaxPacketsPerFrame() const { return m_maxPacketsPerFrame; }
    void setMaxPacketsPerFrame(int count) { m_maxPacketsPerFrame = count <= 0 ? 1 : count; }
    NetworkEventQueue& getParseQueue() { return m_parseQueue; }

    // Token bucket: rate tokens a second, at most burst saved. Walk, ping and the session-keeping messages
    // (login, enter game, logout, the extended-opcode ping) never wait for a token.
    void setThrottle(int rate, int burst);
    void enableThrottle();
    void disableThrottle() { m_throttleEnabled = false; }
    bool isThrottleEnabled() const { return m_throttleEnabled; }
    int getThrottleRate() const { return m_throttleRate; }
    int getThrottleBurst() const { return m_throttleBurst; }
    // Messages the throttle has dropped on this protocol.
    uint64_t getThrottleDrops() const { return m_throttleDrops; }

    int64_t getMeasuredPing() const { return m_measuredPing.load(); }
    int64_t getLastPingBackTime() const { return m_lastPingBackTime.load(); }
    int64_t getPingSentTime() const { return m_pingSentTime.load(); }
    uint32_t getPingServerTime() const { return m_pingServerTime.load(); }
    uint8_t getAwareRangeX() const { return m_awareRangeX; }
    uint8_t getAwareRangeY() const { return m_awareRangeY; }
    bool isGameInitialized() const { return m_gameInitialized; }
    const std::string& getCharacterName() const { return m_characterName; }

    // Session protocols (a live stream or a replay) change only their session.
    bool isStream() const { return m_isStream; }
    void setStream(bool stream, int sessionId)
    {
        m_isStream = stream;
        m_sessionId = sessionId;
    }
    bool isReplay() const { return m_isReplay; }
    void setReplay(bool replay) { m_isReplay = replay; }
    bool hasReplayParseFailed() const { return m_replayParseFailed; }
    void clearReplayParseFailed() { m_replayParseFailed = false; }

    // Client messages of the login and session phases.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    void sendEnterGame();
    void sendLogout();
    void sendPing();
    void sendPingBack();
    void sendChangeFightModes(Krc::FightModes fightMode, Krc::ChaseModes chaseMode, bool safeFight);
    void sendExtendedOpcode(uint16_t opcode, const std::string& buffer);

    // Client messages of the player's actions. None checks whether the action is allowed (the game session
    // decides); the few that refuse log why and send nothing.
    // x and y as u16, the floor as u8, each the low bits of the value.
    void addPosition(const OutputMessagePtr& message, const Position& position) const;
    void sendChangeMapAwareRange(int x, int y);
    void sendDuelRequest(uint32_t creatureId);
    void sendDuelType(int type, bool flag);
    void sendTransform(uint32_t id);
    void sendRequestMapRefresh();
    void sendStreamThumbnail(const std::string& data);
    void sendRequestMapRefreshClearKnown();
    void sendAutoWalk(const std::vector<Krc::Direction>& steps);
    void sendWalkNorth();
    void sendWalkEast();
    void sendWalkSouth();
    void sendWalkWest();
    void sendStop();
    void sendWalkNorthEast();
    void sendWalkSouthEast();
    void sendWalkSouthWest();
    void sendWalkNorthWest();
    void sendTurnNorth();
    void sendTurnEast();
    void sendTurnSouth();
    void sendTurnWest();
    void sendEquipItem(int itemId, int countOrSubType);
    void sendMove(const Position& from, int thingId, int stackPos, const Position& to, int count);
    void sendInspectNpcTrade(int itemId, int count);
    void sendBuyItem(int itemId, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sendSellItem(int itemId, int amount, bool ignoreEquipped);
    void sendCloseNpcTrade();
    void sendRequestTrade(const Position& pos, int thingId, int stackPos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, int index);
    void sendAcceptTrade();
    void sendRejectTrade();
    void sendUseItem(const Position& pos, int thingId, int stackPos, int index);
    void sendUseItemWith(const Position& from, int itemId, int fromStackPos, const Position& to, int toThingId,
                         int toStackPos);
    void sendUseOnCreature(const Position& pos, int thingId, int stackPos, uint32_t creatureId);
    void sendRotateItem(const Position& pos, int thingId, int stackPos);
    void sendCloseContainer(int containerId);
    void sendUpContainer(int containerId);
    void sendEditText(uint32_t id, const std::string& text);
    void sendEditList(uint32_t id, int doorId, const std::string& text);
    void sendSeekInContainer(int containerId, int index);
    void sendLook(const Position& pos, int thingId, int stackPos);
    void sendLookCreature(uint32_t creatureId);
    // Refuses an empty message silently, and a message over 255 bytes or a mode this protocol version cannot
    // send with an error line.
    void sendTalk(Krc::MessageMode mode, int channelId, const std::string& receiver, const std::string& message);
    void sendRequestChannels();
    void sendJoinChannel(int channelId);
    void sendOpenCritdex(int entry);
    void sendLeaveChannel(int channelId);
    void sendOpenPrivateChannel(const std::string& name);
    void sendOpenRuleViolation(const std::string& reporter);
    void sendCloseRuleViolation(const std::string& reporter);
    void sendCancelRuleViolation();
    void sendCloseNpcChannel();
    void sendAttack(uint32_t creatureId, uint32_t seq);
    void sendFollow(uint32_t creatureId, uint32_t seq);
    void sendInviteToParty(uint32_t creatureId);
    void sendJoinParty(uint32_t creatureId);
    void sendRevokeInvitation(uint32_t creatureId);
    void sendPassLeadership(uint32_t creatureId);
    void sendLeaveParty();
    void sendShareExperience(bool active);
    void sendOpenOwnChannel();
    void sendInviteToOwnChannel(const std::string& name);
    void sendExcludeFromOwnChannel(const std::string& name);
    void sendCancelAttackAndFollow();
    void sendRefreshContainer(int containerId);
    void sendRequestOutfit();
    void sendChangeOutfit(const Outfit& outfit);
    void sendMountStatus(bool mounted);
    void sendSortContainer(int containerId);
    void sendTvUse();
    void sendTvStop();
    void sendAddVip(const std::string& name);
    void sendRemoveVip(uint32_t playerId);
    void sendBugReport(const std::string& comment);
    void sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                           const std::string& statement, int statementId, bool ipBanishment);
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void sendRequestQuestLog();
    void sendRequestQuestLine(int questId);
    void sendRequestItemInfo(int itemId, int subType, int index);
    void sendAnswerModalDialog(int dialogId, int button, int choice);
    // The server's dialog with buttons and choices. No server message leads here: the game servers this
    // client speaks with never send one, but the reader stays for those that would.
    void parseShowModalDialog(const InputMessagePtr& msg);
    // Readers of the records that describe things inside server messages, on the target map.
    Position getPosition(const InputMessagePtr& msg);
    // Null when a creature record produced no creature.
    ThingPtr getThing(const InputMessagePtr& msg);
    // A thing already on the target map, by creature id or by position and stack position; null when none.
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    // With id 0 the item id is read first.
    ItemPtr getItem(const InputMessagePtr& msg, int id);
    // With type 0 the record code is read first.
    CreaturePtr getCreature(const InputMessagePtr& msg, int type);
    Outfit getOutfit(const InputMessagePtr& msg);
    StaticTextPtr getStaticText(const InputMessagePtr& msg, int unused = 0);

    // Area descriptions into the target map; each returns the running count of empty tiles still to skip.
    int setTileDescription(const InputMessagePtr& msg, const Position& position);
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                            int skip);
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);

    // The next effect id a special effect is built under, shared by all protocols (1086 to 1100, cycling).
    static uint16_t m_virtual_effect_id;

    // The aware range a login with these interface settings announces: x, y (0, 0 for none).
    static std::pair<uint8_t, uint8_t> awareRangeFor(bool hasNode, bool hasViewMode, int viewMode, bool hasZoom,
                                                     int zoom);

    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    // The flags a replay copies from its recording: bit 0 paged containers, bit 1 attack-cancel sequences.
    void setReplayFlags(uint32_t flags) { m_replayFlags = flags; }
    uint32_t getReplayFlags() const { return m_replayFlags; }
    // Kept from a replay's recording header; the parser does not read them.
    void setReplayBlockVersion(uint32_t version) { m_replayBlockVersion = version; }
    uint32_t getReplayBlockVersion() const { return m_replayBlockVersion; }
    void setReplayProtocolValue(uint32_t value) { m_replayProtocolValue = value; }
    uint32_t getReplayProtocolValue() const { return m_replayProtocolValue; }
    // Every live connection reads paged containers; a replay as its recording says.
    bool usesPagedContainers() const;

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& message) override;
    void onError(const boost::system::error_code& error) override;
    // The next frame would never be read: a refused frame fails like one that cannot be parsed.
    void onFrameDropped(const char* reason) override;
    // The reply of the proxy this protocol asked for its tunnel; the base's 32-bit handler stays for the
    // framework's own proxy path.
    using Protocol::recv_proxy;
    virtual void recv_proxy(const uint8_t* data, uint16_t size);

private:
    // A record that leaves the rest of the frame unreadable: the frame ends there, what it applied stays.
    struct OutOfStep : stdext::exception {
        using stdext::exception::exception;
    };
    using Handler = void (ProtocolGame::*)(const InputMessagePtr&);
    struct Entry;
    static const Entry* dispatchTable();

    // The rest of a thing record whose 16-bit code was already read.
    ThingPtr readThing(const InputMessagePtr& msg, int code);

    // What every connection does once it reaches the game server.
    void startSession();
    void sendTunnelRequest();
    void readProxyReply();
    // Offers the message to the Lua hook; arguments is the stack index of the protocol and message pushed
    // for this frame, -1 until the first call that needs them.
    bool runOpcodeHook(const InputMessagePtr& message, uint8_t opcode, int& arguments);
    void failFrame(const InputMessagePtr& message, int opcode, int prevOpcode, const std::string& what);
    // The teardown of this protocol's kind after a failed frame: a replay stops, a stream session is closed,
    // the main connection is dropped and, when it was online, reconnected.
    void tearDownAfterFailure(const std::string& what);
    // Closes the live stream session this protocol belongs to, through its caster, when it is still open.
    void closeOwnStreamSession();
    void applyAwareRange();
    bool isMain() const { return !m_isStream; }
    OutputMessagePtr newMessage(uint8_t opcode);
    // A message that is its opcode alone.
    void sendOpcode(uint8_t opcode);

    // Server messages with a handler here; the others of the table come with their features.
    void parseLogin(const InputMessagePtr& msg);
    void parsePendingGame(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parsePingOrBack(const InputMessagePtr& msg);
    void parseBackOrPing(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseLoginOrPending(const InputMessagePtr& msg);
    void parseSetThrottle(const InputMessagePtr& msg);
    void parseHasFreeSketch(const InputMessagePtr& msg);
    void parseDiscordPresence(const InputMessagePtr& msg);
    // Recording downloads and the server's media notices (protocolgameparse_recordings.cpp).
    void parseRecordingChunk(const InputMessagePtr& msg);
    void parsePendingDownloads(const InputMessagePtr& msg);
    void parseReceiveMedia(const InputMessagePtr& msg);
    void parseCanUseTransform(const InputMessagePtr& msg);
    void parseCanUseMemmorySlot(const InputMessagePtr& msg);
    void parseHasFreeMemmorySlots(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseVipLogout(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);
    void parsePlayerInventory(const InputMessagePtr& msg);
    void parseRemoveCritterSpells(const InputMessagePtr& msg);
    void parseRemoveCritter(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseGuildEmblem(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);

    // Map descriptions.
    void parseMapDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseMapMove(const InputMessagePtr& msg, int dx, int dy);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseChangeMapAwareRange(const InputMessagePtr& msg);
    Position readReferencePosition(const InputMessagePtr& msg);

    // Tile and creature updates.
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parseColorChange(const InputMessagePtr& msg);
    void parseCreatureNameStyle(const InputMessagePtr& msg);
    void parseCreatureOutfitFx(const InputMessagePtr& msg);
    void parseCreatureScale(const InputMessagePtr& msg);
    void parseItemColorChange(const InputMessagePtr& msg);
    void parseItemColorChange2(const InputMessagePtr& msg);
    void parseItemColorChange3(const InputMessagePtr& msg);
    void parseChangeCameraCenter(const InputMessagePtr& msg);
    void parseBossBar(const InputMessagePtr& msg);
    // A reference the target map cannot resolve: the main protocol asks for the map again; a session
    // protocol only warns, rate-limited, as asking would loop.
    void onUnresolvedReference(const char* handler);
    // An error line the server can cause with every message it sends: each kind (by default the message itself)
    // is written three times a minute at most, the rest counted.
    void logServerError(const std::string& message, const char* prettyFunction, const char* kind = nullptr);

    // Effects, missiles and texts.
    void parseMagicEffect(const InputMessagePtr& msg);
    void parseColoredMagicEffect(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseColoredDistanceMissile(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseCreateSpecialEffect(const InputMessagePtr& msg);
    void parseMissileFromItem(const InputMessagePtr& msg);
    void parseCreatureJump(const InputMessagePtr& msg);
    void parseCreatureAura(const InputMessagePtr& msg);
    void addMagicEffect(const InputMessagePtr& msg, bool colored);
    void addDistanceMissile(const InputMessagePtr& msg, bool colored);

    // Chat, player state, containers and trades, companions and markets, extended opcodes.
    // A count of records that need at least recordSize bytes each and cannot fit in the unread bytes throws
    // the short-message error before anything is reserved.
    static void checkFits(const InputMessagePtr& msg, uint64_t count, uint32_t recordSize);
    std::vector<ItemPtr> getItems(const InputMessagePtr& msg, int count);
    void addRisingNumber(const Position& position, uint32_t value, int color);
    template <typename Record>
    void readMarketList(const InputMessagePtr& msg, uint32_t recordSize, Record (*read)(const InputMessagePtr&),
                        const char* callback);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parsePlayerInfo(const InputMessagePtr& msg);
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerState(const InputMessagePtr& msg);
    void parsePlayerCancelAttack(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseRemoveInventoryItem(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseSound(const InputMessagePtr& msg);
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseAddCritterMana(const InputMessagePtr& msg);
    void parseRemoveCritterMana(const InputMessagePtr& msg);
    void parseCritterHealth(const InputMessagePtr& msg);
    void parseDuelCount(const InputMessagePtr& msg);
    void parseTopMedals(const InputMessagePtr& msg);
    void parseHasCritter(const InputMessagePtr& msg);
    void parseIsCritter(const InputMessagePtr& msg);
    void parseAddonColorable(const InputMessagePtr& msg);
    void parseIsMorphling(const InputMessagePtr& msg);
    void parseIsSketchling(const InputMessagePtr& msg);
    void parseAddCritter(const InputMessagePtr& msg);
    void parseAddCritters(const InputMessagePtr& msg);
    void parseCritterSpell(const InputMessagePtr& msg);
    void parseCritdexCh(const InputMessagePtr& msg);
    void parseDuelWindow(const InputMessagePtr& msg);
    void parsePlayerCritter(const InputMessagePtr& msg);
    void parseCritMarket(const InputMessagePtr& msg);
    void parseItemsMarket(const InputMessagePtr& msg);

    // Live stream notices: on every protocol, but a replay never opens a stream.
    void parseStreamSessionStart(const InputMessagePtr& msg);
    void parseStreamSessionEnd(const InputMessagePtr& msg);

    // Dialogs, quests and item information: read on every protocol, handed on from the main one only.
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    uint32_t m_replayFlags = 0;
    uint32_t m_replayBlockVersion = 0;
    uint32_t m_replayProtocolValue = 0;

    bool m_extendedOpcodesEnabled = false;
    std::atomic<int64_t> m_lastPingBackTime{0};
    std::atomic<int64_t> m_pingSentTime{0};
    std::atomic<uint32_t> m_pingServerTime{0};
    std::atomic<int64_t> m_measuredPing{-1};
    bool m_throttleEnabled = false;
    int m_throttleRate = 10;
    int m_throttleBurst = 5;
    float m_throttleTokens = 5.0f;
    int64_t m_throttleLastRefill = 0;
    uint64_t m_throttleDrops = 0;
    // The builders' messages end with their send, so one message serves them one after another.
    OutputMessagePtr m_spareMessage;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    LogLimiter m_serverErrors{3, 60000};
    uint8_t m_awareRangeX = 0;
    uint8_t m_awareRangeY = 0;
    bool m_firstPacket = true;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_characterName;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    LocalPlayerPtr m_localPlayer;
    Map* m_targetMap;
    std::shared_ptr<Map> m_targetMapOwner;
    bool m_isStream = false;
    int m_sessionId = 0;
    bool m_isReplay = false;
    bool m_replayParseFailed = false;
    NetworkEventQueue m_parseQueue;
    int m_maxPacketsPerFrame = 30;
    std::string m_hardwareId;
};
