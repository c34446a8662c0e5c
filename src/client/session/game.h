#pragma once

#include <client/appearance/protocolsettings.h>
#include <client/const.h>
#include <client/protocol/protocolgame.h>
#include <client/session/pingmonitor.h>
#include <client/session/recordingdownloads.h>
#include <client/session/streamsession.h>
#include <client/world/container.h>
#include <client/world/localplayer.h>
#include <client/world/worldhost.h>
#include <client/world/worldsettings.h>

#include <framework/core/scheduledevent.h>
#include <framework/core/timer.h>

#include <boost/system/error_code.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include <bitset>
#include <map>
#include <string>
#include <tuple>

class Game;
extern Game g_game;

// The game session: the main game connection and its login, the session phases (logging in, pending,
// online), reconnecting after a lost connection, the feature switches the readers and writers consult, the
// server's events forwarded to the Lua table g_game, and the per-frame drain of the protocols' parse queues.
// Logic thread only.
class Game : public WorldHost {
public:
    static constexpr int MaxReconnectAttempts = 3;

    Game();

    // Installs the per-frame protocol drain; terminate ends everything without raising Lua callbacks.
    void init();
    void terminate();
    void resetGameStates();

    // Starts a login to a game world; throws stdext::exception when already online or logging in, or
    // before a protocol version is set. A login of the player's own ends a reconnect series: its scheduled
    // attempt is cancelled and the attempts start again from 0.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName, bool useProxy,
                    const std::string& proxyHost, uint16_t proxyPort);
    // The proxy's own credentials for the next logins; empty means the proxy asks for none.
    void setProxyCredentials(const std::string& user, const std::string& password);
    // The three logouts forget the stored credentials and end a reconnect series; while not online the two
    // logouts do only that, also ending an attempt in progress.
    void cancelLogin();
    void forceLogout();
    void safeLogout();

    // Session phases, raised by the main connection's messages.
    void processLogin();
    void processPendingGame();
    void processEnterGame();
    void processGameStart();
    void processGameEnd();
    void processDisconnect();
    // The main connection failed. While logging in, every end that the server did not explain itself (a login
    // error, a wait notice, an update demand) reaches Lua as onConnectionError, the server closing the
    // connection included.
    void processConnectionError(const boost::system::error_code& error);
    // A login ended before game start on the client's side of the connection (a frame that cannot be read, a
    // login packet that cannot be built): handled as a connection error of that message and code 0.
    void processLoginFailure(const std::string& message);
    void processProxyError(int code, const std::string& message);
    void processPing();
    void processPingBack(uint32_t serverTime);

    // Reconnecting with the credentials of the last login: at most three attempts, 1, 2 and 4 s apart, each
    // given 10 s to start the game. One attempt is scheduled at a time. A spectator's session (account
    // "10") never reconnects; the stored credentials stay for the player's own. Both operations are refused
    // with a log line, counting nothing, while online or logging in.
    bool canReconnect() const { return !m_reconnectHost.empty() && !m_spectatorSession && m_reconnectAttempts <= 2; }
    void scheduleReconnect();
    void reconnect();
    int getReconnectAttempts() const { return m_reconnectAttempts; }

    // Server events forwarded to Lua.
    void processLoginError(const std::string& error);
    void processLoginAdvice(const std::string& message);
    void processLoginWait(const std::string& message, int seconds);
    void processUpdateNeeded(const std::string& signature);
    void processGMActions(const std::vector<uint8_t>& actions);
    void processCloseContainer(int containerId);
    void processCloseNpcTrade();
    void processCloseTrade();
    void processRuleViolationChannel(int channelId);
    void processRuleViolationLock();
    void processVipStateChange(uint32_t id, uint32_t status);
    void processTutorialHint(int hintId);
    void processRemoveCritterSpells();
    void processRemoveCritter(int index);

    // Recordings the server sends over the main connection, and those kept in the recordings folder.
    void processRecordingChunk(uint32_t recordingId, uint32_t offset, uint32_t totalSize, const std::string& data)
    {
        m_recordings.processChunk(recordingId, offset, totalSize, data);
    }
    void setRecordingDownloadTitle(uint32_t recordingId, const std::string& title)
    {
        m_recordings.setTitle(recordingId, title);
    }
    void abortRecordingDownload(uint32_t recordingId, const std::string& reason)
    {
        m_recordings.abort(recordingId, reason);
    }
    void resetRecordingDownloadState() { m_recordings.resetState(); }
    const RecordingDownloads& getRecordingDownloads() const { return m_recordings; }
    std::string getRecordingsDir() const { return RecordingDownloads::getRecordingsDir(); }
    std::vector<std::map<std::string, std::string>> listLocalRecordings() const
    {
        return RecordingDownloads::listLocal();
    }
    bool deleteLocalRecording(const std::string& fileName) { return RecordingDownloads::deleteLocal(fileName); }

    // Runs the queued parse tasks of this frame: the main connection first, up to its own limit.
    void drainAllProtocolQueues();

    bool canPerformGameAction() const;
    bool isOnline() const { return m_online; }
    bool isLogging() const { return !m_online && m_protocolGame; }
    bool isDead() const { return m_dead; }
    bool isConnectionOk() const;
    ProtocolGamePtr getProtocolGame() const { return m_protocolGame; }

    // The round trip to the server: one ping in flight, the next one a delay after each answer.
    void ping();
    // -1 while unknown, else at most 999 ms.
    int64_t getPing() const { return m_pingMonitor.value(m_protocolGame.get()); }
    void setPingDelay(int delay) { m_pingMonitor.setDelay(delay); }
    bool getUseInFlightPingFallback() const { return m_pingMonitor.getUseInFlightFallback(); }
    void setUseInFlightPingFallback(bool use) { m_pingMonitor.setUseInFlightFallback(use); }
    const PingMonitor& getPingMonitor() const { return m_pingMonitor; }

    std::string getCharacterName() const { return m_characterName; }
    std::string getWorldName() const { return g_worldSettings.worldName; }
    bool canReportBugs() const { return m_canReportBugs; }
    void setCanReportBugs(bool can) { m_canReportBugs = can; }
    std::vector<uint8_t> getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    std::map<int, std::pair<std::string, uint32_t>> getVips() const { return m_vips; }

    Krc::FightModes getFightMode() const { return m_fightMode; }
    Krc::ChaseModes getChaseMode() const { return m_chaseMode; }
    bool isSafeFight() const { return m_safeFight; }

    int getClientVersion() const { return m_clientVersion; }
    // Only 0 and 850; throws while online or for another version.
    void setClientVersion(int version);
    int getClientEdition() const { return m_clientEdition; }
    void setClientEdition(int edition) { m_clientEdition = edition; }
    void setCustomOs(int os) { m_customOs = os; }
    // The operating-system code the login sends: the custom one, else 10 for "windows", 12 for "mac",
    // 11 for anything else (this program on Linux).
    int getOs() const;
    // The computer name, "_SPACER_" and a 16-bit hash of the system's volume serial (here the first 32
    // bits of the machine id), built once.
    std::string get_hardware_id() const { return m_hardwareId; }

    // Flags the server sets for the interface.
    bool hasTransform() const { return m_hasTransform; }
    void setHasTransform(bool has) { m_hasTransform = has; }
    bool hasMemorySlot() const { return m_hasMemorySlot; }
    void setHasMemorySlot(bool has) { m_hasMemorySlot = has; }
    bool _hasFreeMemorySlots() const { return m_hasFreeMemorySlots; }
    void setHasFreeMemorySlots(bool has) { m_hasFreeMemorySlots = has; }
    bool _hasFreeSketch() const { return m_hasFreeSketch; }
    void setHasFreeSketch(bool has) { m_hasFreeSketch = has; }
    // Each throws std::out_of_range for a feature above the last one (a negative number included).
    bool getFeature(Krc::GameFeature feature) const { return g_protocolSettings.getFeature(feature); }
    void setFeature(Krc::GameFeature feature, bool enabled) { g_protocolSettings.setFeature(feature, enabled); }
    void enableFeature(Krc::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Krc::GameFeature feature) { setFeature(feature, false); }

    // The protocol version in force; the appearance readers shift attribute numbers above 1009.
    int getProtocolVersion() const { return g_protocolSettings.getProtocolVersion(); }
    // Only 0 and 850 are spoken; a new version replaces the whole feature set by its defaults and rebuilds
    // the message-mode translation. Throws while online or for another version.
    void setProtocolVersion(int version);
    // Any version, features untouched: lets the readers' version thresholds be tried on both sides.
    void setProtocolVersionForTests(int version);

    // Milliseconds of the server's tick, from the login message; steps are timed in whole beats.
    int getServerBeat() const { return g_worldSettings.serverBeat; }
    void setServerBeat(int beat) { g_worldSettings.serverBeat = beat; }

    // The open container of that id, or null; looking one up never adds an entry.
    ContainerPtr getContainer(int id) const override;
    void addContainer(const ContainerPtr& container);
    void removeContainer(int id) { m_containers.erase(id); }
    const std::map<int, ContainerPtr>& getContainers() const { return m_containers; }

    // The player's own character, or null before login.
    LocalPlayerPtr getLocalPlayer() const override { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }

    // Rows of r, g, b (0..255): health bands 0..5 of monsters, then the three name colours.
    using HealthColors = WorldSettings::HealthColors;
    HealthColors getHealthColors() const { return g_worldSettings.healthColors; }
    void setHealthColors(const HealthColors& colors) { g_worldSettings.healthColors = colors; }
    // Replaces one row (0..8, given last); a row outside the table is ignored.
    void setHealthColors(int red, int green, int blue, int row)
    {
        if(row >= 0 && static_cast<std::size_t>(row) < g_worldSettings.healthColors.size())
            g_worldSettings.healthColors[static_cast<std::size_t>(row)] = {red, green, blue};
    }
    bool isCustomColorsDisabled() const { return g_worldSettings.customColorsDisabled; }
    void setCustomColorsDisabled(bool disabled) { g_worldSettings.customColorsDisabled = disabled; }

    // Creature pictures take the sprite-corrections file's offsets for every looktype, not only the forced ones.
    bool isUsingSpriteCorrection() const { return g_worldSettings.useSpriteCorrection; }
    void setUseSpriteCorrection(bool use) { g_worldSettings.useSpriteCorrection = use; }

    // Monsters and the local player hang their bars over their picture rather than over their square.
    bool isUsingFixedHealthbarPosition() const { return g_worldSettings.useFixedHealthbarPosition; }
    void setUseFixedHealthbarPosition(bool use) { g_worldSettings.useFixedHealthbarPosition = use; }
    // Outlines round each creature's picture, for checking sprite corrections.
    bool isDrawingCreatureBBox() const { return g_worldSettings.drawCreatureBBox; }
    void setDrawCreatureBBox(bool draw) { g_worldSettings.drawCreatureBBox = draw; }
    // Names keep the plain colour and no shader, whatever the server styles them with.
    bool isNameStylesDisabled() const { return g_worldSettings.nameStylesDisabled; }
    void setNameStylesDisabled(bool disabled) { g_worldSettings.nameStylesDisabled = disabled; }
    // Medal icons above a player's name: their side in pixels (at least 4) and how many share a row (at least 1).
    int getMedalSize() const { return g_worldSettings.medalSize; }
    void setMedalSize(int size) { g_worldSettings.medalSize = std::max(size, 4); }
    int getMedalsPerRow() const { return g_worldSettings.medalsPerRow; }
    void setMedalsPerRow(int perRow) { g_worldSettings.medalsPerRow = perRow <= 0 ? 1 : perRow; }

    // With feature 22 the first letter of every word is upper-cased.
    std::string formatCreatureName(const std::string& name) const;

    // Walking (game_walk.cpp). A step onto known walkable ground is predicted on the local player before it is
    // sent; a step to unknown ground or onto another floor locks walking until the server answers; a wall
    // sends nothing. walk and dashWalk return whether a step was sent; in battle mode they and turn go to Lua.
    bool walk(Krc::Direction dir);
    // Steps without waiting for the previous step to end, at most once per step duration less the ping.
    bool dashWalk(Krc::Direction dir);
    // Sends the step as it is; the only sender of step messages.
    void forceWalk(Krc::Direction dir);
    // Sends a path of at most 127 steps; a longer one is refused with an error.
    void autoWalk(std::vector<Krc::Direction> dirs) override;
    void turn(Krc::Direction dir);
    // Ends following and asks the server to stop walking.
    void stop() override;
    Krc::Direction getLastWalkDir() const { return m_lastWalkDir; }
    // The path the last auto walk was handed (also offline, where nothing is sent), until stop.
    const std::vector<Krc::Direction>& getAutoWalkRoute() const { return m_autoWalkRoute; }

    // The player's actions (game_actions.cpp). Each does nothing unless canPerformGameAction holds and what
    // it needs is given; none reports a refusal.
    void attack(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void follow(CreaturePtr creature);
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);
    // The server's cancel of an attack: 0 or the sequence of the latest attack or follow clears the target.
    void processAttackCancel(uint32_t sequence);
    CreaturePtr getAttackingCreature() const { return m_attackingCreature; }
    CreaturePtr getFollowingCreature() const { return m_followingCreature; }
    bool isAttacking() const { return static_cast<bool>(m_attackingCreature); }
    bool isFollowing() const { return static_cast<bool>(m_followingCreature); }
    uint32_t getActionSequence() const { return m_seq; }

    void setOwnCritter(const CreaturePtr& creature);
    CreaturePtr getOwnCritter() const { return m_ownCritter; }
    bool hasOwnCritter() const { return static_cast<bool>(m_ownCritter); }

    void setFightMode(Krc::FightModes mode);
    void setChaseMode(Krc::ChaseModes mode);
    void setSafeFight(bool on);
    // In battle mode looking at and using map squares go to Lua (bmTeleportSkill) instead of the server.
    bool isBattleMode() const;
    void setBattleMode(bool battleMode);

    void look(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useWith(const ItemPtr& item, const ThingPtr& target);
    void useInventoryItem(int itemId);
    void useInventoryItemWith(int itemId, const ThingPtr& target);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    // The container id the opened item's window gets (previous's, or the lowest free), or -1 when refused.
    int open(const ItemPtr& item, const ContainerPtr& previous);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void sortContainer(const ContainerPtr& container);
    void seekInContainer(int containerId, int index);
    // The lowest id, counting from 0, without an open container.
    int findEmptyContainerId() const;
    ItemPtr findItemInContainers(uint32_t itemId, int subType) const;

    void talk(const std::string& message);
    void talkChannel(Krc::MessageMode mode, int channelId, const std::string& message);
    void talkPrivate(Krc::MessageMode mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(int channelId);
    void sendOpenCritdex(int entry);
    void leaveChannel(int channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);

    void partyInvite(int creatureId);
    void partyJoin(int creatureId);
    void partyRevokeInvitation(int creatureId);
    void partyPassLeadership(int creatureId);
    void partyLeave();
    void partyShareExperience(bool active);

    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void mount(bool mounted);
    void addVip(const std::string& name);
    void removeVip(int playerId);

    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(int itemId, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(int itemId, int amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, int index);
    void acceptTrade();
    void rejectTrade();

    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, int doorId, const std::string& text);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                             const std::string& statement, int statementId, bool ipBanishment);
    // Sent whenever a protocol exists, online or not.
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void requestQuestLog();
    void requestQuestLine(int questId);
    void equipItem(const ItemPtr& item);
    void requestItemInfo(const ItemPtr& item, int index);
    void answerModalDialog(int dialogId, int button, int choice);
    void changeMapAwareRange(int xrange, int yrange);
    void requestDuel(int creatureId);
    void sendDuelType(int type, bool flag);
    void transform(int id);

    // Chat, social lists, player notices, containers and trades, companions (game_events.cpp). Each raises
    // the g_game callback of its name, after updating the session's own tables where it keeps any.
    using NpcTradeEntry = std::tuple<ItemPtr, std::string, int64_t, int64_t, int>;
    using CritterEntry = std::tuple<int, ItemPtr, int, int>;
    void processTextMessage(Krc::MessageMode mode, const std::string& text);
    void processTalk(const std::string& name, int level, Krc::MessageMode mode, const std::string& text, int channelId,
                     const Position& pos, const std::string& extra);
    // Opens a recording as a replay session in the stream table (game_replay.cpp). At most one replay is open.
    int openReplay(const std::string& path);

    void processStreamCreatureSay(int sessionId, const std::string& name, int level, Krc::MessageMode mode,
                                  const std::string& text, int channelId, const Position& pos,
                                  const std::string& extra);
    void processChannelList(const std::vector<std::tuple<int, std::string>>& channels);
    void processOpenChannel(int channelId, const std::string& name);
    void processOpenPrivateChannel(const std::string& name);
    void processOpenOwnPrivateChannel(int channelId, const std::string& name);
    void processCloseChannel(int channelId);
    void processRuleViolationRemove(const std::string& name);
    void processRuleViolationCancel(const std::string& name);
    void processVipAdd(uint32_t id, const std::string& name, uint32_t status, uint32_t icon, bool notify);
    void processEditText(uint32_t id, int itemId, int maxLength, const std::string& text, const std::string& writer,
                         const std::string& date);
    void processEditList(uint32_t id, int doorId, const std::string& text);
    void processDeath(int penalty);
    void processWalkCancel(Krc::Direction direction);
    void processAddAutomapFlag(const Position& pos, int icon, const std::string& description);
    void processRemoveAutomapFlag(const Position& pos, int icon, const std::string& description);
    void processSound(const std::string& name);
    void processInventoryChange(int slot, const ItemPtr& item);
    void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                              bool hasParent, const std::vector<ItemPtr>& items, bool hasPages, int totalSize,
                              int firstIndex, int pageSize);
    void processContainerAddItem(int containerId, const ItemPtr& item, int slot);
    void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item);
    void processContainerRemoveItem(int containerId, int slot);
    void processOpenNpcTrade(const std::vector<NpcTradeEntry>& entries);
    void processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, uint32_t>>& goods);
    void processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items);
    void processCritterSpell(int index, const std::string& name, int value);
    void processAddCritter(int slot, const ItemPtr& item, int a, int b);
    void processAddCritters(const std::vector<CritterEntry>& critters);

    // Live stream sessions (game_streams.cpp): a spectator connection per watched caster, at most the cap of
    // them at once and one per caster; replay sessions share the table and the ids but not the cap. Ids are
    // never reused. closeStream raises the Lua event while the session is still open and in the table.
    // openStream returns the new session id, or 0 when refused.
    int openStream(const std::string& casterName, const std::string& accessToken);
    bool closeStream(int sessionId);
    bool closeStreamByCaster(const std::string& casterName);
    void closeAllStreams();
    StreamSessionPtr getStreamSession(int sessionId) const;
    // The first live stream of that caster (exact bytes) in id order; replays are never returned.
    StreamSessionPtr getStreamSessionByCaster(const std::string& casterName) const;
    const std::map<int, StreamSessionPtr>& getStreamSessions() const { return m_streamSessions; }
    int getMaxConcurrentStreams() const { return m_maxConcurrentStreams; }
    // Below 1 is stored as 1.
    void setMaxConcurrentStreams(int cap) { m_maxConcurrentStreams = std::max(cap, 1); }
    // For sessions opened elsewhere (a replay): takes the next id, and puts an open session into the table.
    int takeStreamSessionId() { return m_nextStreamSessionId++; }
    void addStreamSession(const StreamSessionPtr& session);
    void processStreamSessionStart(const std::string& casterName, const std::string& accessToken, int sessionId);
    void processStreamSessionEnd(const std::string& casterName);
    void talkChannelOnStream(int sessionId, Krc::MessageMode mode, int channelId, const std::string& message);

    // Dialogs, quests and the outfit window; each raises the g_game callback of its name.
    using OutfitEntry = std::tuple<int, std::string, int>;
    using MountEntry = std::tuple<int, std::string>;
    void processOpenOutfitWindow(const Outfit& current, const std::vector<OutfitEntry>& outfits,
                                 const std::vector<MountEntry>& mounts);
    void processQuestLog(const std::vector<std::tuple<int, std::string, bool>>& quests);
    void processQuestLine(int questId, const std::vector<std::tuple<std::string, std::string>>& missions);
    void processModalDialog(uint32_t id, const std::string& title, const std::string& message, int enterId,
                            const std::string& enterText, int escapeId, const std::string& escapeText,
                            const std::vector<std::tuple<int, std::string>>& choices);

    // Asks the server, 200 ms later, to describe the map again. One request is pending at a time: further
    // calls are dropped until the server's map description arrives (processMapRefreshed), the session ends, or
    // the request has gone 10 s unanswered.
    void requestRefreshMap();
    bool isMapRefreshPending() const { return m_mapRefreshPending; }
    void processMapRefreshed() { m_mapRefreshPending = false; }

private:
    void checkConnection();
    void cancelWalkRetry();
    // Forgets the stored host and cancels a scheduled attempt and its timeout.
    void stopReconnecting();
    // Cancels a scheduled attempt and the timeout of the attempt in progress.
    void cancelReconnectEvents();
    // Ends a series under way (an attempt scheduled or in progress), as a logout while not online does.
    void endReconnectSeries();
    void startLogin(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName, bool useProxy,
                    const std::string& proxyHost, uint16_t proxyPort);
    void reconnectTimedOut();
    // The shared end of a lost main connection: message and code are what a report or the cached error
    // carries; closedByServer marks the peer's orderly close.
    void processConnectionLost(const std::string& message, int code, bool closedByServer);
    // True, after a log line, while online or logging in.
    bool refuseReconnectWhileConnected(const char* operation) const;
    void fireReconnectFailedWithCachedError(const std::string& message, int code);
    static std::string buildHardwareId();

    std::map<int, ContainerPtr> m_containers;
    LocalPlayerPtr m_localPlayer;
    std::vector<Krc::Direction> m_autoWalkRoute;
    Krc::Direction m_lastWalkDir = Krc::North;
    Timer m_dashTimer;
    ScheduledEventPtr m_walkEvent;

    ProtocolGamePtr m_protocolGame;
    std::map<int, std::pair<std::string, uint32_t>> m_vips;
    bool m_online = false;
    bool m_dead = false;
    PingMonitor m_pingMonitor{[] { g_game.ping(); }};
    Krc::FightModes m_fightMode = Krc::FightBalanced;
    Krc::ChaseModes m_chaseMode = Krc::DontChase;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    std::vector<uint8_t> m_gmActions;
    std::string m_characterName;
    int m_clientVersion = 0;
    int m_clientEdition = 250;
    int m_customOs = -1;
    bool m_hasTransform = false;
    bool m_hasMemorySlot = false;
    bool m_hasFreeMemorySlots = false;
    bool m_hasFreeSketch = false;
    std::string m_hardwareId;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    RecordingDownloads m_recordings;

    ScheduledEventPtr m_connectionCheckEvent;
    bool m_connectionFailWarned = false;

    int m_reconnectAttempts = 0;
    bool m_spectatorSession = false;
    // Where the last login went, a spectator's too: the connection error names it.
    std::string m_loginHost;
    int m_loginPort = 0;
    std::string m_reconnectHost;
    uint16_t m_reconnectPort = 0;
    std::string m_reconnectAccount;
    std::string m_reconnectPassword;
    std::string m_reconnectCharacter;
    std::string m_reconnectWorld;
    bool m_reconnectUseProxy = false;
    std::string m_reconnectProxyHost;
    uint16_t m_reconnectProxyPort = 0;
    ScheduledEventPtr m_reconnectEvent;
    ScheduledEventPtr m_reconnectTimeoutEvent;
    std::string m_cachedErrorMessage;
    int m_cachedErrorCode = 0;
    // The server told why the login in progress ends; its close is no further news.
    bool m_loginEndExplained = false;

    // Action state (game_actions.cpp).
    void resetActionStates();
    void setFightSettings(Krc::FightModes fightMode, Krc::ChaseModes chaseMode, bool safeFight);
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    CreaturePtr m_ownCritter;
    uint32_t m_seq = 0;
    bool m_mapRefreshPending = false;
    // Frame-clock milliseconds when the pending request left; -1 while it waits for its delay.
    int64_t m_mapRefreshSentAt = -1;

    // Stream and replay sessions by id (game_streams.cpp).
    std::map<int, StreamSessionPtr> m_streamSessions;
    int m_nextStreamSessionId = 1;
    int m_maxConcurrentStreams = 1;
};

extern Game g_game;
