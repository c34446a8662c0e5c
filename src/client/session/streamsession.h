#pragma once

#include <client/protocol/protocolgame.h>
#include <client/world/localplayer.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>
#include <framework/core/scheduledevent.h>
#include <framework/net/inputmessage.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Map;
class StreamSession;
using StreamSessionPtr = stdext::shared_object_ptr<StreamSession>;
struct gzFile_s;

// A live stream or replay being watched. The session owns a world of its own (a map and a local player) and a
// session protocol that writes into it; map views bound to the session show that map. A live stream logs in
// on a second connection to the player's game server as a spectator of the caster. Closing disconnects the
// protocol, empties the map and lets the player go; views still bound keep the map alive until they are
// unbound. A closed session keeps its id, caster and token and is never reopened. Logic thread only.
//
// A replay is the same object fed from a recording file instead of a connection: a dispatcher tick hands the
// recorded packets to the session's protocol when the replay clock reaches their time (scaled by the speed);
// a seek forwards runs the packets in between at once, a seek backwards rebuilds the world from the start.
class StreamSession : public LuaObject {
public:
    StreamSession(std::int32_t sessionId, const std::string& casterName = {}, const std::string& accessToken = {});
    ~StreamSession() override;

    // The spectator login: account "10", the token as password, the caster as character. The outcome arrives
    // later through the protocol. False when already open or without a protocol.
    bool open(const std::string& host, uint16_t port, const std::string& machineId);
    // Stops a replay, disconnects the protocol, empties the map and drops the player. Idempotent.
    void close();
    // True the first time only: the session's end event is raised once, also when a handler of that event
    // closes the session again.
    bool beginClosing() { return !std::exchange(m_closing, true); }

    // Puts a thing into the session's own map.
    void addThing(const ThingPtr& thing, const Position& pos, int stackPos);
    // Client messages on the session's connection; dropped with a warning unless open with a protocol.
    void sendChangeAwareRange(int x, int y);
    void sendRefreshMap();
    void sendRefreshMapClearKnown();

    std::int32_t getSessionId() const { return m_sessionId; }
    const std::string& getCasterName() const { return m_casterName; }
    const std::string& getAccessToken() const { return m_accessToken; }
    bool isOpen() const { return m_open; }
    const std::shared_ptr<Map>& getMap() const { return m_map; }
    LocalPlayerPtr getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const ProtocolGamePtr& getProtocol() const { return m_protocol; }

    // What a replay's recording says of itself.
    bool isReplay() const { return m_replay; }
    const std::string& getFilePath() const { return m_filePath; }
    const std::string& getStreamTitle() const { return m_streamTitle; }
    double getStartUnixMs() const { return static_cast<double>(m_startUnixMs); }
    std::uint64_t getStartTime() const { return m_startUnixMs; }
    int getAwareX() const { return m_awareX; }
    int getAwareY() const { return m_awareY; }

    // Replay playback; the controls do nothing on a session that is not a replay. Positions and durations
    // are whole milliseconds after the trim point.
    bool openReplay(const std::string& path);
    void replayPause();
    void replayResume();
    bool replayIsPaused() const { return m_replay && !m_playing; }
    void replaySetSpeed(double speed);
    double replayGetSpeed() const { return m_speed; }
    void replaySeekTo(int ms);
    void replayRestart();
    int replayGetPosition() const { return relativeToTrim(m_position); }
    int replayGetDuration() const { return relativeToTrim(m_duration); }
    int replayGetTrimMs() const { return static_cast<int>(m_trim); }
    bool replayIsClip() const { return m_clip; }
    bool replayIsEnded() const { return m_ended; }

    // The recording reader. Opening with readHeader validates the preamble and header and fills the fields
    // above; without it the file is only positioned at the first record again.
    bool replayOpenFile(bool readHeader);
    void replayCloseFile();
    // The time of the last record whose head can be read, on a handle of its own; 0 without records. None when
    // the records run on past MaxRecordBytes.
    std::optional<std::uint32_t> replayScanDuration();
    bool replayReadNextRecord();
    // False when the packet did not parse: playback must stop. The caller holds the session's protocol and input
    // message, which a parse that closes the session drops.
    bool replayFeedPacket(const std::string& payload, const ProtocolGamePtr& protocol, const InputMessagePtr& message);

    // The largest record payload, the protocol's input capacity.
    static constexpr std::uint32_t MaxRecordPayload = 0x4FFFF4;
    // The most bytes of records a recording may hold. Passing them to find the duration inflates every one, and a
    // few kilobytes of gzip can stand for gigabytes of empty records; this many inflate in about 50 ms at worst.
    static constexpr std::uint32_t MaxRecordBytes = 16u << 20;
    static constexpr std::uint8_t RecordPacket = 1;
    static constexpr std::uint8_t RecordEnd = 2;

private:
    void warnDropped(const char* what) const;

    struct PendingRecord {
        bool present = false;
        std::uint8_t kind = 0;
        std::uint32_t time = 0;
        std::string payload;
    };

    void replayScheduleTick(int delayMs);
    void replayCancelTick();
    void replayTick();
    bool replayConsumeOneRecord(const ProtocolGamePtr& protocol, const InputMessagePtr& message);
    void replayEmitProgress(bool force);
    void replayFinish();
    void replayResetWorld();
    int relativeToTrim(double value) const;
    bool readExactly(void* into, unsigned size);

    std::int32_t m_sessionId;
    std::string m_casterName;
    std::string m_accessToken;
    bool m_open = false;
    bool m_closing = false;
    std::shared_ptr<Map> m_map;
    LocalPlayerPtr m_localPlayer;
    ProtocolGamePtr m_protocol;

    bool m_replay = false;
    std::string m_filePath;
    gzFile_s* m_file = nullptr;
    // Records read from m_file a buffer at a time: [m_readAt, m_readEnd) is not read yet.
    std::vector<std::uint8_t> m_readBuffer;
    std::size_t m_readAt = 0;
    std::size_t m_readEnd = 0;
    std::string m_streamTitle;
    std::uint64_t m_startUnixMs = 0;
    std::uint32_t m_headerWord1 = 0;
    std::uint32_t m_headerWord2 = 0;
    std::uint32_t m_recordedProtocol = 0;
    std::uint32_t m_blockVersion = 0;
    std::uint32_t m_replayFlags = 0;
    int m_awareX = 8;
    int m_awareY = 6;
    std::uint32_t m_firstRecordOffset = 0;
    bool m_clip = false;
    std::uint32_t m_trim = 0;
    bool m_playing = false;
    bool m_ended = false;
    double m_speed = 1.0;
    double m_position = 0;
    double m_duration = 0;
    bool m_seeking = false;
    double m_seekTarget = 0;
    PendingRecord m_pending;
    // Counted up by pause, resume and seek, and by every return to the first record: a tick's loop, or a record
    // whose packet ran a Lua handler that did one of these, stops there and leaves the rest to the control.
    std::uint32_t m_clockChanges = 0;
    std::uint32_t m_rewinds = 0;
    std::int64_t m_wallAnchor = 0;
    double m_positionAnchor = 0;
    std::int64_t m_lastProgress = 0;
    ScheduledEventPtr m_tickEvent;
    InputMessagePtr m_inputMessage;
};
