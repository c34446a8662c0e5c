/*
 * Runs one game session from login to logout and repeats the login after an online connection is
 * lost. loginWorld hands a request to startLogin, which resets the state, creates the player and
 * the protocol and stores the credentials; processGameStart later marks the session online.
 * Connection failures meet in processConnectionLost, which tears the session down through
 * processDisconnect and then chooses between another attempt and a report to Lua. m_online and
 * m_protocolGame together tell the phase: a protocol without m_online is a login in progress, and
 * a new login needs both cleared. The connection check, the retry delay and the attempt timeout
 * are dispatcher events kept in members so that a change of phase can cancel them.
 */
#include "game.h"

#include <client/protocol/proto.h>
#include <client/session/discordpresence.h>
#include <client/session/protocoldrain.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/app/graphicalapplication.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/protocolpump.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <boost/asio/error.hpp>

#include <array>
#include <fstream>
#include <unistd.h>

Game g_game;

namespace {

// The session the world asks for its local player, containers and walks.
[[maybe_unused]] const bool hostInstalled = (g_worldHost = &g_game, true);

}

namespace {

// Milliseconds before an attempt, indexed by the number of attempts already counted: the first
// waits 1000, the second 2000, the third 4000.
constexpr std::array<int, 3> ReconnectDelays = {1000, 2000, 4000};
constexpr int ReconnectTimeout = 10000;
constexpr int ConnectionCheckInterval = 1000;
// Compared with a difference of stdext::micros, so the limit is just under five seconds. With a
// check each 1000 ms, the warning comes roughly five to six seconds after the last activity.
constexpr int64_t ConnectionSilenceLimit = 4999999;
constexpr const char* LoginClosedByServer = "The server closed the connection before the game started";

}

// g_game is a global, so the machine id and the host name are read during static initialization,
// before main runs.
Game::Game() : m_hardwareId(buildHardwareId()) {}

// Folds the serial's upper 16 bits into its lower 16 and appends the result to the host name. A
// serial of 0x12345678 gives 0x5678 + 0x1234 = 0x68AC, so a host named "pc" yields
// "pc_SPACER_26796". An unreadable or short id leaves the serial at 0 and the text ends in
// "_SPACER_0".
std::string Game::buildHardwareId()
{
    // The first 32 bits of the machine id stand for the system volume's serial number.
    uint32_t serial = 0;
    std::ifstream file("/etc/machine-id");
    std::string text;
    if(file >> text && text.size() >= 8) {
        // stoul throws when the text does not begin with a hexadecimal digit; eight such digits
        // fit 32 bits exactly, so the cast loses nothing.
        try {
            serial = static_cast<uint32_t>(std::stoul(text.substr(0, 8), nullptr, 16));
        } catch(const std::exception&) {
            serial = 0;
        }
    }
    const uint32_t hash = (serial + (serial >> 16)) & 0xFFFF;
    std::array<char, 1024> name{};
    // One byte less than the array is offered, so the zero the array was filled with still ends a
    // name that takes up all the room.
    if(gethostname(name.data(), name.size() - 1) != 0)
        name[0] = '\0';
    return std::string(name.data()) + "_SPACER_" + std::to_string(hash);
}

void Game::init()
{
    resetGameStates();
    framework_protocol_pump::setCallback([] { g_game.drainAllProtocolQueues(); });
}

void Game::terminate()
{
    closeAllStreams();
    stopReconnecting();
    // The protocol is dropped directly rather than through processDisconnect, which would raise
    // onGameEnd for an online session.
    if(m_protocolGame) {
        m_protocolGame->disconnect();
        m_protocolGame = nullptr;
    }
    resetGameStates();
    m_recordings.discard();
    // An empty callback detaches the frame pump from this session; init installs it again.
    framework_protocol_pump::setCallback({});
}

// Returns the per-session state to its defaults. It runs at the start of each login, reconnect
// attempts included, and at the end of a game, so the attempt counter, the stored credentials and
// the cached error must not be reset here: a series would lose its place.
void Game::resetGameStates()
{
    m_online = false;
    m_dead = false;
    g_worldSettings.serverBeat = 50;
    m_pingMonitor.reset();
    cancelWalkRetry();
    m_fightMode = Krc::FightBalanced;
    m_chaseMode = Krc::DontChase;
    m_safeFight = true;
    m_canReportBugs = false;
    m_localPlayer = nullptr;
    g_worldSettings.useSpriteCorrection = true;
    g_worldSettings.drawCreatureBBox = false;
    m_hasTransform = false;
    m_hasMemorySlot = false;
    m_hasFreeMemorySlots = false;
    g_worldSettings.useFixedHealthbarPosition = false;
    // Closing may reach scripts that look the containers up again.
    const auto containers = m_containers;
    for(const auto& [id, container] : containers) {
        if(container)
            container->onClose();
    }
    // The check repeats until cancelled, so without this it would go on reporting on a session
    // that has ended.
    if(m_connectionCheckEvent) {
        m_connectionCheckEvent->cancel();
        m_connectionCheckEvent = nullptr;
    }
    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();
    resetActionStates();
    g_map.resetAwareRange();
}

// Upper-cases a to z at the start and after a space; other characters pass unchanged and do not
// start a word. "half-orc mage" becomes "Half-orc Mage".
std::string Game::formatCreatureName(const std::string& name) const
{
    std::string formatted = name;
    if(!getFeature(Krc::GameFeature(22)))
        return formatted;
    bool wordStart = true;
    for(char& c : formatted) {
        if(wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        wordStart = c == ' ';
    }
    return formatted;
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName, bool useProxy,
                      const std::string& proxyHost, uint16_t proxyPort)
{
    // startLogin makes the same checks, but they must also pass here first: a refused login then
    // leaves a running reconnect series untouched.
    if(m_protocolGame || m_online)
        stdext::throw_exception("Unable to login into a world while already online or logging.");
    if(getProtocolVersion() == 0)
        stdext::throw_exception("Must set a valid game protocol version before logging.");
    // The player logs in: a scheduled attempt would throw on this login, and attempts left from an ended
    // series would turn this login's failure into the series' end.
    cancelReconnectEvents();
    m_reconnectAttempts = 0;
    startLogin(account, password, worldName, worldHost, worldPort, characterName, useProxy, proxyHost, proxyPort);
}

// The shared login path of the player and of reconnect, which unlike loginWorld leaves the attempt
// counter alone. Anything thrown before the credentials are stored leaves the previous ones in
// place.
void Game::startLogin(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, int worldPort, const std::string& characterName, bool useProxy,
                      const std::string& proxyHost, uint16_t proxyPort)
{
    if(m_protocolGame || m_online)
        stdext::throw_exception("Unable to login into a world while already online or logging.");
    if(getProtocolVersion() == 0)
        stdext::throw_exception("Must set a valid game protocol version before logging.");

    // Must come before the player is created, because the reset clears m_localPlayer.
    resetGameStates();
    m_loginEndExplained = false;
    m_localPlayer = LocalPlayerPtr(new LocalPlayer);
    m_localPlayer->setName(characterName);

    m_loginHost = worldHost;
    m_loginPort = worldPort;
    m_protocolGame = ProtocolGamePtr(new ProtocolGame);
    // Handed over before login. The values are read at this point, so a reconnect attempt uses the
    // proxy credentials set last, not those of the first login.
    m_protocolGame->setProxyCredentials(m_proxyUser, m_proxyPassword);
    m_protocolGame->login(account, password, worldHost, static_cast<uint16_t>(worldPort), characterName, useProxy,
                          proxyHost, proxyPort, m_hardwareId);
    m_characterName = characterName;
    g_worldSettings.worldName = worldName;

    // Spectators log in with the account "10"; their logins are not the player's to repeat, and the
    // player's credentials stay stored for opening streams.
    m_spectatorSession = account == "10";
    // During a reconnect the string arguments are references to these same members, so the
    // assignments copy each onto itself. Clearing the members earlier in this method would empty
    // the arguments too.
    if(!m_spectatorSession) {
        m_reconnectHost = worldHost;
        m_reconnectPort = static_cast<uint16_t>(worldPort);
        m_reconnectAccount = account;
        m_reconnectPassword = password;
        m_reconnectCharacter = characterName;
        m_reconnectWorld = worldName;
        m_reconnectUseProxy = useProxy;
        m_reconnectProxyHost = proxyHost;
        m_reconnectProxyPort = proxyPort;
    }
}

void Game::setProxyCredentials(const std::string& user, const std::string& password)
{
    m_proxyUser = user;
    m_proxyPassword = password;
}

void Game::processLogin()
{
    g_lua.callGlobalField("g_game", "onLogin");
}

void Game::processPendingGame()
{
    if(m_localPlayer)
        m_localPlayer->setPending(true);
    g_lua.callGlobalField("g_game", "onPendingGame");
    // Checked after the handler has run, since a script that cancels the login there drops the
    // protocol.
    if(m_protocolGame)
        m_protocolGame->sendEnterGame();
}

void Game::processEnterGame()
{
    if(m_localPlayer)
        m_localPlayer->setPending(false);
    g_lua.callGlobalField("g_game", "onEnterGame");
}

void Game::processGameStart()
{
    // Reaching the game completes a reconnect series: a later loss starts again at the 1000 ms
    // delay, and the timeout of this attempt must not fire into the running game.
    m_reconnectAttempts = 0;
    cancelReconnectEvents();
    m_cachedErrorMessage.clear();
    m_cachedErrorCode = 0;
    m_online = true;
    if(m_protocolGame)
        m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight);
    g_lua.callGlobalField("g_game", "onGameStart");
    // The default features of version 850 include 24, so pinging starts there unless a script
    // switched that feature off.
    if(getFeature(Krc::GameFeature(24)) || getFeature(Krc::GameFeature(25)))
        m_pingMonitor.schedule();
    // A second game start without a reset in between would otherwise leave two repeating checks
    // running.
    if(m_connectionCheckEvent)
        m_connectionCheckEvent->cancel();
    m_connectionCheckEvent = g_dispatcher.cycleEvent([] { g_game.checkConnection(); }, ConnectionCheckInterval);
}

// Tells Lua about changes only: true once when the connection goes quiet, false once when it
// recovers, and nothing on the checks between.
void Game::checkConnection()
{
    const bool failing = !isConnectionOk();
    if(failing && !m_connectionFailWarned) {
        g_lua.callGlobalField("g_game", "onConnectionFailing", true);
        m_connectionFailWarned = true;
    } else if(!failing && m_connectionFailWarned) {
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
        m_connectionFailWarned = false;
    }
}

// Judges silence, not closure. A missing protocol counts as failing, but a connection that is
// absent or no longer connected counts as fine here, because its loss is reported through
// processConnectionLost.
bool Game::isConnectionOk() const
{
    if(!m_protocolGame)
        return false;
    const ConnectionPtr connection = m_protocolGame->getConnection();
    if(!connection || !connection->isConnected())
        return true;
    return stdext::micros() - connection->getLastActivity() <= ConnectionSilenceLimit;
}

// Ends an online session. m_online falls first, so scripts called from here on see the game as
// over, while the player, the containers and the character name last until onGameEnd has returned.
void Game::processGameEnd()
{
    m_online = false;
    m_recordings.abortActive("connection lost");
    // A title names the download of this session only.
    m_recordings.clearTitles();
    closeAllStreams();
    g_lua.callGlobalField("g_game", "onGameEnd");
    // Withdraws a warning still showing, since the periodic check that would do it is cancelled by
    // the reset below.
    if(m_connectionFailWarned) {
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
        m_connectionFailWarned = false;
    }
    resetGameStates();
    g_discord.resetActivity();
    g_worldSettings.worldName.clear();
    m_characterName.clear();
    g_map.cleanDynamicThings();
}

void Game::processDisconnect()
{
    // A download that began before the game did ends with the connection too.
    m_recordings.abortActive("connection lost");
    closeAllStreams();
    // The protocol is still held while onGameEnd runs, so a script calling loginWorld from that
    // handler is refused with an exception.
    if(m_online)
        processGameEnd();
    if(m_protocolGame) {
        m_protocolGame->disconnect();
        m_protocolGame = nullptr;
    }
}

void Game::processConnectionError(const boost::system::error_code& error)
{
    // An eof means the peer closed the stream in an orderly way, which gets different treatment
    // from a real error.
    processConnectionLost(error.message(), error.value(), error == boost::asio::error::misc_errors::eof);
}

void Game::processLoginFailure(const std::string& message)
{
    processConnectionLost(message, 0, false);
}

// Decides what a lost connection leads to. An online loss starts a series, a failed attempt
// continues it, and the failure of the third attempt ends it with onReconnectFailed. Outside a
// series the loss goes to Lua as onConnectionError, unless it adds nothing to what was already
// told.
void Game::processConnectionLost(const std::string& message, int code, bool closedByServer)
{
    // A second report for a connection already dropped ends here, so one loss is not counted
    // twice.
    if(!m_protocolGame)
        return;
    // Must be read before processDisconnect, which clears m_online. The disconnect in turn must
    // come before scheduleReconnect, which refuses to run while a protocol exists.
    const bool wasOnline = m_online;
    processDisconnect();
    // The attempt in progress, if any, has ended here: its timeout would count it a second time.
    if(m_reconnectTimeoutEvent) {
        m_reconnectTimeoutEvent->cancel();
        m_reconnectTimeoutEvent = nullptr;
    }
    const bool hostStored = !m_reconnectHost.empty() && !m_spectatorSession;
    const int attempts = m_reconnectAttempts;
    g_logger.info(stdext::format(
        "[reconnect] processConnectionError: wasOnline=%d host=%s:%d attempts=%d/%d canReconnect=%d", wasOnline ? 1 : 0,
        m_loginHost, m_loginPort, attempts, MaxReconnectAttempts, canReconnect() ? 1 : 0));

    // The error that broke the game is kept for the end of the series, where it says more than the
    // failure of the last attempt.
    if(wasOnline && hostStored && attempts <= 2) {
        m_cachedErrorMessage = message;
        m_cachedErrorCode = code;
        scheduleReconnect();
        return;
    }
    // The attempt just failed is already counted, so 1 leads to a second attempt and 2 to a third.
    // A player's own first login has 0 here and is not repeated.
    if(!wasOnline && hostStored && attempts >= 1 && attempts <= 2) {
        scheduleReconnect();
        return;
    }
    // After the third attempt the counter stands at 3, so neither branch above applies and the
    // series ends here.
    if(attempts >= 1 || (wasOnline && hostStored)) {
        fireReconnectFailedWithCachedError(message, code);
        return;
    }
    if(wasOnline) {
        // The game's end has been told; the peer closing the connection adds nothing to it.
        if(!closedByServer)
            g_lua.callGlobalField("g_game", "onConnectionError", message, code);
        return;
    }
    // A login window waits for one answer: the server's own reason, or this one.
    if(m_loginEndExplained)
        return;
    g_lua.callGlobalField("g_game", "onConnectionError", closedByServer ? std::string(LoginClosedByServer) : message,
                          code);
}

void Game::processProxyError(int code, const std::string& message)
{
    g_lua.callGlobalField("g_game", "onProxyError", code, message);
}

bool Game::refuseReconnectWhileConnected(const char* operation) const
{
    if(!m_online && !m_protocolGame)
        return false;
    g_logger.warning(stdext::format("[reconnect] %s refused: %s", operation,
                                    m_online ? "the game is online" : "a login is in progress"));
    return true;
}

// Counts the attempt when it is scheduled, not when it runs. From 0 the delays are 1000, 2000 and
// 4000 ms and the counter becomes 1, 2 and 3; a higher counter keeps the last delay.
void Game::scheduleReconnect()
{
    if(refuseReconnectWhileConnected("scheduleReconnect"))
        return;
    const int delay = ReconnectDelays[std::min(m_reconnectAttempts, 2)];
    ++m_reconnectAttempts;
    g_logger.info(stdext::format("[reconnect] scheduleReconnect: attempt %d/%d delay %dms", m_reconnectAttempts,
                                 MaxReconnectAttempts, delay));
    if(m_reconnectEvent)
        m_reconnectEvent->cancel();
    m_reconnectEvent = g_dispatcher.scheduleEvent(
        [] {
            // Cleared before reconnect runs, because a failing attempt stores its successor in
            // this member; clearing it afterwards would lose that handle and nothing could cancel
            // the event.
            g_game.m_reconnectEvent = nullptr;
            g_game.reconnect();
        },
        delay);
    // Told once the attempt is scheduled, so that a logout from the handler finds it and ends the series.
    g_lua.callGlobalField("g_game", "onReconnecting", m_reconnectAttempts, MaxReconnectAttempts);
}

void Game::reconnect()
{
    if(refuseReconnectWhileConnected("reconnect"))
        return;
    if(m_reconnectHost.empty()) {
        g_logger.error("[reconnect] no credentials stored");
        return;
    }
    // scheduleReconnect sets no cap of its own. Attempts 1 to 3 pass; a fourth one scheduled gives
    // 4 > 3 and is reported as failed instead of logging in.
    if(m_reconnectAttempts > MaxReconnectAttempts) {
        g_logger.error("[reconnect] max attempts reached");
        fireReconnectFailedWithCachedError("Max reconnect attempts reached", 0);
        m_reconnectAttempts = 0;
        if(m_reconnectTimeoutEvent) {
            m_reconnectTimeoutEvent->cancel();
            m_reconnectTimeoutEvent = nullptr;
        }
        return;
    }
    // A throw, for example while the protocol version is 0, counts as a failed attempt: the next
    // is scheduled while at most two have been counted, otherwise the series is reported as
    // failed.
    try {
        startLogin(m_reconnectAccount, m_reconnectPassword, m_reconnectWorld, m_reconnectHost, m_reconnectPort,
                   m_reconnectCharacter, m_reconnectUseProxy, m_reconnectProxyHost, m_reconnectProxyPort);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("[reconnect] loginWorld failed: %s", e.what()));
        if(canReconnect())
            scheduleReconnect();
        else
            fireReconnectFailedWithCachedError(e.what(), 0);
        return;
    }
    if(m_reconnectTimeoutEvent)
        m_reconnectTimeoutEvent->cancel();
    // Covers the whole way to game start, not just connecting; processGameStart and
    // processConnectionLost cancel it.
    m_reconnectTimeoutEvent = g_dispatcher.scheduleEvent([] { g_game.reconnectTimedOut(); }, ReconnectTimeout);
}

// Gives up an attempt that neither started the game nor failed within its time. The protocol is
// dropped here so that scheduleReconnect is not refused. With the counter at 1 or 2 another
// attempt follows; at 3 the series fails.
void Game::reconnectTimedOut()
{
    // The event is already running, so its handle is just forgotten; endReconnectSeries takes a
    // handle still set as a series under way.
    m_reconnectTimeoutEvent = nullptr;
    g_logger.warning(stdext::format("[reconnect] attempt %d timed out", m_reconnectAttempts));
    if(m_protocolGame) {
        m_protocolGame->disconnect();
        m_protocolGame = nullptr;
    }
    m_online = false;
    if(!m_reconnectHost.empty() && m_reconnectAttempts < MaxReconnectAttempts)
        scheduleReconnect();
    else
        fireReconnectFailedWithCachedError("Reconnect attempt timed out", 0);
}

// Prefers the error cached when the online game was lost and falls back to the given one when its
// text is empty. If a reset broke the game and the third attempt timed out, Lua hears of the
// reset.
void Game::fireReconnectFailedWithCachedError(const std::string& message, int code)
{
    if(!m_cachedErrorMessage.empty())
        g_lua.callGlobalField("g_game", "onReconnectFailed", m_cachedErrorMessage, m_cachedErrorCode);
    else
        g_lua.callGlobalField("g_game", "onReconnectFailed", message, code);
    m_cachedErrorMessage.clear();
    m_cachedErrorCode = 0;
}

// Emptying the host is what disables reconnecting: canReconnect and processConnectionLost both
// test it. The other stored credentials stay, as streams use them.
void Game::stopReconnecting()
{
    m_reconnectHost.clear();
    m_reconnectAttempts = 0;
    cancelReconnectEvents();
}

void Game::cancelReconnectEvents()
{
    // An attempt already scheduled would log in again behind the player's back.
    for(ScheduledEventPtr* event : {&m_reconnectEvent, &m_reconnectTimeoutEvent}) {
        if(*event) {
            (*event)->cancel();
            *event = nullptr;
        }
    }
}

void Game::endReconnectSeries()
{
    // A player's first login has neither event, so safeLogout and forceLogout leave it running;
    // cancelLogin is the way to end that.
    if(!m_reconnectEvent && !m_reconnectTimeoutEvent)
        return;
    stopReconnecting();
    processDisconnect();
}

void Game::cancelLogin()
{
    // Comes before the disconnect so that no attempt remains to log in again.
    stopReconnecting();
    if(m_protocolGame)
        m_protocolGame->sendLogout();
    processDisconnect();
}

// Asks the server to end the game and keeps the connection open until it does. With the host
// already forgotten, the close that follows starts no series, and an orderly one raises no error.
void Game::safeLogout()
{
    if(!m_online) {
        endReconnectSeries();
        return;
    }
    stopReconnecting();
    if(m_protocolGame)
        m_protocolGame->sendLogout();
}

void Game::forceLogout()
{
    if(!m_online) {
        endReconnectSeries();
        return;
    }
    safeLogout();
    // Ends the session at once instead of waiting for the server's answer to the logout.
    processDisconnect();
}

void Game::processPing()
{
    g_lua.callGlobalField("g_game", "onPing");
    if(m_protocolGame)
        m_protocolGame->sendPingBack();
}

void Game::ping()
{
    // A ping that cannot leave schedules nothing: the session is ending with its connection.
    if(m_protocolGame && m_protocolGame->isConnected())
        m_pingMonitor.ping(*m_protocolGame);
}

void Game::processPingBack(uint32_t serverTime)
{
    const int64_t ping = m_pingMonitor.answer(m_protocolGame.get(), serverTime);
    g_lua.callGlobalField("g_game", "onPingBack", ping);
}

// The order matters: the protocol is tested for null before its connection state is asked for.
bool Game::canPerformGameAction() const
{
    return g_app.isValidated() && m_online && m_localPlayer && !m_dead && m_protocolGame &&
           m_protocolGame->isConnected();
}

int Game::getOs() const
{
    // Any value from 0 up overrides the detected system; the default of -1 leaves detection in
    // force.
    if(m_customOs >= 0)
        return m_customOs;
    const std::string os = Application::getOs();
    if(os == "windows")
        return 10;
    if(os == "mac")
        return 12;
    return 11;
}

void Game::processLoginError(const std::string& error)
{
    // Keeps processConnectionLost from following this reason with a second message when the
    // connection closes. It affects a plain login only: within a reconnect series the attempt
    // still counts as failed and the next one follows. While online the notice ends no login, so
    // the flag stays false.
    m_loginEndExplained = !m_online;
    g_lua.callGlobalField("g_game", "onLoginError", error);
}

void Game::processLoginAdvice(const std::string& message)
{
    g_lua.callGlobalField("g_game", "onLoginAdvice", message);
}

void Game::processLoginWait(const std::string& message, int seconds)
{
    m_loginEndExplained = !m_online;
    g_lua.callGlobalField("g_game", "onLoginWait", message, seconds);
}

void Game::processUpdateNeeded(const std::string& signature)
{
    m_loginEndExplained = !m_online;
    g_lua.callGlobalField("g_game", "onUpdateNeeded", signature);
}

void Game::processGMActions(const std::vector<uint8_t>& actions)
{
    // An empty list makes isGM false again. The bytes are widened to int for Lua.
    m_gmActions = actions;
    g_lua.callGlobalField("g_game", "onGMActions", std::vector<int>(actions.begin(), actions.end()));
}

void Game::processCloseContainer(int containerId)
{
    const auto it = m_containers.find(containerId);
    if(it == m_containers.end() || !it->second) {
        // The id keeps an empty entry, as a lookup of it leaves one.
        m_containers[containerId] = nullptr;
        g_logger.logFunc(Fw::LogError, "container not found", __PRETTY_FUNCTION__);
        return;
    }
    const ContainerPtr container = it->second;
    // The entry is emptied before onClose, so a script looking the id up from there finds it
    // closed; the local pointer keeps the container alive for the call.
    it->second = nullptr;
    container->onClose();
}

void Game::processCloseNpcTrade()
{
    g_lua.callGlobalField("g_game", "onCloseNpcTrade");
}

void Game::processCloseTrade()
{
    g_lua.callGlobalField("g_game", "onCloseTrade");
}

void Game::processRuleViolationChannel(int channelId)
{
    g_lua.callGlobalField("g_game", "onRuleViolationChannel", channelId);
}

void Game::processRuleViolationLock()
{
    g_lua.callGlobalField("g_game", "onRuleViolationLock");
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    // An id not yet in the table gains an entry with an empty name.
    m_vips[static_cast<int>(id)].second = status;
    g_lua.callGlobalField("g_game", "onVipStateChange", id, status);
}

void Game::processTutorialHint(int hintId)
{
    g_lua.callGlobalField("g_game", "onTutorialHint", hintId);
}

void Game::processRemoveCritterSpells()
{
    g_lua.callGlobalField("g_game", "onCritterSpellsRemove");
}

void Game::processRemoveCritter(int index)
{
    g_lua.callGlobalField("g_game", "onRemoveCritter", index);
}

void Game::drainAllProtocolQueues()
{
    // The protocols are collected first because a parse task may open or close a stream, which
    // would change the map during the walk. Sessions without a protocol are skipped.
    std::vector<ProtocolGamePtr> sessions;
    sessions.reserve(m_streamSessions.size());
    for(const auto& [id, session] : m_streamSessions) {
        if(session && session->getProtocol())
            sessions.push_back(session->getProtocol());
    }
    drainProtocolQueues(m_protocolGame, sessions);
}

ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it == m_containers.end() ? nullptr : it->second;
}

void Game::addContainer(const ContainerPtr& container)
{
    // A container already stored under the same id is replaced without its onClose being called;
    // null is ignored.
    if(container)
        m_containers[container->getId()] = container;
}

void Game::setProtocolVersion(int version)
{
    // Setting the current version again is accepted even online, and keeps features switched by
    // hand since the last change.
    if(version == getProtocolVersion())
        return;
    if(m_online)
        stdext::throw_exception("Unable to change protocol version while online");
    if(version != 0 && version != 850)
        stdext::throw_exception(stdext::format("Protocol version %d not supported", version));
    // Clearing first keeps switches of the previous version from surviving. Version 850 passes the
    // 779 threshold and gets the long list; 0 gets feature 22 alone.
    g_protocolSettings.clearFeatures();
    for(const int feature : version > 779
                                ? std::vector<int>{1, 2, 3, 6, 16, 19, 22, 24, 32, 33, 42, 43, 44, 45, 46, 47, 48}
                                : std::vector<int>{22})
        g_protocolSettings.setFeature(static_cast<Krc::GameFeature>(feature), true);
    g_protocolSettings.setProtocolVersion(version);
    // Rebuilt before the callback, so scripts that react to the change already work with the new
    // translation.
    Proto::buildMessageModesMap(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

void Game::setProtocolVersionForTests(int version)
{
    g_protocolSettings.setProtocolVersion(version);
    Proto::buildMessageModesMap(version);
}

// Kept apart from the protocol version: it changes no features and no message modes. The initial
// value is 0, so setting 0 first returns without a callback.
void Game::setClientVersion(int version)
{
    if(version == m_clientVersion)
        return;
    if(m_online)
        stdext::throw_exception("Unable to change client version while online");
    if(version != 0 && version != 850)
        stdext::throw_exception(stdext::format("Client version %d not supported", version));
    m_clientVersion = version;
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}
