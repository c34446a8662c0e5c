/*
 * Unpacks messages about recordings and media. Chunks of a recording go to g_game with their
 * offset and total size, while download lists and media strings go to Lua as they came; nothing is
 * assembled here.
 */
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

void ProtocolGame::parseRecordingChunk(const InputMessagePtr& msg)
{
    const uint32_t recordingId = msg->getU32();
    const uint32_t offset = msg->getU32();
    const uint32_t totalSize = msg->getU32();
    // The 16-bit length limits a chunk to 65535 bytes, so a larger recording needs several. The
    // bytes are consumed before the isMain() test, which keeps later reads in step.
    const uint16_t length = msg->getU16();
    // Raw bytes: zeros and every other value are kept.
    const std::string data = msg->getString_v2(length);
    // Downloads belong to the player's own connection; what a stream or a replay carries is dropped.
    if(!isMain()) {
        g_logger.warning(stdext::format(
            "[recordings] recording chunk received on a stream/replay protocol (session %d, id %u) - ignored",
            m_sessionId, recordingId));
        return;
    }
    g_game.processRecordingChunk(recordingId, offset, totalSize, data);
}

void ProtocolGame::parsePendingDownloads(const InputMessagePtr& msg)
{
    const std::string list = msg->getString();
    g_lua.callGlobalField("g_game", "onPendingDownloads", list);
}

void ProtocolGame::parseReceiveMedia(const InputMessagePtr& msg)
{
    const std::string first = msg->getString();
    const std::string second = msg->getString();
    if(isMain())
        g_lua.callGlobalField("g_game", "onReceiveMedia", first, second);
}
