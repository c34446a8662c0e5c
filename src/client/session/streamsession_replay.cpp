// Replays of recording files: the reader of the file and the playback clock of a replay session.
#include <client/protocol/protocolgame.h>
#include <client/session/streamsession.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <boost/endian/conversion.hpp>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Four bytes of magic, two of version and two of header length.
constexpr unsigned PreambleSize = 8;
// One byte of kind, four of time and four of payload length, little-endian.
constexpr unsigned RecordHeadSize = 9;
// Packets fed per tick while playing, and the real time a tick may take before the frame loop gets a turn.
constexpr int MaxRecordsPerTick = 200;
constexpr int64_t SliceMicros = 50000;
constexpr int SeekCheckRecords = 16;
constexpr size_t SeekCheckBytes = 16 * 1024;
constexpr int ProgressIntervalMs = 250;
// The longest wait between two ticks while playing, used when the next record is further off.
constexpr int IdleTickMs = 16;
constexpr unsigned ReadBufferSize = 64 * 1024;

gzFile openRecording(const std::string& path)
{
    // "e" asks for close-on-exec. The buffer size is set here because zlib accepts it just before
    // the first read.
    gzFile file = gzopen(path.c_str(), "rbe");
    if(file)
        gzbuffer(file, ReadBufferSize);
    return file;
}

// Reads exactly size bytes; false on a short read or an error.
bool readFully(gzFile file, void* into, unsigned size)
{
    if(size == 0)
        return true;
    // gzread() returns -1 on an error and fewer bytes at the end of the file; both differ from the
    // size asked for.
    return gzread(file, into, size) == static_cast<int>(size);
}

// The header's fields in order; false when it ends before the flags.
struct HeaderCursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool take(size_t n, const uint8_t*& field)
    {
        // at does not pass size, so the subtraction cannot wrap, while at + n could for a large n.
        if(size - at < n)
            return false;
        field = data + at;
        at += n;
        return true;
    }
};

}

int StreamSession::relativeToTrim(double value) const
{
    // With a trim of 2000, position 5000 gives 3000 and position 1500 gives 0, so the part before
    // the trim point shows as the start.
    const double relative = value - m_trim;
    // Record times are 32-bit unsigned: Lua gets at most the largest int.
    return relative > 0 ? static_cast<int>(std::min(relative, static_cast<double>(INT_MAX))) : 0;
}

// The records come through a buffer of their own, as in the duration scan: a call into zlib per record head
// and payload costs more than inflating them.
bool StreamSession::readExactly(void* into, unsigned size)
{
    if(!m_file)
        return false;
    auto* out = static_cast<std::uint8_t*>(into);
    while(size > 0) {
        // A 9-byte head with 4 bytes left in the buffer is copied in two steps: those 4, then 5
        // more after a refill.
        if(m_readAt == m_readEnd) {
            // A payload larger than the buffer goes straight where it belongs.
            if(size >= ReadBufferSize)
                return readFully(m_file, out, size);
            m_readBuffer.resize(ReadBufferSize);
            const int got = gzread(m_file, m_readBuffer.data(), ReadBufferSize);
            // The end of the file and a read error are both a short read to the caller.
            if(got <= 0)
                return false;
            m_readAt = 0;
            m_readEnd = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min<std::size_t>(size, m_readEnd - m_readAt);
        std::memcpy(out, m_readBuffer.data() + m_readAt, taken);
        m_readAt += taken;
        out += taken;
        size -= static_cast<unsigned>(taken);
    }
    return true;
}

void StreamSession::replayCloseFile()
{
    if(m_file) {
        gzclose(m_file);
        m_file = nullptr;
    }
    // Bytes left over from the old position would otherwise be served as the first records after
    // the file is opened again.
    m_readAt = m_readEnd = 0;
}

// The header is read straight from zlib and not through readExactly(), so m_readBuffer is still
// empty when the first record is read.
bool StreamSession::replayOpenFile(bool readHeader)
{
    replayCloseFile();
    m_file = openRecording(m_filePath);
    if(!m_file) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] cannot open '%s'", m_sessionId, m_filePath));
        return false;
    }
    // Closes the file and returns false, so a check can end in one return. An empty line means the
    // reason has already gone to Lua.
    const auto fail = [this](const std::string& line) {
        if(!line.empty())
            g_logger.error(line);
        replayCloseFile();
        return false;
    };
    if(!readHeader) {
        // The offset counts uncompressed bytes, and gzseek() returns the new position or -1.
        if(gzseek(m_file, m_firstRecordOffset, SEEK_SET) != static_cast<z_off_t>(m_firstRecordOffset))
            return fail(stdext::format("[replay] StreamSession[%d] cannot seek past the header of '%s'", m_sessionId,
                                       m_filePath));
        return true;
    }

    uint8_t preamble[PreambleSize];
    if(!readFully(m_file, preamble, PreambleSize))
        return fail(
            stdext::format("[replay] StreamSession[%d] '%s' is truncated (no header)", m_sessionId, m_filePath));
    if(std::memcmp(preamble, "WYRC", 4) != 0)
        return fail(stdext::format("[replay] StreamSession[%d] '%s' is not a WYRC recording", m_sessionId, m_filePath));
    const int version = boost::endian::load_little_u16(preamble + 4);
    if(version != 1)
        return fail(stdext::format("[replay] StreamSession[%d] '%s' has unsupported version %d", m_sessionId,
                                   m_filePath, version));
    const uint16_t headerSize = boost::endian::load_little_u16(preamble + 6);
    // The length has 16 bits, so a damaged file can ask for at most 65535 bytes here.
    std::string header(headerSize, '\0');
    if(!readFully(m_file, header.data(), headerSize))
        return fail(stdext::format("[replay] StreamSession[%d] '%s' has a truncated header", m_sessionId, m_filePath));

    HeaderCursor cursor{reinterpret_cast<const uint8_t*>(header.data()), header.size()};
    const uint8_t* field = nullptr;
    // A text is a 16-bit length followed by that many bytes; the cursor refuses a length that runs
    // past the header.
    const auto takeText = [&](std::string& into) {
        if(!cursor.take(2, field))
            return false;
        const uint16_t length = boost::endian::load_little_u16(field);
        if(!cursor.take(length, field))
            return false;
        into.assign(reinterpret_cast<const char*>(field), length);
        return true;
    };
    const std::string malformed =
        stdext::format("[replay] StreamSession[%d] '%s' has a malformed header", m_sessionId, m_filePath);
    std::string playerName;
    if(!cursor.take(8, field))
        return fail(malformed);
    m_headerWord1 = boost::endian::load_little_u32(field);
    m_headerWord2 = boost::endian::load_little_u32(field + 4);
    if(!takeText(playerName) || !takeText(m_streamTitle))
        return fail(malformed);
    // Start time, protocol value, the two aware bytes and the flags.
    if(!cursor.take(16, field))
        return fail(malformed);
    m_startUnixMs = boost::endian::load_little_u64(field);
    m_recordedProtocol = boost::endian::load_little_u16(field + 8);
    const uint8_t awareX = field[10];
    const uint8_t awareY = field[11];
    const uint32_t flags = boost::endian::load_little_u32(field + 12);
    m_clip = (flags & 1) != 0;
    // Bit 1 of the flags announces a further block of 10 bytes: trim time (4), block version (2)
    // and replay flags (4). A recording without it is turned away.
    if(!(flags & 2) || !cursor.take(10, field)) {
        g_lua.callGlobalField("g_game", "onReplayOpenError",
                              std::string("This recording predates the supported compatibility format."));
        return fail({});
    }
    m_trim = boost::endian::load_little_u32(field);
    m_blockVersion = boost::endian::load_little_u16(field + 4);
    m_replayFlags = boost::endian::load_little_u32(field + 6);
    // A value above 3 means that a bit beyond the two lowest is set.
    if(m_blockVersion != 1 || m_replayFlags > 3) {
        g_lua.callGlobalField("g_game", "onReplayOpenError",
                              std::string("This recording uses a newer format. Update your client."));
        return fail({});
    }
    // A zero byte falls back to the default range of 8 and 6.
    m_awareX = awareX ? awareX : 8;
    m_awareY = awareY ? awareY : 6;
    m_casterName = playerName;
    // Computed from the declared length and not from the cursor, so header bytes after the known
    // fields are skipped: a 60-byte header puts the first record at 68.
    m_firstRecordOffset = PreambleSize + headerSize;
    return true;
}

// Walks the records without keeping payloads. headBytes and payloadLeft carry over from one buffer
// to the next, so a head or a payload may lie across the border.
std::optional<uint32_t> StreamSession::replayScanDuration()
{
    const gzFile file = openRecording(m_filePath);
    if(!file)
        return 0;
    uint32_t duration = 0;
    bool tooLong = false;
    if(gzseek(file, m_firstRecordOffset, SEEK_SET) == static_cast<z_off_t>(m_firstRecordOffset)) {
        // The records pass through a buffer of their own: a call into zlib per record head costs more than
        // inflating it.
        std::vector<uint8_t> buffer(ReadBufferSize);
        uint8_t head[RecordHeadSize];
        unsigned headBytes = 0;
        uint64_t payloadLeft = 0;
        uint64_t scanned = 0;
        bool stop = false;
        while(!stop) {
            // One byte past the cap tells a recording that holds exactly the cap from one that holds more.
            const auto want =
                static_cast<unsigned>(std::min<uint64_t>(ReadBufferSize, MaxRecordBytes + 1ull - scanned));
            const int got = gzread(file, buffer.data(), want);
            if(got <= 0)
                break;
            scanned += static_cast<unsigned>(got);
            if(scanned > MaxRecordBytes) {
                tooLong = true;
                break;
            }
            const uint8_t* at = buffer.data();
            const uint8_t* const end = at + got;
            while(at < end) {
                if(payloadLeft > 0) {
                    const auto skipped = static_cast<size_t>(std::min<uint64_t>(payloadLeft, end - at));
                    payloadLeft -= skipped;
                    at += skipped;
                    continue;
                }
                // If a buffer ends 3 bytes into a head, those 3 are kept and the next buffer
                // supplies the other 6.
                const auto taken = std::min<size_t>(RecordHeadSize - headBytes, end - at);
                std::memcpy(head + headBytes, at, taken);
                headBytes += taken;
                at += taken;
                if(headBytes < RecordHeadSize)
                    break;
                headBytes = 0;
                payloadLeft = boost::endian::load_little_u32(head + 5);
                // replayReadNextRecord() stops at the same limit, so the duration does not count
                // records that playback could not reach.
                if(payloadLeft > MaxRecordPayload) {
                    stop = true;
                    break;
                }
                // A record counts once its head is whole, also when its payload is cut short.
                duration = boost::endian::load_little_u32(head + 1);
            }
        }
    }
    gzclose(file);
    if(tooLong)
        return std::nullopt;
    return duration;
}

bool StreamSession::replayReadNextRecord()
{
    // Cleared first, so a failed read leaves no pending record and the old one cannot be fed
    // again.
    m_pending.present = false;
    uint8_t head[RecordHeadSize];
    if(!readExactly(head, RecordHeadSize))
        return false;
    const uint32_t length = boost::endian::load_little_u32(head + 5);
    // Tested before the resize, which would otherwise allocate whatever the file claims, up to 4
    // GiB.
    if(length > MaxRecordPayload) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] record of %u bytes is impossible \u2014 stopping",
                                      m_sessionId, length));
        return false;
    }
    m_pending.payload.resize(length);
    if(!readExactly(m_pending.payload.data(), length))
        return false;
    m_pending.kind = head[0];
    m_pending.time = boost::endian::load_little_u32(head + 1);
    m_pending.present = true;
    return true;
}

bool StreamSession::replayFeedPacket(const std::string& payload, const ProtocolGamePtr& protocol,
                                     const InputMessagePtr& message)
{
    if(!protocol || !message)
        return false;
    // There is nothing to parse, and an empty packet is no reason to stop playback.
    if(payload.empty())
        return true;
    try {
        message->setBuffer(payload);
        protocol->parseMessage(message);
        // Read and cleared together, so one bad packet does not make the next one count as failed.
        const bool failed = protocol->hasReplayParseFailed();
        protocol->clearReplayParseFailed();
        return !failed;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] failed to feed a %d-byte packet: %s", m_sessionId,
                                      static_cast<int>(payload.size()), e.what()));
        return false;
    }
}

bool StreamSession::openReplay(const std::string& path)
{
    if(m_open) {
        g_logger.warning(
            stdext::format("[replay] StreamSession[%d] openReplay() on an open session \u2014 ignoring", m_sessionId));
        return false;
    }
    if(!m_protocol || !m_map) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] openReplay() with no protocol/map", m_sessionId));
        return false;
    }
    if(path.empty()) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] openReplay() with an empty path", m_sessionId));
        return false;
    }
    m_replay = true;
    m_filePath = path;
    if(!replayOpenFile(true))
        return false;
    // The scan runs before the first packet is fed, so a recording over the cap is refused with
    // the map still untouched.
    const std::optional<uint32_t> duration = replayScanDuration();
    if(!duration) {
        g_logger.error(stdext::format("[replay] StreamSession[%d] '%s' holds more than the %u MiB of records a "
                                      "recording may have \u2014 refusing",
                                      m_sessionId, path, MaxRecordBytes >> 20));
        replayCloseFile();
        return false;
    }
    m_duration = *duration;

    AwareRange range;
    range.top = m_awareY;
    // Right and bottom reach one tile further: 8 and 6 give left 8, right 9, top 6 and bottom 7.
    range.right = m_awareX + 1;
    range.bottom = m_awareY + 1;
    range.left = m_awareX;
    m_map->setAwareRange(range);

    // The world of a replay is seen through the recorded player.
    if(!m_localPlayer)
        m_localPlayer = LocalPlayerPtr(new LocalPlayer);
    m_protocol->setLocalPlayer(m_localPlayer);
    m_protocol->setReplayProtocolValue(m_recordedProtocol);
    m_protocol->setReplay(true);
    m_protocol->setReplayBlockVersion(m_blockVersion);
    m_protocol->setReplayFlags(m_replayFlags);
    m_inputMessage = InputMessagePtr(new InputMessage);

    // The first record is read ahead because the tick looks at the pending record's time to decide
    // what is due. A file without one fails here, before the session counts as open.
    if(!replayReadNextRecord()) {
        g_logger.error(
            stdext::format("[replay] StreamSession[%d] '%s' contains no readable record", m_sessionId, path));
        replayCloseFile();
        m_inputMessage = nullptr;
        return false;
    }
    m_open = true;
    m_playing = true;
    m_ended = false;
    m_seeking = false;
    m_speed = 1.0;
    m_position = 0;
    m_wallAnchor = g_clock.millis();
    m_positionAnchor = 0;
    // Zero stands for no report yet and lets the next progress event pass the interval test.
    m_lastProgress = 0;
    if(m_trim != 0) {
        // Playback starts with a seek, because the packets before the trim point build the world
        // seen there. With a trim of 3000 and a duration of 10000, the records up to 3000 run at
        // once and the clock starts at 3000.
        if(m_duration > m_trim) {
            m_seeking = true;
            m_seekTarget = m_trim;
        } else {
            g_logger.warning(
                stdext::format("[replay] StreamSession[%d] '%s' trim_ms %u beyond the last record (%ums), ignored",
                               m_sessionId, path, m_trim, static_cast<uint32_t>(m_duration)));
            // With the trim back at 0, positions and duration count from the first record.
            m_trim = 0;
        }
    }
    g_logger.debug(stdext::format(
        "[replay] StreamSession[%d] '%s' opened: caster='%s' title='%s' duration=%ums aware=%dx%d clip=%d trim=%ums",
        m_sessionId, path, m_casterName, m_streamTitle, static_cast<uint32_t>(m_duration), m_awareX, m_awareY,
        m_clip ? 1 : 0, m_trim));
    replayScheduleTick(1);
    return true;
}

void StreamSession::replayScheduleTick(int delayMs)
{
    if(!m_open || !m_replay)
        return;
    // Cancelling the earlier tick keeps at most one pending, so playback cannot run twice over.
    replayCancelTick();
    m_tickEvent = g_dispatcher.scheduleEvent(
        [self = StreamSessionPtr(this)] {
            // Forgotten before the tick runs, so that scheduling the next one does not cancel the
            // event being executed.
            self->m_tickEvent = nullptr;
            if(self->m_open && self->m_replay)
                self->replayTick();
        },
        std::max(delayMs, 1));
}

void StreamSession::replayCancelTick()
{
    if(m_tickEvent) {
        m_tickEvent->cancel();
        m_tickEvent = nullptr;
    }
}

void StreamSession::replayTick()
{
    const int64_t now = g_clock.millis();
    const int64_t start = stdext::micros();
    // A handler run by a packet that pauses, resumes or seeks ends this tick's loop; the control has arranged
    // what comes next.
    const uint32_t clockChanges = m_clockChanges;
    // A packet's parse may close the session, which drops the protocol and the message it is using: they live
    // here until the tick returns, not held again for every packet.
    const ProtocolGamePtr protocol = m_protocol;
    const InputMessagePtr message = m_inputMessage;
    if(m_seeking) {
        // The clock is read after a few records or a few bytes of packets, not after each small one.
        int sinceCheck = 0;
        size_t bytesSinceCheck = 0;
        // Records at exactly the target time are fed as well, so the world includes what happened
        // at that moment.
        while(m_pending.present && m_pending.time <= m_seekTarget) {
            bytesSinceCheck += m_pending.payload.size();
            // False means the replay ended, closed or rewound; a changed count means a handler
            // used a control. Either way this tick must not touch the clock again.
            if(!replayConsumeOneRecord(protocol, message) || m_clockChanges != clockChanges)
                return;
            if(++sinceCheck < SeekCheckRecords && bytesSinceCheck < SeekCheckBytes)
                continue;
            sinceCheck = 0;
            bytesSinceCheck = 0;
            // The seek gives way to the frame loop and goes on in the next tick; m_seeking and the
            // pending record hold its place.
            if(stdext::micros() - start > SliceMicros - 1) {
                replayEmitProgress(false);
                if(m_open)
                    replayScheduleTick(1);
                return;
            }
        }
        m_seeking = false;
        // The target may lie between two records, so the position moves on to it and the clock
        // counts from there.
        m_position = m_seekTarget;
        m_wallAnchor = now;
        m_positionAnchor = m_position;
        replayEmitProgress(true);
        // A seek on a paused replay shows its target and schedules nothing; replayResume() starts
        // the clock later.
        if(m_open && m_playing)
            replayScheduleTick(1);
        return;
    }
    if(!m_playing)
        return;
    if(!m_pending.present) {
        replayFinish();
        return;
    }
    // Position is anchor plus elapsed real time times speed: 500 ms at speed 2 from anchor 2000
    // gives 3000. The maximum keeps the clock from falling behind the last record fed.
    const double t = std::max(m_position, static_cast<double>(now - m_wallAnchor) * m_speed + m_positionAnchor);
    int consumed = 0;
    bool sliceOver = false;
    while(!sliceOver && consumed < MaxRecordsPerTick && m_pending.present && t >= m_pending.time) {
        if(!replayConsumeOneRecord(protocol, message) || m_clockChanges != clockChanges)
            return;
        ++consumed;
        // Measured after a record, so a slow packet still finishes and each due tick makes some
        // progress.
        sliceOver = stdext::micros() - start > SliceMicros - 1;
    }
    // Cut short, the clock stays at the last record fed and the next tick goes on from there.
    if(consumed < MaxRecordsPerTick && !sliceOver)
        m_position = t;
    // Real time can run past the last record between two ticks; the reported position stays within
    // the duration.
    if(m_duration > 0 && m_position > m_duration)
        m_position = m_duration;
    replayEmitProgress(false);
    // The progress handler may have closed or paused the session.
    if(m_open && m_playing) {
        int delay = IdleTickMs;
        if(m_pending.present) {
            // The gap in replay time is turned into real time: a record at 5000 with the position
            // at 4990 and speed 2 is due in 5 ms. A gap over the idle limit waits 16 ms, which
            // keeps progress reports coming.
            const double due = (m_pending.time - m_position) / m_speed;
            if(due < 0)
                delay = 0;
            else if(due < IdleTickMs)
                delay = static_cast<int>(due);
        }
        replayScheduleTick(delay);
    }
}

bool StreamSession::replayConsumeOneRecord(const ProtocolGamePtr& protocol, const InputMessagePtr& message)
{
    if(!m_pending.present) {
        replayFinish();
        return false;
    }
    // Moved before the packet is fed, so a handler it runs sees the time of this record.
    m_position = m_pending.time;
    if(m_pending.kind == RecordEnd) {
        // An end record finishes the replay even if more bytes follow it in the file.
        m_pending = PendingRecord();
        replayFinish();
        return false;
    }
    // Records of other kinds are passed over: they move the position and the next one is read.
    if(m_pending.kind == RecordPacket) {
        // A handler run while the packet is parsed may close the session, or seek back to the first record,
        // which is then the pending one.
        const uint32_t rewinds = m_rewinds;
        if(!replayFeedPacket(m_pending.payload, protocol, message)) {
            // If the handler closed the session or rewound it, the failure belongs to a playback
            // that is gone and must not end the new one.
            if(m_open && m_replay && m_rewinds == rewinds)
                replayFinish();
            return false;
        }
        // After a rewind the pending record is already the first one, and reading on would skip
        // it.
        if(!m_open || !m_replay || m_rewinds != rewinds)
            return false;
    }
    // The end of the file and a damaged record look alike here, and both end the replay.
    if(!replayReadNextRecord()) {
        replayFinish();
        return false;
    }
    return true;
}

void StreamSession::replayFinish()
{
    // Several paths lead here; the flag lets one of them raise the end event for each playback.
    if(m_ended)
        return;
    m_seeking = false;
    m_playing = false;
    m_ended = true;
    m_pending = PendingRecord();
    replayCancelTick();
    // The position jumps to the full duration, also when a bad packet stopped playback early.
    if(m_duration > 0 && m_duration > m_position)
        m_position = m_duration;
    replayEmitProgress(true);
    // A handler of that progress may have closed the session or taken it elsewhere.
    if(m_open && m_replay && m_ended)
        g_lua.callGlobalField("g_game", "onReplayEnd", m_sessionId);
}

void StreamSession::replayEmitProgress(bool force)
{
    const int64_t now = g_clock.millis();
    if(!force && m_lastProgress != 0 && now - m_lastProgress < ProgressIntervalMs)
        return;
    m_lastProgress = now;
    g_lua.callGlobalField("g_game", "onReplayProgress", m_sessionId, replayGetPosition(), replayGetDuration());
}

void StreamSession::replayResetWorld()
{
    if(m_map)
        m_map->cleanForStream();
}

void StreamSession::replayPause()
{
    if(!m_replay || !m_playing)
        return;
    // Anchors are left alone because replayResume() sets them anew. A seek still under way keeps
    // its target and goes on after the resume.
    m_playing = false;
    ++m_clockChanges;
    replayCancelTick();
}

void StreamSession::replayResume()
{
    // An ended replay does not resume; replaySeekTo() or replayRestart() must first take it back
    // to a record.
    if(!m_replay || !m_open || m_playing || m_ended)
        return;
    m_playing = true;
    ++m_clockChanges;
    // Without a new anchor the pause would count as played time: 10 s paused at speed 1 would jump
    // 10000 ms ahead.
    m_wallAnchor = g_clock.millis();
    m_positionAnchor = m_position;
    replayScheduleTick(1);
}

void StreamSession::replaySetSpeed(double speed)
{
    if(!m_replay)
        return;
    // Anchored at the current position so that the new speed applies from now on; otherwise 10 s
    // played at speed 1 would turn into 20 s on a change to 2.
    m_wallAnchor = g_clock.millis();
    // NaN passes through clamp unchanged, so it becomes 1.0 first. The lower bound keeps the
    // division by m_speed in replayTick() away from zero.
    m_speed = std::clamp(std::isnan(speed) ? 1.0 : speed, 0.1, 16.0);
    m_positionAnchor = m_position;
    if(m_playing && !m_seeking)
        replayScheduleTick(1);
}

void StreamSession::replaySeekTo(int ms)
{
    if(!m_replay || !m_open)
        return;
    // Negative input counts as 0. With a trim of 2000, a request for 1000 becomes 3000 on the
    // recording's own clock.
    double target = static_cast<double>(std::max(ms, 0)) + m_trim;
    if(m_duration > 0 && target > m_duration)
        target = std::floor(m_duration);
    replayCancelTick();
    ++m_clockChanges;
    // Packets cannot be undone, so an earlier target means reading from the first record into an
    // emptied map. A later target goes on from the pending record.
    if(m_position > target || m_ended) {
        // Tells replayConsumeOneRecord(), which may be running further up the call stack, that the
        // pending record is no longer the one it fed.
        ++m_rewinds;
        // Failing to start again ends the replay once: a replay that had ended stays so without a second end,
        // so that a handler of the end that restarts cannot go round forever.
        if(!replayOpenFile(false)) {
            replayFinish();
            return;
        }
        // Emptied after the file has opened again, so a failed reopen leaves the last picture in
        // place.
        replayResetWorld();
        m_pending = PendingRecord();
        m_position = 0;
        if(!replayReadNextRecord()) {
            replayFinish();
            return;
        }
        m_ended = false;
    }
    // The call just notes the target and returns; the ticks do the feeding. m_playing is not
    // changed, so a paused or ended replay stands still once it gets there.
    m_seeking = true;
    m_seekTarget = target;
    m_lastProgress = 0;
    replayScheduleTick(1);
}

void StreamSession::replayRestart()
{
    // Position 0 is the trim point. The seek runs in a later tick, so setting m_playing after this
    // call is early enough for playback to go on when it finishes.
    replaySeekTo(0);
    // m_ended is still set when the file could not be read again, and playing stays off then.
    if(m_replay && m_open && !m_ended)
        m_playing = true;
}
